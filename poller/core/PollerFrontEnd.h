// What the polling core needs from its surroundings: the main window, or the
// headless poll that prints to standard error and asks nobody.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Messages and questions for the user; tests answer them in code.
class PollerQuestions {
public:
    virtual ~PollerQuestions() = default;
    virtual void ShowMessage(const QString& text, const QString& caption) = 0;
    virtual bool AskYesNo(const QString& text, const QString& caption) = 0;
    // OK/Cancel buttons; true for OK.
    virtual bool AskOkCancel(const QString& text, const QString& caption) = 0;
    // The password dialog "Пароль": the number typed, or none when it was
    // closed without OK (the scan that asked then stops).
    virtual std::optional<uint32_t> AskPassword() = 0;
};

class QLabel;
class QTreeWidgetItem;

class PollerFrontEnd {
public:
    virtual ~PollerFrontEnd() = default;

    // The "Состояние :" line.
    virtual void SetStatus(const QString& text) = 0;
    // The label the plug-in writes its texts into; null without windows.
    virtual QLabel* StatusLabel() = 0;
    // The plug-in's last text for the meter being polled ("Чтение завершено"
    // when its run completed): the label's, or what a front without one kept.
    virtual QString PluginText();
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void TreeEnable(bool enable) = 0;
    // A scheduled poll whose modem connection came up gives the window the focus.
    virtual void FocusMain() = 0;
    // A new tree was built (root), or node images changed (root unchanged).
    virtual void TreeChanged(QTreeWidgetItem* root) = 0;
};
