// The web view's HTTP side: the routes over one program folder, the login
// check in front of every route, and the answers' common headers. Table
// reading, exports and reports run on worker threads (each request opens its
// own tables, shared, as the viewer does), so a long report holds up no page.
#pragma once

#include "BasicAccess.h"
#include "MeterCatalog.h"
#include "WebSettings.h"

#include <QHttpServer>
#include <QThreadPool>

class WebServer : public QObject {
    Q_OBJECT
public:
    WebServer(const QString& programFolder, const WebSettings& settings, QObject* parent = nullptr);

    // Listens as the settings say; the port listened on (the one asked, or a
    // free one for port 0), or 0 with `error` set.
    quint16 Start(QString* error);

private:
    void AddRoutes();
    // None when the request may go on, else the answer that refuses it.
    std::optional<QHttpServerResponse> Refusal(const QHttpServerRequest& request);

    QString m_home;
    WebSettings m_settings;
    MeterCatalog m_catalog;
    BasicAccess m_access;
    QByteArray m_chartJs;
    QThreadPool m_pages;
    QThreadPool m_reports;
    QHttpServer m_server;
};
