// What every answer of the web view carries, whoever writes it (the routes
// through Qt HTTP Server's responder, the request gate on the bare socket):
// the same security headers, a Russian refusal page in the site's layout,
// and no body for HEAD.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

// An answer of a route: status, type, body and its own headers.
struct WebReply {
    int status = 200;
    QByteArray mime;
    QByteArray body;
    HeaderPairs headers;
};

// Nothing cached, framed, sniffed or loaded from elsewhere; HSTS with TLS.
HeaderPairs SecurityHeaders(bool tls);

// "Not Found" and the like, for a status line.
QByteArray ReasonPhrase(int status);

// A whole answer written by the gate on the bare socket, which then closes:
// the refusal page for `status`, saying `text`.
QByteArray RawRefusal(int status, const QString& text, const HeaderPairs& extra, bool tls);
