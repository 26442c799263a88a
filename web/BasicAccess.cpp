#include "BasicAccess.h"

#include "PasswordHash.h"

#include <QCryptographicHash>

namespace {

// Logins remembered; beyond it the memory starts afresh.
constexpr qsizetype kRemembered = 256;

}  // namespace

BasicAccess::BasicAccess(const QString& user, const QString& passwordHash) : m_user(user), m_hash(passwordHash) {}

bool BasicAccess::Allows(const QByteArray& authorization)
{
    if (m_user.isEmpty())
        return true;
    const QByteArray digest = QCryptographicHash::hash(authorization, QCryptographicHash::Sha256);
    if (m_accepted.contains(digest))
        return true;
    const QByteArray prefix = "Basic ";
    if (!authorization.startsWith(prefix))
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(authorization.mid(prefix.size()).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray& pair = decoded.decoded;
    const qsizetype colon = pair.indexOf(':');
    if (colon < 0 || QString::fromUtf8(pair.left(colon)) != m_user || !PasswordHash::Matches(pair.mid(colon + 1), m_hash))
        return false;
    if (m_accepted.size() >= kRemembered)
        m_accepted.clear();
    m_accepted.insert(digest);
    return true;
}
