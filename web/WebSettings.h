// Section "Web" of VgNetk57.ini (Listen, User, PasswordHash, CertFile,
// KeyFile, HostNames, HeaderTimeout, IdleTimeout, MaxConnections,
// MaxConnectionsPerAddress) with the command line's --listen over Listen, and the rules the
// web view starts by: loopback unless a user and password hash are set, TLS
// only with both files.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

struct WebSettings {
    static constexpr quint16 kDefaultPort = 8057;

    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = kDefaultPort;
    QString user;
    QString passwordHash;
    QString certFile, keyFile;
    // The guard of the connections: further Host names answered (HostNames,
    // comma-separated), the seconds a request head may take and a
    // connection stay idle, connections in all and from one address.
    QStringList hostNames;
    int headerSeconds = 10;
    int idleSeconds = 30;
    int maxConnections = 256;
    int maxConnectionsPerAddress = 64;

    bool NeedsLogin() const { return !user.isEmpty(); }
    bool Tls() const { return !certFile.isEmpty(); }
};

struct WebSettingsResult {
    std::optional<WebSettings> settings;  // none: refused, `error` says why
    QString error;
    QStringList warnings;
};

// "127.0.0.1:8057", "[::1]:8057", "0.0.0.0:80", "localhost:8057"; a missing
// port is the default one. None for anything else.
std::optional<std::pair<QHostAddress, quint16>> ParseListen(const QString& text);

// `listen` is the value of --listen, empty when not given.
WebSettingsResult LoadWebSettings(const QString& programFolder, const QString& listen);
