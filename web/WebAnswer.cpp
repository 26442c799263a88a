/*
 * Builds the parts that every answer shares. SecurityHeaders gives the common header list, and
 * ReasonPhrase gives the text of a status line. RawRefusal joins both with the refusal page into
 * one complete HTTP/1.1 message for the gate to write on the bare socket.
 */
#include "WebAnswer.h"

#include "WebHtml.h"

HeaderPairs SecurityHeaders(bool tls)
{
    HeaderPairs h{
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'"},
    };
    // Strict-Transport-Security is added only over TLS, because browsers take it into account only
    // from a secure connection.
    if (tls)
        h.append(qMakePair(QByteArray("Strict-Transport-Security"), QByteArray("max-age=31536000")));
    return h;
}

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    // Any status not listed above gets the generic phrase "Error".
    default: return "Error";
    }
}

QByteArray RawRefusal(int status, const QString& text, const HeaderPairs& extra, bool tls)
{
    const QByteArray body = RefusalHtml(text);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
    // The caller's extra headers come after the common ones and are appended, not merged, so a
    // name given in both is sent twice.
    for (const auto& [name, value] : SecurityHeaders(tls) + extra)
        out += name + ": " + value + "\r\n";
    // Content-Length counts the bytes of the UTF-8 page. Connection: close matches the gate
    // closing the socket after this write.
    out += "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
    return out;
}
