#include "TcpEndpoint.h"

#include <QUrl>
#include <QUrlQuery>

bool TcpEndpoint::IsTcp(const QString& target)
{
    return target.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive);
}

std::optional<TcpEndpoint> TcpEndpoint::Parse(const QString& target, QString& error)
{
    const QString expected = QStringLiteral("нужно tcp://узел:порт или tcp://узел:порт?echo=0");
    const QUrl url(target, QUrl::StrictMode);
    const int port = url.port();
    // url.port() gives -1 when no port is written, so a missing port fails the range check.
    if (!IsTcp(target) || !url.isValid() || url.host().isEmpty() || port < 1 || port > 65535 || !url.userInfo().isEmpty()
        || !(url.path().isEmpty() || url.path() == QStringLiteral("/")) || url.hasFragment()) {
        error = QStringLiteral("\"%1\": %2").arg(target, expected);
        return std::nullopt;
    }
    TcpEndpoint endpoint;
    endpoint.host = url.host();
    endpoint.port = quint16(port);
    // Only echo=0 or echo=1 passes, and a repeated echo keeps the last. Any other item, such as
    // echo=2, fails the whole target. Without a query, echo stays true.
    for (const auto& [key, value] : QUrlQuery(url).queryItems()) {
        if (key == QStringLiteral("echo") && (value == QStringLiteral("0") || value == QStringLiteral("1"))) {
            endpoint.echo = value == QStringLiteral("1");
            continue;
        }
        error = QStringLiteral("\"%1\": параметр \"%2=%3\" неизвестен, %4").arg(target, key, value, expected);
        return std::nullopt;
    }
    return endpoint;
}
