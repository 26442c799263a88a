/*
 * Turns the listen text and section "Web" of the program folder's settings file into a
 * WebSettings, or into a refusal with its reason. ParseListen splits an address and port out of
 * one text. LoadWebSettings reads every key trimmed, lets --listen stand over the file's Listen,
 * keeps the struct's defaults for limits that are missing or not positive, then checks the rules
 * in order and returns at the first one broken. A result with settings may still carry a warning,
 * for an address beyond loopback without TLS.
 */
#include "WebSettings.h"

#include "PasswordHash.h"
#include "ProgramSettings.h"
#include "TIniFile.h"


// Three shapes: "[host]" with an optional ":port", text with exactly one colon split at it, and
// anything else taken whole as the host. So a bare IPv6 address such as "::1" (several colons)
// gets the default port, while "[::1]:8057" gives close = 4, rest ":8057", port text "8057" and
// host "::1".
std::optional<std::pair<QHostAddress, quint16>> ParseListen(const QString& text)
{
    QString host = text.trimmed();
    QString portText;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        portText = rest.mid(1);
        host = host.mid(1, close - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        portText = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    // The port stays the default only when no port text was split off above.
    quint16 port = WebSettings::kDefaultPort;
    if (!portText.isNull()) {
        bool ok = false;
        const uint value = portText.toUInt(&ok);
        // toUInt accepts far more than a port holds, hence the bound; 0 passes, and Start takes it
        // as a free port.
        if (!ok || value > 65535)
            return std::nullopt;
        port = quint16(value);
    }
    // setAddress reads only numeric addresses, so the one name accepted is mapped here, to the
    // IPv4 loopback.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return std::pair{QHostAddress(QHostAddress::LocalHost), port};
    QHostAddress address;
    if (!address.setAddress(host))
        return std::nullopt;
    return std::pair{address, port};
}

WebSettingsResult LoadWebSettings(const QString& programFolder, const QString& listen)
{
    const QString path = ProgramSettings::SettingsPath(programFolder);
    const TIniFile ini(path);
    const QString section = QStringLiteral("Web");
    const auto read = [&](const char* key) { return ini.ReadString(section, QString::fromLatin1(key), QString()).trimmed(); };

    WebSettingsResult r;
    // With neither --listen nor Listen set, the struct's default loopback address and port stay.
    const QString listenText = listen.isEmpty() ? read("Listen") : listen;
    WebSettings s;
    if (!listenText.isEmpty()) {
        const auto where = ParseListen(listenText);
        if (!where) {
            r.error = QStringLiteral("\"%1\" is not ADDRESS:PORT (such as 127.0.0.1:%2)").arg(listenText, QString::number(WebSettings::kDefaultPort));
            return r;
        }
        std::tie(s.address, s.port) = *where;
    }
    s.user = read("User");
    s.passwordHash = read("PasswordHash");
    s.certFile = read("CertFile");
    s.keyFile = read("KeyFile");
    for (const QString& name : read("HostNames").split(QLatin1Char(','), Qt::SkipEmptyParts))
        s.hostNames << name.trimmed();
    // A missing key, zero or a negative number all keep the default.
    const auto positive = [&](const char* key, int fallback) {
        const int value = ini.ReadInteger(section, QString::fromLatin1(key), fallback);
        return value > 0 ? value : fallback;
    };
    s.headerSeconds = positive("HeaderTimeout", s.headerSeconds);
    s.idleSeconds = positive("IdleTimeout", s.idleSeconds);
    s.maxConnections = positive("MaxConnections", s.maxConnections);
    s.maxConnectionsPerAddress = positive("MaxConnectionsPerAddress", s.maxConnectionsPerAddress);

    if (s.user.isEmpty() != s.passwordHash.isEmpty()) {
        r.error = QStringLiteral("%1, section [Web]: User and PasswordHash go together").arg(path);
        return r;
    }
    if (!s.passwordHash.isEmpty() && !PasswordHash::IsWellFormed(s.passwordHash)) {
        r.error = QStringLiteral("%1, section [Web]: PasswordHash is not a hash made by VgWeb_K57 --hash-password").arg(path);
        return r;
    }
    if (!s.address.isLoopback() && !s.NeedsLogin()) {
        r.error = QStringLiteral("listening on %1 (beyond this computer) needs User and PasswordHash in section [Web] of %2;"
                                 " make the hash with VgWeb_K57 --hash-password")
                      .arg(s.address.toString(), path);
        return r;
    }
    if (s.certFile.isEmpty() != s.keyFile.isEmpty()) {
        r.error = QStringLiteral("%1, section [Web]: CertFile and KeyFile go together").arg(path);
        return r;
    }
    // Only a warning: a non-loopback address without TLS still starts.
    if (!s.address.isLoopback() && !s.Tls())
        r.warnings << QStringLiteral("listening on %1 without TLS: the password and the readings cross the network in clear;"
                                     " set CertFile and KeyFile in section [Web]")
                          .arg(s.address.toString());
    r.settings = s;
    return r;
}
