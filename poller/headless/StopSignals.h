// The signals a service manager or a terminal sends, turned into Qt signals on
// the event loop: the handler only writes the signal number into a pipe (the
// one thing safe to do there), and a socket notifier reads it between events,
// never in the middle of an exchange or a table write.
//   SIGTERM, SIGINT, SIGQUIT: received() - stop cleanly
//   SIGHUP: reload() - read the register and settings again
//   SIGUSR1, SIGUSR2: ignored() - noted, nothing else
//   SIGPIPE: ignored outright (a closed log pipe must not end the process)
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <vector>

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; the previous ones come back at destruction.
    StopSignals();
    ~StopSignals() override;

signals:
    void received(int signal);
    void reload();
    void ignored(int signal);

private:
    void Read();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, struct sigaction>> m_old;
};
