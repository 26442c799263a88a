/*
 * Answers TUserQuestions with modal widgets. Messages appear in a QMessageBox raised above the
 * host, and passwords and partner serials come through dialogs made once in the constructor and
 * reused.
 */
#include "TDialogQuestions.h"

#include "FixedDialog.h"
#include "TFPassword.h"
#include "TFSecondDevice.h"

#include <QMessageBox>

TDialogQuestions::TDialogQuestions(uint32_t defaultPassword)
    : m_password(std::make_unique<TFPassword>(defaultPassword)), m_secondDevice(std::make_unique<TFSecondDevice>())
{
}

TDialogQuestions::~TDialogQuestions() = default;

void TDialogQuestions::ShowMessage(const QString& text, const QString& caption)
{
    // A plain box with only OK; exec blocks until it is closed.
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    ShowAboveHost(&box);
    box.exec();
}

std::optional<TUserQuestions::PasswordAnswer> TDialogQuestions::AskPassword() { return m_password->Ask(); }

std::optional<int> TDialogQuestions::AskPartnerSerial(const QString& label) { return m_secondDevice->Ask(label); }
