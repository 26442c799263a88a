// SIGTERM and SIGINT turned into a Qt signal on the event loop: the handler
// only writes the signal number into a pipe (the one thing safe to do there),
// and a socket notifier reads it between events, never in the middle of an
// exchange or a table write.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; the previous ones come back at destruction.
    StopSignals();
    ~StopSignals() override;

signals:
    void received(int signal);

private:
    void Read();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_oldTerm{}, m_oldInt{};
};
