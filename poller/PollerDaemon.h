// The poller's schedule without windows (`VgNet_K57 --home DIR --daemon`):
// the same TNetPoller timers and polling run as the window, questions
// answered "no", and one line on standard error for each poll's start, each
// status text and each poll's result. Stop() ends it between exchanges: no
// poll starts any more, a run in progress is given up through the plug-in
// (what it appended stays, the next start reads on from there), and
// stopped() comes when the line is free.
#pragma once

#include "AutoModemConnection.h"
#include "HeadlessFrontEnd.h"
#include "ModemDialer.h"
#include "PollerSettings.h"
#include "TNetPoller.h"

#include <QObject>
#include <QTimer>

class PollerDaemon : public QObject {
    Q_OBJECT
public:
    explicit PollerDaemon(const QString& programFolder);
    ~PollerDaemon() override;

    // Opens the settings and the register and starts the schedule; false
    // (reported) on a settings or register error.
    bool Start();
    void Stop();
    bool Stopping() const { return m_stopping; }
    TNetPoller& Poller() { return m_poller; }

signals:
    void stopped();

private:
    bool LineFree() const;
    void PollStarted(const QString& serial);
    void KeepScheduleRunning();
    void WatchRun();
    void GiveUpRun();
    void WatchStop();

    PluginTextLog m_log;
    HeadlessFrontEnd m_frontEnd;
    PollerSettings m_settings;
    TNetPoller m_poller;
    ModemDialer m_dialer;  // a modem meter is dialled in the automatic form
    AutoModemConnection m_modem;
    QString m_polled;     // the serial of the poll in progress
    QTimer m_runWatch;    // runs only while a poll is in progress
    QTimer m_stopWatch;   // runs only while stopping
    bool m_stopping = false;
};

// Exit codes of --daemon, also listed by --help.
enum DaemonExit {
    kDaemonStopped = 0,        // stopped by SIGTERM or SIGINT
    kDaemonConfiguration = 2,  // a settings or register error
};

// Runs the daemon until SIGTERM or SIGINT.
int RunPollerDaemon(const QString& programFolder);
