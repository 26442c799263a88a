/*
 * Makes and checks stored password hashes of the form scheme$iterations$salt$hash with OpenSSL's
 * PBKDF2-HMAC-SHA256. Make draws a 16-byte random salt, derives a 32-byte key and writes all four
 * fields. Matches and IsWellFormed both go through Parse, which turns down any other shape, and
 * Matches then derives again with the stored salt and count. A failure of the random source or of
 * PBKDF2 throws std::runtime_error rather than returning.
 */
#include "PasswordHash.h"

#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Beyond this a check costs seconds; a larger stored count is refused as malformed.
constexpr int kMaxIterations = 10000000;

QByteArray Derive(const QByteArray& password, const QByteArray& salt, int iterations)
{
    QByteArray out(kHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt, hash;
};

bool Parse(const QString& stored, Parsed* p)
{
    // Trimming lets a stored value carry surrounding whitespace; it must split into exactly four
    // '$'-separated parts.
    const QStringList parts = stored.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    p->iterations = parts[1].toInt(&ok);
    const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Salts of 8 bytes or more are accepted, not only the 16 Make writes; the hash must be exactly
    // 32 bytes, because Matches compares that many.
    if (!ok || p->iterations < 1 || p->iterations > kMaxIterations || !salt || !hash || salt.decoded.size() < 8 ||
        hash.decoded.size() != kHashBytes)
        return false;
    p->salt = salt.decoded;
    p->hash = hash.decoded;
    return true;
}

}  // namespace

namespace PasswordHash {

QString Make(const QByteArray& password, int iterations)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for the salt");
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(Derive(password, salt, iterations).toBase64()));
}

bool Matches(const QByteArray& password, const QString& stored)
{
    Parsed p;
    if (!Parse(stored, &p))
        return false;
    const QByteArray derived = Derive(password, p.salt, p.iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ; both buffers are kHashBytes
    // long, one from Derive and one through Parse's size check.
    return CRYPTO_memcmp(derived.constData(), p.hash.constData(), kHashBytes) == 0;
}

bool IsWellFormed(const QString& stored)
{
    Parsed p;
    return Parse(stored, &p);
}

}  // namespace PasswordHash
