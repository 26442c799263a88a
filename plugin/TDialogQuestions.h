// The user's answers in a desktop session: message boxes and the plug-in's
// password and second-channel dialogs.
#pragma once

#include "UserQuestions.h"

#include <memory>

class TFPassword;
class TFSecondDevice;

class TDialogQuestions : public TUserQuestions {
public:
    // defaultPassword: the password field's initial text.
    explicit TDialogQuestions(uint32_t defaultPassword);
    ~TDialogQuestions() override;

    void ShowMessage(const QString& text, const QString& caption) override;
    std::optional<PasswordAnswer> AskPassword() override;
    std::optional<int> AskPartnerSerial(const QString& label) override;

private:
    // Kept between questions, so a second question shows what was typed last.
    std::unique_ptr<TFPassword> m_password;
    std::unique_ptr<TFSecondDevice> m_secondDevice;
};
