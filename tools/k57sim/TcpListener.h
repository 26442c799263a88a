// The line's network end, as a serial-to-Ethernet converter in raw TCP mode
// offers it: a listening socket on 127.0.0.1 that takes one computer at a
// time. Port 0 lets the system choose a free port.
#pragma once

namespace k57sim {

class TcpListener {
public:
    explicit TcpListener(int port);  // throws std::runtime_error with the failing call and errno text
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int Descriptor() const { return m_fd; }  // non-blocking
    int Port() const { return m_port; }
    // A waiting connection, non-blocking, or -1 when none waits.
    int Accept();

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace k57sim
