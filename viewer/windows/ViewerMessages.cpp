/*
 * Shows an error as a modal critical box with one OK button.
 */
#include "ViewerMessages.h"

#include <QMessageBox>

void TMessageBoxes::Error(const QString& caption, const QString& text)
{
    QMessageBox::critical(m_parent, caption, text, QMessageBox::Ok);
}
