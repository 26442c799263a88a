// Nobody to ask: a run without widgets logs its messages and leaves every
// question unanswered.
#pragma once

#include "UserQuestions.h"

class THeadlessQuestions : public TUserQuestions {
public:
    void ShowMessage(const QString& text, const QString& caption) override;
    std::optional<PasswordAnswer> AskPassword() override { return std::nullopt; }
    std::optional<int> AskPartnerSerial(const QString&) override { return std::nullopt; }
};
