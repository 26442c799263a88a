// What the poller without windows has instead of them: status texts and
// messages printed to standard error one line each (a service journal takes
// them as they are), questions answered "no", and the plug-in's texts
// (written to Qt's log when there is no status label) printed the same way.
#pragma once

#include "PollerFrontEnd.h"

#include <QString>
#include <QtGlobal>

// One line on standard error, flushed at once.
void PrintLine(const QString& text);

class HeadlessFrontEnd : public PollerFrontEnd, public PollerQuestions {
public:
    void ShowMessage(const QString& text, const QString& caption) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
    bool AskOkCancel(const QString& text, const QString& caption) override { return AskYesNo(text, caption); }
    std::optional<uint32_t> AskPassword() override { return std::nullopt; }
    void SetStatus(const QString& text) override;
    QLabel* StatusLabel() override { return nullptr; }
    // The text PluginTextLog kept for the meter it watches.
    QString PluginText() override;
    void SetBusyCursor(bool) override {}
    void TreeEnable(bool) override {}
    void FocusMain() override {}
    void TreeChanged(QTreeWidgetItem*) override {}
};

// Qt's log on standard error while it lives, keeping the last text the
// plug-in wrote as "Прибор <serial>: <text>" for the meter watched: that text
// tells how its run ended.
class PluginTextLog {
public:
    PluginTextLog();
    ~PluginTextLog();
    PluginTextLog(const PluginTextLog&) = delete;
    PluginTextLog& operator=(const PluginTextLog&) = delete;

    // Starts watching this meter's texts; the last one is forgotten.
    void Watch(const QString& serial);
    QString Last() const;

private:
    QtMessageHandler m_previous;
};
