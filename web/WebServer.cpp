#include "WebServer.h"

#include "ArchiveExport.h"
#include "ArchivePage.h"
#include "ChartJson.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "ReportCommand.h"
#include "WebHtml.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QtConcurrent>

using Response = QHttpServerResponse;
using Status = QHttpServerResponse::StatusCode;
using Future = QFuture<QHttpServerResponse>;

namespace {

const int kPageSizes[] = {25, 50, 100, 200, 500};
constexpr int kMaxPage = 1000000;
// Reports are the heavy requests: so many are painted at once, the rest wait.
constexpr int kReportThreads = 4;
constexpr int kPageThreads = 8;

// The headers of every answer: nothing cached, nothing framed, nothing loaded
// from elsewhere, and no guessing of types.
Response Finish(Response&& r)
{
    r.setHeader("Cache-Control", "no-store");
    r.setHeader("X-Content-Type-Options", "nosniff");
    r.setHeader("X-Frame-Options", "DENY");
    r.setHeader("Referrer-Policy", "no-referrer");
    r.setHeader("Content-Security-Policy",
                "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    return std::move(r);
}

Response Body(const QByteArray& mime, const QByteArray& data, Status status = Status::Ok)
{
    return Finish(Response(mime, data, status));
}

Response Text(Status status, const QString& text)
{
    return Body("text/plain; charset=utf-8", text.toUtf8() + '\n', status);
}

// The server's own time for the answer, for the browser's tools and the benchmark.
Response Timed(Response&& r, const QElapsedTimer& took)
{
    r.setHeader("Server-Timing", "app;dur=" + QByteArray::number(double(took.nsecsElapsed()) / 1e6, 'f', 3));
    return std::move(r);
}

Response NotFound()
{
    return Text(Status::NotFound, QStringLiteral("Not found"));
}

Future Ready(Response&& r)
{
    QPromise<Response> promise;
    Future f = promise.future();
    promise.start();
    promise.addResult(std::move(r));
    promise.finish();
    return f;
}

Response Attachment(const QByteArray& mime, const QByteArray& data, const QString& name, bool inlineShown = false)
{
    Response r = Body(mime, data);
    QString safe = name;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    r.setHeader("Content-Disposition", (inlineShown ? "inline; filename=\"" : "attachment; filename=\"") + safe.toLatin1() + '"');
    return r;
}

// page and size of a table request; an error text for the 400 answer.
QString ReadPaging(const QUrlQuery& q, PageRequest* r)
{
    const QString page = q.queryItemValue(QStringLiteral("page")), size = q.queryItemValue(QStringLiteral("size"));
    if (!page.isEmpty()) {
        bool ok = false;
        r->page = page.toInt(&ok);
        if (!ok || r->page < 1 || r->page > kMaxPage)
            return QStringLiteral("page: \"%1\" is not a page number (1..%2)").arg(page.left(20)).arg(kMaxPage);
    }
    if (!size.isEmpty()) {
        bool ok = false;
        r->size = size.toInt(&ok);
        if (!ok || std::find(std::begin(kPageSizes), std::end(kPageSizes), r->size) == std::end(kPageSizes))
            return QStringLiteral("size: \"%1\" is not one of 25, 50, 100, 200, 500").arg(size.left(20));
    }
    return {};
}

// A record number of the events report; `error` set when the text is none.
QString ReadRecordNumber(const QUrlQuery& q, const char* key, QString* error)
{
    const QString text = q.queryItemValue(QString::fromLatin1(key)).trimmed();
    if (text.isEmpty())
        return text;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1)
        *error = QStringLiteral("%1: \"%2\" is not a record number").arg(QString::fromLatin1(key), text.left(20));
    return QString::number(n);
}

MeterListEntry ListEntry(const WebMeter& meter, const QString& tablePath)
{
    MeterListEntry e{meter, {}, {}, {}, {}};
    if (!QFileInfo::exists(DbfTable::ResolvePath(tablePath)))
        return e;
    try {
        PageRequest newest;
        newest.kind = ArchiveKind::Current;
        newest.size = 1;
        const ArchivePageRows row = ReadArchivePage(tablePath, meter.settings, newest);
        if (row.rows.empty())
            return e;
        for (qsizetype c = 0; c < row.names.size(); ++c) {
            const QString& name = row.names[c];
            const QString& text = row.rows[0][c];
            if (name == QLatin1String("COMDATE") || name == QLatin1String("COMTIME"))
                e.lastPoll += (e.lastPoll.isEmpty() ? QString() : QStringLiteral(" ")) + text;
            else if (name != QLatin1String("BOARDDATE") && name != QLatin1String("BOARDTIME")) {
                e.readingLabels << row.labels[c];
                e.readings << text;
            }
        }
    } catch (const DbfError& error) {
        e.problem = error.Message();
    }
    return e;
}

bool Matches(const WebMeter& m, const QString& search)
{
    return search.isEmpty() || m.serial.contains(search, Qt::CaseInsensitive) || m.name.contains(search, Qt::CaseInsensitive) ||
           m.port.contains(search, Qt::CaseInsensitive);
}

QByteArray Resource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The pages' script and style sheet are compiled into this static library;
// its resources are registered by hand, as nothing else refers to them.
static void RegisterWebResources()
{
    Q_INIT_RESOURCE(web);
}

WebServer::WebServer(const QString& programFolder, const WebSettings& settings, QObject* parent)
    : QObject(parent), m_home(programFolder), m_settings(settings), m_catalog(programFolder),
      m_access(settings.user, settings.passwordHash), m_chartJs(Resource(QStringLiteral(VG_CHART_JS)))
{
    if (m_chartJs.isEmpty())
        qWarning("VgWeb_K57: %s is missing (Debian package libjs-chart.js): the chart pages draw nothing", VG_CHART_JS);
    RegisterWebResources();
    m_pages.setMaxThreadCount(kPageThreads);
    m_reports.setMaxThreadCount(kReportThreads);
    AddRoutes();
}

std::optional<QHttpServerResponse> WebServer::Refusal(const QHttpServerRequest& request)
{
    switch (m_access.Check(request.value("Authorization"), request.remoteAddress())) {
    case BasicAccess::Verdict::Allowed:
        return std::nullopt;
    case BasicAccess::Verdict::TooSoon: {
        Response r = Text(Status::TooManyRequests, QStringLiteral("Too soon after a failed login: try again in a second"));
        r.setHeader("Retry-After", "1");
        return r;
    }
    case BasicAccess::Verdict::Refused:
        break;
    }
    Response r = Text(Status::Unauthorized, QStringLiteral("Login required"));
    r.setHeader("WWW-Authenticate", "Basic realm=\"VgWeb_K57\", charset=\"UTF-8\"");
    return r;
}

quint16 WebServer::Start(QString* error)
{
    if (m_settings.Tls()) {
        QFile cert(m_settings.certFile), key(m_settings.keyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("TLS: cannot read %1").arg(cert.isOpen() ? key.fileName() : cert.fileName());
            return 0;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromDevice(&cert, QSsl::Pem);
        QSslKey privateKey(&key, QSsl::Rsa, QSsl::Pem);
        if (privateKey.isNull()) {
            key.seek(0);
            privateKey = QSslKey(&key, QSsl::Ec, QSsl::Pem);
        }
        if (chain.isEmpty() || privateKey.isNull()) {
            *error = QStringLiteral("TLS: %1 holds no PEM certificate or %2 no PEM private key (RSA or EC, unencrypted)")
                         .arg(cert.fileName(), key.fileName());
            return 0;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(privateKey);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        m_server.sslSetup(tls);
    }
    const quint16 port = m_server.listen(m_settings.address, m_settings.port);
    if (port == 0)
        *error = QStringLiteral("cannot listen on %1 port %2").arg(m_settings.address.toString()).arg(m_settings.port);
    return port;
}

void WebServer::AddRoutes()
{
    using Method = QHttpServerRequest::Method;
    // Every route: the login first, then the answer, on a worker where it reads tables.
    const auto guard = [this](const QHttpServerRequest& request, auto&& answer) -> Future {
        if (std::optional<Response> refusal = Refusal(request))
            return Ready(std::move(*refusal));
        return answer();
    };

    m_server.route("/", Method::Get, [this, guard](const QHttpServerRequest& request) {
        return guard(request, [&] {
            const QString search = request.query().queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
            std::vector<std::pair<WebMeter, QString>> meters;
            for (const WebMeter& m : m_catalog.Meters())
                if (Matches(m, search))
                    meters.emplace_back(m, m_catalog.TablePath(m.serial, ArchiveKind::Current));
            return QtConcurrent::run(&m_pages, [meters, search] {
                std::vector<MeterListEntry> entries;
                for (const auto& [meter, path] : meters)
                    entries.push_back(ListEntry(meter, path));
                return Body("text/html; charset=utf-8", MeterListHtml(entries, search));
            });
        });
    });

    m_server.route("/static/<arg>", Method::Get, [this, guard](const QString& name, const QHttpServerRequest& request) {
        return guard(request, [&] {
            if (name == QLatin1String("chart.js") && !m_chartJs.isEmpty())
                return Ready(Body("text/javascript", m_chartJs));
            if (name == QLatin1String("app.js"))
                return Ready(Body("text/javascript", Resource(QStringLiteral(":/web/app.js"))));
            if (name == QLatin1String("style.css"))
                return Ready(Body("text/css", Resource(QStringLiteral(":/web/style.css"))));
            return Ready(NotFound());
        });
    });

    m_server.route("/meter/<arg>", Method::Get, [this, guard](const QString& serial, const QHttpServerRequest& request) {
        return guard(request, [&] {
            if (!m_catalog.Find(serial))
                return Ready(NotFound());
            Response r = Text(Status::Found, QStringLiteral("/meter/%1/hourly").arg(serial));
            r.setHeader("Location", "/meter/" + QUrl::toPercentEncoding(serial) + "/hourly");
            return Ready(std::move(r));
        });
    });

    // Rows of each table, for the pages' own refresh.
    m_server.route("/meter/<arg>/state", Method::Get, [this, guard](const QString& serial, const QHttpServerRequest& request) {
        return guard(request, [&] {
            if (!m_catalog.Find(serial))
                return Ready(NotFound());
            QStringList paths;
            for (int k = 0; k < kArchiveKinds; ++k)
                paths << m_catalog.TablePath(serial, ArchiveKind(k));
            return QtConcurrent::run(&m_pages, [paths] {
                QJsonObject counts;
                for (int k = 0; k < kArchiveKinds; ++k) {
                    qint64 rows = 0;
                    try {
                        if (QFileInfo::exists(DbfTable::ResolvePath(paths[k])))
                            rows = DbfTable(paths[k]).RecordCount();
                    } catch (const DbfError&) {
                        rows = -1;
                    }
                    counts.insert(QString::fromLatin1(ArchiveFiles::Table(ArchiveKind(k)).name), rows);
                }
                return Body("application/json", QJsonDocument(counts).toJson(QJsonDocument::Compact));
            });
        });
    });

    m_server.route("/meter/<arg>/<arg>", Method::Get,
                   [this, guard](const QString& serial, const QString& word, const QHttpServerRequest& request) {
        return guard(request, [&] {
            const auto meter = m_catalog.Find(serial);
            const auto kind = ArchiveFiles::KindNamed(word);
            if (!meter || !kind)
                return Ready(NotFound());
            PageRequest r;
            r.kind = *kind;
            const WebPeriodResult period = ReadWebPeriod(request.query());
            QString error = period.error;
            if (error.isEmpty())
                error = ReadPaging(request.query(), &r);
            if (!error.isEmpty())
                return Ready(Text(Status::BadRequest, error));
            r.period = *period.period;
            const QString path = m_catalog.TablePath(serial, *kind);
            return QtConcurrent::run(&m_pages, [meter = *meter, r, path] {
                QElapsedTimer took;
                took.start();
                ArchivePageRows rows;
                QString problem;
                try {
                    rows = ReadArchivePage(path, meter.settings, r);
                } catch (const DbfError& e) {
                    problem = e.Message();
                }
                return Timed(Body("text/html; charset=utf-8", TableHtml({meter, r.kind, r, rows, problem})), took);
            });
        });
    });

    m_server.route("/meter/<arg>/<arg>/<arg>", Method::Get,
                   [this, guard](const QString& serial, const QString& word, const QString& what, const QHttpServerRequest& request) {
        return guard(request, [&]() -> Future {
            const auto meter = m_catalog.Find(serial);
            const auto kind = ArchiveFiles::KindNamed(word);
            if (!meter || !kind)
                return Ready(NotFound());
            const bool chartKind = *kind == ArchiveKind::Hourly || *kind == ArchiveKind::Daily;
            const QStringList known{QStringLiteral("rows"), QStringLiteral("export.csv"), QStringLiteral("export.json"),
                                    QStringLiteral("report.pdf"), QStringLiteral("chart"), QStringLiteral("chart.json")};
            if (!known.contains(what) || (what.startsWith(QLatin1String("chart")) && !chartKind))
                return Ready(NotFound());
            const QUrlQuery query = request.query();
            const WebPeriodResult period = ReadWebPeriod(query);
            if (!period.period)
                return Ready(Text(Status::BadRequest, period.error));
            const QString path = m_catalog.TablePath(serial, *kind);
            const QString base = serial + QLatin1Char('-') + word;

            if (what == QLatin1String("rows")) {
                PageRequest r;
                r.kind = *kind;
                r.period = *period.period;
                const QString error = ReadPaging(query, &r);
                if (!error.isEmpty())
                    return Ready(Text(Status::BadRequest, error));
                return QtConcurrent::run(&m_pages, [meter = *meter, r, path] {
                    try {
                        const ArchivePageRows rows = ReadArchivePage(path, meter.settings, r);
                        return Body("text/html; charset=utf-8", TableHtml({meter, r.kind, r, rows, {}}, true));
                    } catch (const DbfError& e) {
                        return Text(Status::ServiceUnavailable, e.Message());
                    }
                });
            }
            if (what == QLatin1String("chart"))
                return Ready(Body("text/html; charset=utf-8", ChartHtml(*meter, *kind, *period.period)));
            if (what == QLatin1String("chart.json"))
                return QtConcurrent::run(&m_pages, [meter = *meter, kind = *kind, p = *period.period, path] {
                    try {
                        return Body("application/json", QJsonDocument(ChartJson(path, kind, meter.settings, p)).toJson(QJsonDocument::Compact));
                    } catch (const DbfError& e) {
                        return Text(Status::ServiceUnavailable, e.Message());
                    }
                });
            if (what.startsWith(QLatin1String("export."))) {
                const bool json = what.endsWith(QLatin1String(".json"));
                return QtConcurrent::run(&m_pages, [serial, kind = *kind, p = *period.period, path, json, base] {
                    try {
                        const QByteArray data = ExportRows(path, serial, kind, p, json ? ExportFormat::Json : ExportFormat::Csv);
                        return json ? Attachment("application/json", data, base + QStringLiteral(".json"))
                                    : Attachment("text/csv; charset=utf-8", data, base + QStringLiteral(".csv"));
                    } catch (const DbfError& e) {
                        return Text(Status::ServiceUnavailable, e.Message());
                    }
                });
            }
            // report.pdf: the pages of VgView_K57 --report.
            ReportCommand command{m_home, word, serial, {}, {}, {}};
            if (*kind == ArchiveKind::Events) {
                QString error;
                command.from = ReadRecordNumber(query, "first", &error);
                command.to = ReadRecordNumber(query, "last", &error);
                if (!error.isEmpty())
                    return Ready(Text(Status::BadRequest, error));
            } else {
                if (!period.period->from || !period.period->to)
                    return Ready(Text(Status::BadRequest, QStringLiteral("a report needs both from and to")));
                command.from = ReportEntryText(period.period->fromText);
                command.to = ReportEntryText(period.period->toText);
            }
            return QtConcurrent::run(&m_reports, [command, base] {
                const ReportPdf report = BuildReportPdf(command);
                if (report.exit != kReportWritten)
                    return Text(report.exit == kReportBadCommand ? Status::BadRequest : Status::UnprocessableEntity, report.error);
                return Attachment("application/pdf", report.pdf, base + QStringLiteral(".pdf"), true);
            });
        });
    });
}
