/*
 * Shows the poller's warnings and yes/no questions as Qt message boxes over the parent set with
 * SetParent.
 */
#include "DialogQuestions.h"

#include <QMessageBox>

void DialogQuestions::ShowMessage(const QString& text, const QString& caption)
{
    QMessageBox::warning(m_parent, caption, text, QMessageBox::Ok);
}

bool DialogQuestions::AskYesNo(const QString& text, const QString& caption)
{
    return QMessageBox::question(m_parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
