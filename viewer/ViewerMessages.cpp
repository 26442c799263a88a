/*
 * Builds the text for a missing settings file and shows errors as critical message boxes over
 * m_parent.
 */
#include "ViewerMessages.h"

#include <QDir>
#include <QMessageBox>

QString MissingSettingsText(const QString& settingsPath)
{
    return QStringLiteral("Не найден файл настроек %1.").arg(QDir::toNativeSeparators(settingsPath));
}

void TMessageBoxes::Error(const QString& caption, const QString& text)
{
    QMessageBox::critical(m_parent, caption, text, QMessageBox::Ok);
}
