// Profile files that hold a secret (the broker's and the meters' passwords)
// must be readable by their owner only: such a file is written 0600, and one
// that others can read is pointed out in the log at start.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Whether a profile text holds a secret: a key whose name ends in "Password"
// (MqttPassword, DefaultPassword, a meter's Password), letter case aside.
bool HoldsSecret(const QByteArray& profileText);

// Logs a warning for each existing file that holds a secret and that users
// other than its owner may read; returns how many were found.
int WarnAboutReadableSecrets(const QStringList& paths);
