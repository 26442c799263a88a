// HTTP Basic login against the settings' User and PasswordHash, with the slow
// hash kept off the server's thread and bounded. A verified login header is
// remembered for a few minutes, known by a keyed digest of it (a key of this
// process alone), so a logged-in user is not hashed again on every request.
// An address gets one check at a time and waits a second after a failed
// one; beyond a few checks waiting in all, a request is turned away at once,
// so guessing from many addresses cannot keep the server busy hashing.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>

class BasicAccess {
public:
    // An empty user lets every request in (loopback without a login).
    BasicAccess(const QString& user, const QString& passwordHash);

    enum class Verdict {
        Allowed,  // no login needed, or a remembered one
        Refused,  // no login, or not the user's
        TooSoon,  // the address failed a second ago, or is being checked
        Busy,  // too many checks waiting
        Check,  // the password is to be checked: Verify on a worker, then Record
    };

    // `authorization` is the request's Authorization header value; for Check
    // `password` is set and the check counted as waiting until Record.
    Verdict Look(const QByteArray& authorization, const QHostAddress& from, QByteArray* password);
    // The slow part, for any thread.
    static bool Verify(const QByteArray& password, const QString& passwordHash);
    void Record(const QByteArray& authorization, const QHostAddress& from, bool verified);

    const QString& PasswordHashText() const { return m_hash; }

private:
    QByteArray Digest(const QByteArray& authorization) const;

    QString m_user;
    QString m_hash;
    QByteArray m_key;  // of the digests, random per process
    QHash<QByteArray, QDeadlineTimer> m_accepted;
    QHash<QHostAddress, QDeadlineTimer> m_waiting;  // addresses after a failed login
    QSet<QHostAddress> m_checking;
};
