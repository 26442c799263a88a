/*
 * Implements PollerQuestions with modal message boxes parented to the window given to SetParent,
 * and asks for the meter password through one TFPassword dialog that is kept between calls.
 */
#include "DialogQuestions.h"

#include "TEditDigital.h"
#include "TFPassword.h"

#include <QMessageBox>

void DialogQuestions::ShowMessage(const QString& text, const QString& caption)
{
    QMessageBox::warning(m_parent, caption, text, QMessageBox::Ok);
}

bool DialogQuestions::AskYesNo(const QString& text, const QString& caption)
{
    return QMessageBox::question(m_parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool DialogQuestions::AskOkCancel(const QString& text, const QString& caption)
{
    return QMessageBox::question(m_parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

std::optional<uint32_t> DialogQuestions::AskPassword()
{
    // Built on the first request and reused by every later one.
    if (!m_password)
        m_password = new TFPassword(m_parent);
    // The edit takes digits only; a number beyond 32 bits is asked again.
    for (;;) {
        if (m_password->exec() != QDialog::Accepted)
            return std::nullopt;
        bool ok = false;
        // An empty edit also fails toUInt, so it is asked again; only a dialog that is not
        // accepted returns nullopt.
        const uint32_t value = m_password->EditDigital1->text().toUInt(&ok);
        if (ok)
            return value;
    }
}
