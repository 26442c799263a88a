// The user's messages and questions as message boxes over the main window,
// and the password dialog.
#pragma once

#include "PollerFrontEnd.h"

class QWidget;
class TFPassword;

class DialogQuestions : public PollerQuestions {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    void ShowMessage(const QString& text, const QString& caption) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
    bool AskOkCancel(const QString& text, const QString& caption) override;
    std::optional<uint32_t> AskPassword() override;

private:
    QWidget* m_parent = nullptr;
    TFPassword* m_password = nullptr;  // created once, owned by the parent
};
