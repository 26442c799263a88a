/*
 * Decides Basic logins in two steps around a slow hash. Look answers from the remembered digests,
 * the per-address waits and the checking set. For a well-formed header naming the user, Look
 * returns Check with the password. The caller then runs Verify and must call Record, which ends
 * that address's check and either starts its one-second wait or remembers the header's digest for
 * five minutes. These three containers have no lock here.
 */
#include "BasicAccess.h"

#include "PasswordHash.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <iterator>

namespace {

// Logins and failing addresses remembered; beyond it the memory starts afresh.
constexpr qsizetype kRemembered = 256;
// Past this many waiting addresses the whole map is cleared, so old waits are dropped rather than
// the map growing.
constexpr qsizetype kWaitingAddresses = 4096;
constexpr int kWaitAfterFailureMs = 1000;
constexpr int kRememberedMs = 5 * 60 * 1000;
// Checks running or waiting for the hashing thread.
constexpr qsizetype kChecksAtOnce = 4;

}  // namespace

BasicAccess::BasicAccess(const QString& user, const QString& passwordHash) : m_user(user), m_hash(passwordHash)
{
    // A 256-bit key from the system generator: digests made with it match only within this
    // process.
    quint32 key[8];
    QRandomGenerator::system()->fillRange(key);
    m_key = QByteArray(reinterpret_cast<const char*>(key), sizeof key);
}

QByteArray BasicAccess::Digest(const QByteArray& authorization) const
{
    return QMessageAuthenticationCode::hash(authorization, m_key, QCryptographicHash::Sha256);
}

BasicAccess::Verdict BasicAccess::Look(const QByteArray& authorization, const QHostAddress& from, QByteArray* password)
{
    if (m_user.isEmpty())
        return Verdict::Allowed;
    // Checked before the header's form, so a remembered header skips decoding and every
    // per-address limit.
    const auto known = m_accepted.constFind(Digest(authorization));
    if (known != m_accepted.constEnd() && !known->hasExpired())
        return Verdict::Allowed;
    const QByteArray prefix = "Basic ";
    if (!authorization.startsWith(prefix))
        return Verdict::Refused;
    const auto waiting = m_waiting.constFind(from);
    // An address is turned away while its own check runs or within a second of its last failure.
    if (m_checking.contains(from) || (waiting != m_waiting.constEnd() && !waiting->hasExpired()))
        return Verdict::TooSoon;
    const auto decoded =
        QByteArray::fromBase64Encoding(authorization.mid(prefix.size()).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& pair = decoded.decoded;
    const qsizetype colon = pair.indexOf(':');
    // A wrong user or an undecodable header counts as a failure without any hashing, and starts
    // the address's wait.
    if (!decoded || colon < 0 || QString::fromUtf8(pair.left(colon)) != m_user) {
        Record(authorization, from, false);
        return Verdict::Refused;
    }
    // Busy leaves nothing recorded, so the address may retry at once.
    if (m_checking.size() >= kChecksAtOnce)
        return Verdict::Busy;
    m_checking.insert(from);
    *password = pair.mid(colon + 1);
    return Verdict::Check;
}

bool BasicAccess::Verify(const QByteArray& password, const QString& passwordHash)
{
    return PasswordHash::Matches(password, passwordHash);
}

void BasicAccess::Record(const QByteArray& authorization, const QHostAddress& from, bool verified)
{
    m_checking.remove(from);
    if (!verified) {
        if (m_waiting.size() >= kWaitingAddresses)
            m_waiting.clear();
        m_waiting.insert(from, QDeadlineTimer(kWaitAfterFailureMs));
        return;
    }
    m_waiting.remove(from);
    // Expired digests are pruned only when the memory is full, and only until it drops below the
    // limit. If none have expired, everything is forgotten.
    for (auto it = m_accepted.begin(); m_accepted.size() >= kRemembered && it != m_accepted.end();)
        it = it->hasExpired() ? m_accepted.erase(it) : std::next(it);
    if (m_accepted.size() >= kRemembered)
        m_accepted.clear();
    m_accepted.insert(Digest(authorization), QDeadlineTimer(kRememberedMs));
}
