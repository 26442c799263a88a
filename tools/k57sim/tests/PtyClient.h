// The computer's end of a simulated line: the pty slave in raw mode, opened
// and driven with plain termios calls as a serial client would.
#pragma once

#include <QByteArray>
#include <QString>

class PtyClient {
public:
    explicit PtyClient(const QString& path);  // asserts through gtest on failure
    ~PtyClient();

    void Send(const QByteArray& bytes);
    // Everything that arrives until the line has been quiet for `quietMs`.
    QByteArray Receive(int quietMs = 150);
    // Reads until `count` bytes have come or `timeoutMs` has passed.
    QByteArray ReceiveCount(int count, int timeoutMs = 3000);

private:
    int m_fd = -1;
};
