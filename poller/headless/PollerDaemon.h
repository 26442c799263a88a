// The poller's schedule without windows (`VgNet_K57 --home DIR --daemon`):
// the same PollerSession, timers and polling run as the window, questions
// answered "no", and one line on standard error for each poll's start, each
// status text and each poll's result. Stop() ends it between exchanges: no
// poll starts any more, a run in progress is given up through the plug-in
// (what it appended stays, the next start reads on from there), and
// stopped() comes when the line is free. Only one daemon polls a program
// folder (ScheduleLock). A line fault (port not opening, line lost, dial
// failed) never switches a meter's "Auto" off: the meter is tried again after
// a back-off that doubles with each fault in a row, logged, while the others
// go on. Reload() reads the register and settings again between two polls.
#pragma once

#include "HeadlessFrontEnd.h"
#include "PollerSession.h"
#include "RetryDelay.h"

#include <QObject>
#include <QTimer>

#include <map>

class PollerDaemon : public QObject {
    Q_OBJECT
public:
    explicit PollerDaemon(const QString& programFolder);
    ~PollerDaemon() override;

    // Opens the settings and the register and starts the schedule; false
    // (reported) on a settings or register error.
    bool Start();
    // Start failed because another process polls the folder already.
    bool AlreadyRunning() const { return m_alreadyRunning; }
    void Stop();
    // Reads the settings and the register again once the line is free.
    void Reload();
    bool Stopping() const { return m_session.Stopping(); }
    TNetPoller& Poller() { return m_session.Poller(); }

    // The first retry after a line fault; it doubles up to kMaxRetryMs.
    int RetryBaseMs = 60000;
    static constexpr int kMaxRetryMs = 3600000;

signals:
    void stopped();
    void reloaded();

private:
    void PollStarted(const QString& serial);
    void PollEnded();
    void KeepPollStarting();
    void LineFault(const QString& serial, const QString& why);
    void Retry(const QString& serial);
    void Reloaded(bool ok);

    PluginTextLog m_log;
    HeadlessFrontEnd m_frontEnd;
    PollerSession m_session;
    TNetPoller& m_poller;
    QString m_polled;  // the serial of the poll in progress; empty between polls
    bool m_alreadyRunning = false;
    std::map<QString, RetryDelay> m_faults;  // line faults in a row, per serial
};

// Exit codes of --daemon, also listed by --help.
enum DaemonExit {
    kDaemonStopped = 0,        // stopped by SIGTERM or SIGINT
    kDaemonConfiguration = 2,  // a settings or register error
    kDaemonAlreadyRunning = 3, // another process polls the program folder on its schedule
};

// Runs the daemon until SIGTERM or SIGINT.
int RunPollerDaemon(const QString& programFolder);
