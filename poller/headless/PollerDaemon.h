// The poller's schedule without windows (`VgNet_K57 --home DIR --daemon`):
// the same PollerSession, schedule and register as the window, and every
// line polled at once. A due meter is polled as soon as its own line is free,
// whatever the other lines do; the meters of one line (one port, one
// converter, one modem) are polled one after another. Each poll is a process
// of its own (LinePoll: `--poll SERIAL --timeout T`, T the watchdog's
// interval), so a plug-in fault stays on its line; "MaxLines" bounds how many
// lines run at once. One line on standard error for each poll's start, each
// of its texts (named with the meter) and its result. Stop() gives every poll
// up between exchanges (what the runs appended stays, the next start reads on
// from there), and stopped() comes when every line is free. Only one daemon
// polls a program folder (ScheduleLock); it owns the outbox and sends the
// rows its polls queued. A line fault (port not opening, line lost, dial
// failed, a poll that did not end in time) never switches a meter's "Auto"
// off: the meter is tried again after a back-off that doubles with each fault
// in a row, logged, while the others go on. Reload() reads the register and
// settings again; polls under way go on.
#pragma once

#include "HeadlessFrontEnd.h"
#include "LinePoll.h"
#include "PollerSession.h"
#include "RetryDelay.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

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
    // Reads the settings and the register again; requests waiting for their line stay.
    void Reload();
    bool Stopping() const { return m_session.Stopping(); }
    TNetPoller& Poller() { return m_session.Poller(); }
    // Lines with a poll under way.
    int LinesPolling() const { return int(m_polls.size()); }

    // The program each poll runs (this one's, unless a test sets VgNet_K57).
    QString PollProgram;
    // The first retry after a line fault; it doubles up to kMaxRetryMs.
    int RetryBaseMs = 60000;
    static constexpr int kMaxRetryMs = 3600000;
    // How long a poll may run past its time-out, or after a stop, before it
    // is killed as hung: within the service's 30-s stop time-out.
    int HungAfterMs = 20000;

signals:
    void pollStarted(const QString& serial, const QString& line);
    void pollEnded(const QString& serial, int exitCode);
    void stopped();
    void reloaded();

private:
    // Starts, in register order, each pending request whose line is free, up to MaxLines lines.
    void StartPolls();
    void PollEnded(const QString& line, const LinePoll::End& end);
    void LineFault(const QString& serial, const QString& why);
    void Retry(const QString& serial);
    void Reloaded(bool ok);
    void FinishStop();
    // The line a meter is polled on: its port as the link resolves it.
    QString LineOf(int index) const;

    PluginTextLog m_log;  // Qt's log one line each, as the polls print theirs
    HeadlessFrontEnd m_frontEnd;
    PollerSession m_session;
    TNetPoller& m_poller;
    bool m_alreadyRunning = false;
    bool m_sessionStopped = false;
    bool m_stopSaid = false;
    int m_maxLines = 0;
    std::map<QString, std::unique_ptr<LinePoll>> m_polls;  // by line
    std::map<QString, RetryDelay> m_faults;  // line faults in a row, per serial
    QStringList m_pendingAtReload;           // requests the reload keeps
};

// Exit codes of --daemon, also listed by --help.
enum DaemonExit {
    kDaemonStopped = 0,        // stopped by SIGTERM or SIGINT
    kDaemonConfiguration = 2,  // a settings or register error
    kDaemonAlreadyRunning = 3, // another process polls the program folder on its schedule
};

// Runs the daemon until SIGTERM or SIGINT.
int RunPollerDaemon(const QString& programFolder);
