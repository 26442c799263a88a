// Every question the plug-in's flows ask the user goes through this
// interface: the dialogs answer it in a desktop session, tests answer it in
// code, and a headless run answers without asking anybody.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class TUserQuestions {
public:
    virtual ~TUserQuestions() = default;

    // A message box with an OK button.
    virtual void ShowMessage(const QString& text, const QString& caption) = 0;

    struct PasswordAnswer {
        uint32_t password = 0;
        bool remember = false;  // "Запомнить пароль в файле"
    };
    // The password dialog; nullopt when nobody can answer.
    virtual std::optional<PasswordAnswer> AskPassword() = 0;

    // The second-channel dialog with its second label; nullopt when nobody can answer.
    virtual std::optional<int> AskPartnerSerial(const QString& label) = 0;
};
