// The web view's HTTP side over one program folder: the request gate in
// front of Qt HTTP Server, the login before every answer (its slow hash on a
// worker of its own), the routes, and every answer written here with the
// same headers (HEAD without the body). Table reading, exports and reports
// run on worker threads (each request opens its own tables, shared, as the
// viewer does), so a long report holds up no page; exports are sent piece by
// piece as the client reads them; reports and exports are bounded in number.
#pragma once

#include "BasicAccess.h"
#include "MeterCatalog.h"
#include "RequestGate.h"
#include "WebAnswer.h"
#include "WebSettings.h"

#include <QHttpServer>
#include <QThreadPool>
#include <QUrlQuery>
#include <memory>

class ReplyChannel;

class WebServer : public QObject {
    Q_OBJECT
public:
    WebServer(const QString& programFolder, const WebSettings& settings, QObject* parent = nullptr);
    ~WebServer() override;

    // Listens as the settings say; the port listened on (the one asked, or a
    // free one for port 0), or 0 with `error` set.
    quint16 Start(QString* error);

    // What a route needs of a request (kept past the request, while a login is checked).
    struct Request {
        QStringList path;  // decoded segments after the leading '/'
        QUrlQuery query;
        QHostAddress from;
        QByteArray authorization;
    };

private:
    void Take(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void Route(const Request& request, const std::shared_ptr<ReplyChannel>& out);
    void TableRoute(const Request& request, const WebMeter& meter, ArchiveKind kind, const QString& what,
                    const std::shared_ptr<ReplyChannel>& out);

    QString m_home;
    WebSettings m_settings;
    MeterCatalog m_catalog;
    BasicAccess m_access;
    QByteArray m_chartJs;
    QThreadPool m_pages;
    QThreadPool m_reports;
    QThreadPool m_passwords;
    int m_reportsTaken = 0;  // painting or waiting
    int m_exports = 0;  // being sent
    RequestGate m_gate;
    QHttpServer m_server;
};
