#include "BasicAccess.h"

#include "PasswordHash.h"

#include <QCryptographicHash>

namespace {

// Logins and failing addresses remembered; beyond it the memory starts afresh.
constexpr qsizetype kRemembered = 256;
constexpr qsizetype kWaitingAddresses = 4096;
constexpr int kWaitAfterFailureMs = 1000;

}  // namespace

BasicAccess::BasicAccess(const QString& user, const QString& passwordHash) : m_user(user), m_hash(passwordHash) {}

BasicAccess::Verdict BasicAccess::Check(const QByteArray& authorization, const QHostAddress& from)
{
    if (m_user.isEmpty())
        return Verdict::Allowed;
    const QByteArray digest = QCryptographicHash::hash(authorization, QCryptographicHash::Sha256);
    if (m_accepted.contains(digest))
        return Verdict::Allowed;
    const QByteArray prefix = "Basic ";
    if (!authorization.startsWith(prefix))
        return Verdict::Refused;
    const auto waiting = m_waiting.constFind(from);
    if (waiting != m_waiting.constEnd() && !waiting->hasExpired())
        return Verdict::TooSoon;
    const auto decoded =
        QByteArray::fromBase64Encoding(authorization.mid(prefix.size()).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& pair = decoded.decoded;
    const qsizetype colon = pair.indexOf(':');
    if (!decoded || colon < 0 || QString::fromUtf8(pair.left(colon)) != m_user ||
        !PasswordHash::Matches(pair.mid(colon + 1), m_hash)) {
        if (m_waiting.size() >= kWaitingAddresses)
            m_waiting.clear();
        m_waiting.insert(from, QDeadlineTimer(kWaitAfterFailureMs));
        return Verdict::Refused;
    }
    m_waiting.remove(from);
    if (m_accepted.size() >= kRemembered)
        m_accepted.clear();
    m_accepted.insert(digest);
    return Verdict::Allowed;
}
