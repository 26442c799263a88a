/*
 * Resolves port names to devices or endpoints and reads the network connect time-out from section
 * Ports of the settings file.
 */
#include "PortName.h"

#include "TIniFile.h"
#include "TcpEndpoint.h"

#include <QRegularExpression>

QString ResolvePortName(const QString& name, const QString& settingsFile)
{
    // Paths and endpoints return before the file is read, so a mapping cannot override them.
    if (name.startsWith(u'/') || TcpEndpoint::IsTcp(name))
        return name;
    if (!settingsFile.isEmpty()) {
        const QString mapped = TIniFile(settingsFile).ReadString("Ports", name, QString()).trimmed();
        if (!mapped.isEmpty())
            return mapped;
    }
    static const QRegularExpression com("^COM([1-9][0-9]*)$", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(name);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    return QString();
}

int ConnectTimeOutMs(const QString& settingsFile, int fallback)
{
    if (settingsFile.isEmpty())
        return fallback;
    const int value = TIniFile(settingsFile).ReadInteger("Ports", "ConnectTimeOut", fallback);
    return value > 0 ? value : fallback;
}
