/*
 * Finds profile files that hold a password and that group or others may read, and logs each one.
 * The raw-text test is a quick filter; only a text that passes is parsed to check its key names.
 */
#include "SecretFiles.h"

#include "ProfileStorage.h"
#include "ProfileText.h"

#include <QFile>
#include <QLoggingCategory>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcSecrets, "vg.secrets")

bool HoldsSecret(const QByteArray& profileText)
{
    // A match here is needed but not enough: "password" in a value or a comment passes too, and
    // the parse decides.
    if (!profileText.toLower().contains("password"))
        return false;  // the usual case, without parsing
    const ProfileText text(profileText);
    for (const QByteArray& section : text.Sections())
        for (const QByteArray& key : text.Keys(section))
            if (key.toLower().endsWith("password"))
                return true;
    return false;
}

int WarnAboutReadableSecrets(const QStringList& paths)
{
    int found = 0;
    for (const QString& path : paths) {
        struct stat st {};
        // Only files with a group or other read bit are read at all; a missing file fails stat and
        // is skipped.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0)
            continue;
        QByteArray bytes;
        try {
            ReadProfileFile(path, &bytes);
        } catch (const std::exception&) {
            continue;  // unreadable here: whoever reads it reports that
        }
        if (!HoldsSecret(bytes))
            continue;
        ++found;
        // The mode prints as three octal digits, for example 0644 as "644".
        qCWarning(lcSecrets).noquote() << QStringLiteral("%1 хранит пароль, а прочитать его могут и другие пользователи (права %2): "
                                                         "chmod 600 %1")
                                              .arg(path, QStringLiteral("%1").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
    }
    return found;
}
