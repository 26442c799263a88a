// A pseudo-terminal pair in raw mode. The simulator keeps a slave descriptor
// open itself, so a client opening and closing the slave never makes the
// master read fail; echo is the simulator's own, never the tty layer's.
#pragma once

#include <QString>

namespace k57sim {

class PtyPair {
public:
    PtyPair();  // throws std::runtime_error with the failing call and errno text
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return m_master; }  // non-blocking
    const QString& SlavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

}  // namespace k57sim
