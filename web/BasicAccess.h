// HTTP Basic login against the settings' User and PasswordHash. The slow
// hash is worked out once per accepted login: later requests with the same
// header are known by a digest of it, kept in memory only. After a failed
// login an address waits a second before its next password is hashed, so
// guessing cannot keep the server busy hashing.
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

    enum class Verdict { Allowed, Refused, TooSoon };

    // `authorization` is the request's Authorization header value.
    Verdict Check(const QByteArray& authorization, const QHostAddress& from);

private:
    QString m_user;
    QString m_hash;
    QSet<QByteArray> m_accepted;
    QHash<QHostAddress, QDeadlineTimer> m_waiting;  // addresses after a failed login
};
