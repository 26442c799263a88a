// HTTP Basic login against the settings' User and PasswordHash. The slow
// hash is worked out once per accepted login: later requests with the same
// header are known by a digest of it, kept in memory only.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

class BasicAccess {
public:
    // An empty user lets every request in (loopback without a login).
    BasicAccess(const QString& user, const QString& passwordHash);

    // `authorization` is the request's Authorization header value.
    bool Allows(const QByteArray& authorization);

private:
    QString m_user;
    QString m_hash;
    QSet<QByteArray> m_accepted;
};
