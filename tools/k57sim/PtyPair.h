// A pseudo-terminal pair in raw mode. The simulator keeps a slave descriptor
// open itself, so a client opening and closing the slave never makes the
// master read fail; echo is the simulator's own, never the tty layer's.
#pragma once

#include <QString>

namespace k57sim {

class PtyPair {
public:
    // Throws std::runtime_error with the failing call and errno text. With
    // watchCloses, ClosedByClient() becomes readable whenever a client that
    // opened the slave for writing closes it: a pty carries no DTR, and this
    // is the moment a serial port would drop it.
    explicit PtyPair(bool watchCloses = false);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return m_master; }  // non-blocking
    const QString& SlavePath() const { return m_slavePath; }
    int ClosedByClient() const { return m_closeWatch; }  // -1 without the watch
    // Reads what ClosedByClient() holds; true when a client closed the slave.
    bool TakeClientCloses();

private:
    int m_master = -1;
    int m_slave = -1;
    int m_closeWatch = -1;
    QString m_slavePath;
};

}  // namespace k57sim
