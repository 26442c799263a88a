// The web view's password as stored in the settings (PasswordHash): a salted
// slow hash, "pbkdf2-sha256$ITERATIONS$SALT$HASH" (salt and hash in base64),
// so a settings file that leaks does not give the password away.
#pragma once

#include <QByteArray>
#include <QString>

namespace PasswordHash {

constexpr int kIterations = 310000;

// A new hash of the password with a random salt.
QString Make(const QByteArray& password, int iterations = kIterations);
// True when the password gives the stored hash; false for a malformed one.
bool Matches(const QByteArray& password, const QString& stored);
// Whether the text has the form Make gives (checked before the server starts).
bool IsWellFormed(const QString& stored);

}  // namespace PasswordHash
