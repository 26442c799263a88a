/*
 * Opens a pty slave as a serial client would: raw mode at 4800 baud, with parity and two stop bits
 * set through termios. Send fails the test unless a single write takes every byte. Both readers
 * poll the same descriptor; one stops at silence, the other at a byte count or a timeout.
 */
#include "PtyClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PtyClient::PtyClient(const QString& path)
{
    m_fd = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    EXPECT_GE(m_fd, 0) << "open " << path.toStdString();
    termios tio{};
    tcgetattr(m_fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B4800);
    tio.c_cflag |= PARENB | CSTOPB;
    tcsetattr(m_fd, TCSANOW, &tio);
}

PtyClient::~PtyClient()
{
    if (m_fd >= 0)
        close(m_fd);
}

void PtyClient::Send(const QByteArray& bytes)
{
    ASSERT_EQ(write(m_fd, bytes.constData(), size_t(bytes.size())), bytes.size());
}

QByteArray PtyClient::Receive(int quietMs)
{
    QByteArray got;
    pollfd fd{m_fd, POLLIN, 0};
    // The poll restarts after each read, so quietMs is a gap of silence, not a total wait.
    while (poll(&fd, 1, quietMs) > 0) {
        char buffer[512];
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, int(n));
    }
    return got;
}

QByteArray PtyClient::ReceiveCount(int count, int timeoutMs)
{
    QByteArray got;
    pollfd fd{m_fd, POLLIN, 0};
    while (got.size() < count && poll(&fd, 1, timeoutMs) > 0) {
        char buffer[512];
        const ssize_t n = read(m_fd, buffer, size_t(count - got.size()));
        if (n <= 0)
            break;
        got.append(buffer, int(n));
    }
    return got;
}
