/*
 * Installs SIGTERM and SIGINT handlers that write the signal number as one byte into a pipe; a
 * socket notifier on the pipe's read end calls Read on the event loop, which emits received once
 * for each byte.
 */
#include "StopSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

int g_writeEnd = -1;

void Handler(int signal)
{
    // errno is saved because the write may change it under the interrupted code.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals()
{
    // Non-blocking: a full pipe drops the byte instead of blocking the handler, and Read's loop
    // ends once the pipe is empty.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("StopSignals: pipe2 failed");
    g_writeEnd = m_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::Read);

    struct sigaction action{};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &m_oldTerm);
    sigaction(SIGINT, &action, &m_oldInt);
}

StopSignals::~StopSignals()
{
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    sigaction(SIGINT, &m_oldInt, nullptr);
    m_notifier.reset();
    g_writeEnd = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void StopSignals::Read()
{
    unsigned char number = 0;
    while (::read(m_pipe[0], &number, 1) == 1)
        emit received(number);
}
