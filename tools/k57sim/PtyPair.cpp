/*
 * Opens a non-blocking pseudo-terminal master, opens its slave and sets the slave to raw 4800 baud
 * with parity and two stop bits, and can put an inotify watch on the slave path. A failure in any
 * step throws after closing every descriptor opened so far. The destructor closes all of them.
 * TakeClientCloses drains the watch so that one call reports every close that is pending.
 */
#include "PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace k57sim {
namespace {

[[noreturn]] void Fail(const std::string& what)
{
    // strerror reads errno when the message is built, so Fail must be called straight after the
    // call that failed, before anything else can change errno.
    throw std::runtime_error("k57sim: " + what + ": " + std::strerror(errno));
}

}  // namespace

PtyPair::PtyPair(bool watchCloses)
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
        // PARENB without PARODD selects even parity, and CSTOPB selects two stop bits; cfmakeraw
        // has cleared both, so they are set again here.
        tio.c_cflag |= PARENB | CSTOPB;
        if (tcsetattr(m_slave, TCSANOW, &tio) != 0)
            Fail(std::string("tcsetattr ") + name);
        if (watchCloses) {
            // The simulator's own slave stays open, so the master never sees a
            // hang-up; the close of the client's descriptor is watched instead.
            m_closeWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_closeWatch < 0 || inotify_add_watch(m_closeWatch, name, IN_CLOSE_WRITE) < 0)
                Fail(std::string("inotify on ") + name);
        }
    } catch (...) {
        // The descriptors start at -1, so only the ones already opened are closed; the master is
        // always open by this point because its failure threw before the try block.
        if (m_closeWatch >= 0)
            close(m_closeWatch);
        if (m_slave >= 0)
            close(m_slave);
        close(m_master);
        throw;
    }
}

PtyPair::~PtyPair()
{
    if (m_closeWatch >= 0)
        close(m_closeWatch);
    close(m_slave);
    close(m_master);
}

bool PtyPair::TakeClientCloses()
{
    bool closed = false;
    alignas(inotify_event) char buffer[4096];
    // The descriptor is non-blocking, so the loop ends when read returns -1 with nothing left;
    // each close event is consumed, and any one of them makes the result true.
    while (m_closeWatch >= 0 && read(m_closeWatch, buffer, sizeof buffer) > 0)
        closed = true;
    return closed;
}

}  // namespace k57sim
