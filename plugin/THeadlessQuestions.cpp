/*
 * Prints each message to the Qt warning log, caption first.
 */
#include "THeadlessQuestions.h"

#include <QDebug>

void THeadlessQuestions::ShowMessage(const QString& text, const QString& caption)
{
    qWarning().noquote() << caption << text;
}
