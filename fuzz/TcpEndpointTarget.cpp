// The "tcp://host:port[?echo=0]" parser: an endpoint with a host and a port,
// or an error saying what is wrong.
#include "FuzzTargets.h"

#include "TcpEndpoint.h"

int FuzzTcpEndpoint(const uint8_t* data, size_t size)
{
    const QString target = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto endpoint = TcpEndpoint::Parse(target, error);
    FuzzCheck(endpoint.has_value() != !error.isEmpty(), "an endpoint or an error");
    if (endpoint)
        FuzzCheck(TcpEndpoint::IsTcp(target) && !endpoint->host.isEmpty() && endpoint->port != 0, "a whole endpoint");
    return 0;
}
