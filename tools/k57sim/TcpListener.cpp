/*
 * Opens a non-blocking, close-on-exec IPv4 stream socket bound to the loopback address with a
 * backlog of 4, then reads back the port actually bound, which is the system's choice when port 0
 * was given. Accept takes one waiting connection per call and turns off Nagle's algorithm on it;
 * the returned descriptor is left to the caller to close.
 */
#include "TcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace k57sim {
namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("k57sim: " + what + ": " + std::strerror(errno));
}

}  // namespace

TcpListener::TcpListener(int port)
{
    if (port < 0 || port > 65535)
        throw std::runtime_error("k57sim: TCP port " + std::to_string(port) + ": expected 0..65535");
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        Fail("socket");
    const int on = 1;
    // SO_REUSEADDR lets a restarted simulator bind a port whose old connections are still in
    // TIME_WAIT.
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 4) != 0) {
        // errno is saved across close so that Fail reports the error of bind or listen rather than
        // one from close.
        const int saved = errno;
        close(m_fd);
        errno = saved;
        Fail("listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

TcpListener::~TcpListener() { close(m_fd); }

int TcpListener::Accept()
{
    // -1 also comes back for other accept errors, with errno set.
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        const int on = 1;  // the line's bytes go out as they are due, not gathered
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

}  // namespace k57sim
