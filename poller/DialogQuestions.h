// The user's messages and questions as message boxes over the main window.
#pragma once

#include "PollerFrontEnd.h"

class QWidget;

class DialogQuestions : public PollerQuestions {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    void ShowMessage(const QString& text, const QString& caption) override;
    bool AskYesNo(const QString& text, const QString& caption) override;

private:
    QWidget* m_parent = nullptr;
};
