/*
 * Turns process signals into Qt signals through a self-pipe: the constructor opens a non-blocking
 * pipe, points Handler at its write end, installs Handler for every handled signal except SIGPIPE,
 * which is ignored, and saves each prior action. The notifier calls Read from the event loop,
 * which drains the pipe and emits reload, received or ignored for each byte.
 */
#include "StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Write end for Handler, which has no object to reach; the most recently constructed StopSignals
// sets it.
int g_writeEnd = -1;

constexpr int kStop[] = {SIGTERM, SIGINT, SIGQUIT};
constexpr int kHandled[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE};

void Handler(int signal)
{
    // write may change errno; restoring it keeps the handler invisible to the code it interrupted.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals()
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("StopSignals: pipe2 failed");
    g_writeEnd = m_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::Read);

    for (int signal : kHandled) {
        struct sigaction action{};
        action.sa_handler = signal == SIGPIPE ? SIG_IGN : Handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        m_old.emplace_back(signal, (struct sigaction){});
        sigaction(signal, &action, &m_old.back().second);
    }
}

StopSignals::~StopSignals()
{
    for (const auto& [signal, old] : m_old)
        sigaction(signal, &old, nullptr);
    m_notifier.reset();
    g_writeEnd = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void StopSignals::Read()
{
    unsigned char number = 0;
    while (::read(m_pipe[0], &number, 1) == 1) {
        if (number == SIGHUP)
            emit reload();
        else if (std::find(std::begin(kStop), std::end(kStop), number) != std::end(kStop))
            emit received(number);
        else
            emit ignored(number);
    }
}
