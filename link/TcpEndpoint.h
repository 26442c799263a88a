// A network line: "tcp://host:port" with an optional "?echo=0" for a line
// that does not give the computer's own bytes back (most serial-to-Ethernet
// converters). The host is a name, an IPv4 address or a bracketed IPv6
// address.
#pragma once

#include <QString>

#include <optional>

struct TcpEndpoint {
    QString host;
    quint16 port = 0;
    bool echo = true;

    static bool IsTcp(const QString& target);  // starts with "tcp://", in any case
    // The endpoint, or nothing with `error` saying what is wrong.
    static std::optional<TcpEndpoint> Parse(const QString& target, QString& error);
};
