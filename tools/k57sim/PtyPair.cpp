#include "PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace k57sim {
namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("k57sim: " + what + ": " + std::strerror(errno));
}

}  // namespace

PtyPair::PtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        Fail("posix_openpt");
    try {
        if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            Fail("grantpt/unlockpt");
        const char* name = ptsname(m_master);
        if (!name)
            Fail("ptsname");
        m_slavePath = QString::fromLocal8Bit(name);
        m_slave = open(name, O_RDWR | O_NOCTTY);
        if (m_slave < 0)
            Fail(std::string("open ") + name);
        termios tio{};
        if (tcgetattr(m_slave, &tio) != 0)
            Fail(std::string("tcgetattr ") + name);
        cfmakeraw(&tio);
        cfsetispeed(&tio, B4800);
        cfsetospeed(&tio, B4800);
        tio.c_cflag |= PARENB | CSTOPB;
        if (tcsetattr(m_slave, TCSANOW, &tio) != 0)
            Fail(std::string("tcsetattr ") + name);
    } catch (...) {
        if (m_slave >= 0)
            close(m_slave);
        close(m_master);
        throw;
    }
}

PtyPair::~PtyPair()
{
    close(m_slave);
    close(m_master);
}

}  // namespace k57sim
