/*
 * Serves the web view through Qt HTTP Server. Every request reaches Take through the missing
 * handler; Take checks Basic access, hashing passwords on a single-thread pool, and then Route and
 * TableRoute choose the answer by path segments. Work that reads tables runs on thread pools
 * through OnWorker, and its result comes back on the main thread to a ReplyChannel, which writes
 * it with the common headers and tells the request gate the answer is done. Exports stream through
 * ExportJob piece by piece with flow control, and reports run on their own pool. m_exports and
 * m_reportsTaken are counted up by the routes and down by the completion callbacks.
 */
#include "WebServer.h"

#include "ArchiveExport.h"
#include "ArchivePage.h"
#include "ChartJson.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "MetricsText.h"
#include "ReportCommand.h"
#include "StatusPage.h"
#include "WebHtml.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <QCoreApplication>
#include <optional>

namespace {

// `work` on a worker of `pool`, then its result to `done` on the main thread
// if `receiver` is still there. Not QtConcurrent::run(...).then(receiver, ...):
// with Qt 6.4 a continuation attached while its task is finishing may run
// twice, the second time on a spent promise, which took the server down
// under load once pages had become quick.
template <class Work, class Done>
void OnWorker(QThreadPool* pool, QObject* receiver, Work work, Done done)
{
    // The receiver is held as a QPointer, so a receiver destroyed while the work runs reads as
    // null and `done` is skipped.
    pool->start([receiver = QPointer<QObject>(receiver), work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        // Queued on the application object, so `done` runs in the main thread's event loop. The
        // result is moved into that call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, done, result = std::move(result)]() mutable {
                if (receiver)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

// These must match the sizes the table page offers (kSizes in the HTML code), or a choice from the
// page is refused.
const int kPageSizes[] = {25, 50, 100, 200, 500};
// Caps the page number. DigitsValue alone would accept up to 999999999.
constexpr int kMaxPage = 1000000;
// Reports are the heavy requests: so many are painted at once, so many more
// wait; beyond them a report is turned away to come back later.
constexpr int kReportThreads = 4;
constexpr int kReportsWaiting = 8;
// Page reads, chart data, table counts and export pieces all share this pool of eight threads.
constexpr int kPageThreads = 8;
// Exports being sent at once, the size of their pieces, and how much of one
// may wait unsent before the next piece is read.
constexpr int kExportsAtOnce = 16;
constexpr size_t kExportPiece = 64 * 1024;
// A new piece is read only while less than 128 KiB waits unsent, so one export keeps less than 128
// + 64 KiB in the socket's buffers.
constexpr qint64 kUnsentBound = 128 * 1024;

WebReply Body(const QByteArray& mime, const QByteArray& data, int status = 200)
{
    return {status, mime, data, {}};
}

// A refusal: the Russian page in the site's layout.
WebReply Refusal(int status, const QString& text, const HeaderPairs& headers = {})
{
    return {status, "text/html; charset=utf-8", RefusalHtml(text), headers};
}

WebReply NotFound()
{
    return Refusal(404, QStringLiteral("Не найдено"));
}

// An error text as answered: the server's folders left out, the file names kept.
QString Shown(const QString& error)
{
    // Removes each run of "/dir/" segments that is not preceded by a word character or a dot,
    // which leaves the file name. Example: "cannot open /srv/data/a.dbf" becomes "cannot open
    // a.dbf".
    static const QRegularExpression folders(QStringLiteral("(?<![\\w.])/(?:[^/\\s\"'«»]+/)+"));
    return QString(error).replace(folders, QString());
}

// The server's own time for the answer, for the browser's tools and the benchmark.
WebReply Timed(WebReply&& r, const QElapsedTimer& took)
{
    // Milliseconds with three decimals, computed from the elapsed nanoseconds.
    r.headers.append(qMakePair(QByteArray("Server-Timing"), "app;dur=" + QByteArray::number(double(took.nsecsElapsed()) / 1e6, 'f', 3)));
    return std::move(r);
}

QByteArray Disposition(const QString& name, bool inlineShown)
{
    QString safe = name;
    // Each character other than an ASCII letter, digit, '_', '.' or '-' becomes '_', so the name
    // fits the quoted header as Latin-1. Example: serial "12 34" gives "12_34-hourly.csv".
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return (inlineShown ? "inline; filename=\"" : "attachment; filename=\"") + safe.toLatin1() + '"';
}

// A whole number of digits only (QString::toInt takes "1\0" for 1).
int DigitsValue(const QString& text, bool* ok)
{
    *ok = !text.isEmpty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // At most nine digits, so toInt cannot overflow an int.
    return *ok ? text.toInt() : 0;
}

// page and size of a table request; an error text for the 400 answer.
QString ReadPaging(const QUrlQuery& q, PageRequest* r)
{
    const QString page = q.queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded);
    const QString size = q.queryItemValue(QStringLiteral("size"), QUrl::FullyDecoded);
    if (!page.isEmpty()) {
        bool ok = false;
        r->page = DigitsValue(page, &ok);
        // The page must be 1..kMaxPage. An absent item leaves the PageRequest's default value.
        if (!ok || r->page < 1 || r->page > kMaxPage)
            return QStringLiteral("Страница \"%1\" — не номер страницы (1..%2)").arg(page.left(20), QString::number(kMaxPage));
    }
    if (!size.isEmpty()) {
        bool ok = false;
        r->size = DigitsValue(size, &ok);
        // The size must be one of the offered values; anything else is refused rather than
        // clamped.
        if (!ok || std::find(std::begin(kPageSizes), std::end(kPageSizes), r->size) == std::end(kPageSizes))
            return QStringLiteral("Строк на странице \"%1\" — не одно из 25, 50, 100, 200, 500").arg(size.left(20));
    }
    return {};
}

// A record number of the events report; `error` set when the text is none.
QString ReadRecordNumber(const QUrlQuery& q, const char* key, QString* error)
{
    const QString text = q.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).trimmed();
    // An empty text means no bound and is returned empty.
    if (text.isEmpty())
        return text;
    bool ok = false;
    const int n = DigitsValue(text, &ok);
    if (!ok || n < 1)
        *error = QStringLiteral("Записи «%1»: \"%2\" — не номер записи").arg(qstrcmp(key, "first") == 0 ? QStringLiteral("с") : QStringLiteral("по"),
                                                                      text.left(20));
    // When the text is refused, n is 0 and `error` is set, and the caller refuses the request.
    // Both keys share `error`, so a second refusal replaces the first message.
    return QString::number(n);
}

// "02.12.10" of the current table's computer date with its century.
QString FourDigitYear(const QString& date)
{
    static const QRegularExpression shortYear(QStringLiteral("^(\\d{2}\\.\\d{2}\\.)(\\d{2})$"));
    const auto m = shortYear.match(date);
    if (!m.hasMatch())
        return date;
    // Two-digit years 93 to 99 become 19xx and the rest become 20xx. Example: "02.12.10" becomes
    // "02.12.2010", and "02.12.95" becomes "02.12.1995".
    return m.captured(1) + (m.captured(2).toInt() >= 93 ? QStringLiteral("19") : QStringLiteral("20")) + m.captured(2);
}

MeterListEntry ListEntry(const WebMeter& meter, const QString& tablePath)
{
    // A missing table gives an entry without readings or a problem.
    MeterListEntry e{meter, {}, {}, {}, {}};
    if (!QFileInfo::exists(DbfTable::ResolvePath(tablePath)))
        return e;
    try {
        PageRequest newest;
        newest.kind = ArchiveKind::Current;
        // One row of page 1, which is the newest current reading.
        newest.size = 1;
        const ArchivePageRows row = ReadArchivePage(tablePath, meter.settings, newest);
        if (row.Rows() == 0)
            return e;
        for (qsizetype c = 0; c < row.names.size(); ++c) {
            const QString& name = row.names[c];
            const QString text = QString::fromUtf8(row.Cell(0, int(c)));
            if (name == QLatin1String("COMDATE"))
                e.lastPoll = FourDigitYear(text) + e.lastPoll;
            else if (name == QLatin1String("COMTIME"))
                e.lastPoll += QLatin1Char(' ') + text;
            else if (name != QLatin1String("BOARDDATE") && name != QLatin1String("BOARDTIME")) {
                e.readingLabels << row.labels[c];
                e.readings << text;
            }
        }
    } catch (const DbfError& error) {
        // A read failure becomes the entry's problem, which the list shows instead of readings.
        e.problem = Shown(error.Message());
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
    // Gives an empty array when the file cannot be opened. For chart.js the constructor warns
    // about this.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names a request's Host may give: loopback, the address listened on
// (every address of the computer for the any-address), and the configured names.
QStringList AnsweredHosts(const WebSettings& s)
{
    QStringList hosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    // When listening on an any-address, every interface address is accepted, with its scope after
    // '%' cut off. Names are lowercased for comparison.
    if (s.address == QHostAddress::AnyIPv4 || s.address == QHostAddress::AnyIPv6 || s.address == QHostAddress::Any) {
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            hosts << a.toString().section(QLatin1Char('%'), 0, 0).toLower();
        hosts << QHostInfo::localHostName().toLower();
    } else {
        hosts << s.address.toString().toLower();
    }
    for (const QString& name : s.hostNames)
        hosts << name.toLower();
    return hosts;
}

}  // namespace

// One answer's way back: written through the HTTP server's responder with
// the common headers, without the body for HEAD, whole or piece by piece.
// The client may have gone meanwhile: then nothing is written.
class ReplyChannel {
public:
    // Members are initialized in declaration order, so m_socket is read from the responder after
    // it has been moved in.
    ReplyChannel(QHttpServerResponder&& responder, bool head, bool tls)
        : m_responder(std::move(responder)), m_socket(m_responder.socket()), m_head(head), m_tls(tls)
    {
    }

    QTcpSocket* Socket() const { return m_socket; }
    bool Head() const { return m_head; }
    // The socket counts as gone once it is deleted or no longer connected. Every write checks this
    // first.
    bool Gone() const { return !m_socket || m_socket->state() != QAbstractSocket::ConnectedState; }
    qint64 Unsent() const
    {
        if (!m_socket)
            return 0;
        const auto* tls = qobject_cast<const QSslSocket*>(m_socket.data());
        // For TLS, the encrypted bytes still queued are counted too, so flow control sees data
        // waiting below the encryption layer.
        return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    }

    void Send(const WebReply& reply)
    {
        if (Gone())
            return;
        WriteHead(reply, reply.body.size());
        // HEAD gets the Content-Length of the whole body but no body.
        m_responder.writeBody(m_head ? QByteArray() : reply.body);
        Written();
    }

    // A streamed answer: the head, then the pieces (chunked, or up to the
    // close for a connection that closes after it), then End.
    void Begin(const WebReply& head)
    {
        // The answer is chunked unless the gate closes the connection after it; in that case the
        // close marks the end of the body.
        m_chunked = !RequestGate::ClosesAfterAnswer(m_socket);
        WriteHead(head, std::nullopt);
        // After the head, the pieces are written straight to the socket, not through the
        // responder.
        m_responder.writeBody(QByteArray());
    }
    void Piece(const QByteArray& data)
    {
        if (Gone() || m_head || data.isEmpty())
            return;
        if (m_chunked)
            m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        else
            m_socket->write(data);
    }
    void End()
    {
        if (Gone())
            return;
        if (m_chunked && !m_head)
            m_socket->write("0\r\n\r\n");
        Written();
    }

private:
    void WriteHead(const WebReply& reply, std::optional<qint64> length)
    {
        m_responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        for (const auto& [name, value] : SecurityHeaders(m_tls) + reply.headers)
            m_responder.writeHeader(name, value);
        if (!reply.mime.isEmpty())
            m_responder.writeHeader("Content-Type", reply.mime);
        // With neither a length nor chunking, the body ends when the connection closes.
        if (length)
            m_responder.writeHeader("Content-Length", QByteArray::number(*length));
        else if (m_chunked)
            m_responder.writeHeader("Transfer-Encoding", "chunked");
        // The close is announced whenever the gate will close the connection after this answer.
        if (RequestGate::ClosesAfterAnswer(m_socket))
            m_responder.writeHeader("Connection", "close");
    }
    void Written()
    {
        // Tells the request gate that this connection's answer is complete.
        if (m_socket)
            RequestGate::AnswerWritten(m_socket);
    }

    QHttpServerResponder m_responder;
    QPointer<QTcpSocket> m_socket;
    bool m_head, m_tls, m_chunked = false;
};

namespace {

// An export on its way: a piece read on a worker, written, and the next read
// once the client has taken most of it. Lives with the connection; a client
// that reads nothing for the idle time is cut off.
class ExportJob : public QObject {
public:
    // The socket is the parent, so the job is destroyed with the connection at the latest.
    ExportJob(std::shared_ptr<ReplyChannel> out, std::shared_ptr<ExportStream> stream, WebReply head, QThreadPool* pool,
              int stallMs, std::function<void()> ended)
        : QObject(out->Socket()), m_out(std::move(out)), m_stream(std::move(stream)), m_head(std::move(head)), m_pool(pool),
          m_ended(std::move(ended))
    {
        m_stall.setSingleShot(true);
        m_stall.setInterval(stallMs);
        // Fires when no bytes have been taken for the idle time, and cuts the connection.
        connect(&m_stall, &QTimer::timeout, this, [this] { m_out->Socket()->abort(); });
        QTcpSocket* socket = m_out->Socket();
        // On disconnect, deleteLater leads to the destructor, and m_ended lowers the server's
        // export count.
        connect(socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
        connect(socket, &QIODevice::bytesWritten, this, &ExportJob::Drained);
        if (auto* tls = qobject_cast<QSslSocket*>(socket))
            connect(tls, &QSslSocket::encryptedBytesWritten, this, &ExportJob::Drained);
        // The first piece is read before the head is sent, so a failure on the first read can
        // still be answered with 503.
        Read();
    }
    ~ExportJob() override { m_ended(); }

private:
    struct Piece {
        QByteArray data;
        QString error;
    };

    void Read()
    {
        m_reading = true;
        // The stream's shared_ptr is captured by value, so the worker keeps the stream even if the
        // job goes away meanwhile; the job's `done` is then skipped.
        OnWorker(m_pool, this, [stream = m_stream] {
            try {
                return Piece{stream->Next(kExportPiece), {}};
            } catch (const DbfError& e) {
                return Piece{{}, e.Message()};
            }
        }, [this](const Piece& piece) { Write(piece); });
    }

    void Write(const Piece& piece)
    {
        m_reading = false;
        if (m_out->Gone())
            return deleteLater();
        // The first piece decides the status: a refusal page, or 200 with the head.
        if (!m_started) {
            m_started = true;
            if (!piece.error.isEmpty()) {
                m_out->Send(Refusal(503, Shown(piece.error)));
                return deleteLater();
            }
            m_out->Begin(m_head);
            // HEAD ends right after the head, and no piece is written.
            if (m_out->Head()) {
                m_out->End();
                return deleteLater();
            }
        } else if (!piece.error.isEmpty()) {
            m_out->Socket()->abort();  // the status is sent: only a cut answer tells the client
            return deleteLater();
        }
        m_out->Piece(piece.data);
        // Done after this piece was written, so the answer is complete.
        if (m_stream->Done()) {
            m_out->End();
            return deleteLater();
        }
        // Restarts the stall timer, then Drained reads the next piece at once if little is
        // waiting.
        m_stall.start();
        Drained();
    }

    void Drained()
    {
        // There is no second read while one is pending, so only one worker uses the stream at a
        // time.
        if (!m_started || m_reading || m_stream->Done())
            return;
        m_stall.start();
        // Otherwise the next read waits for the bytesWritten signals that call Drained again.
        if (m_out->Unsent() < kUnsentBound)
            Read();
    }

    std::shared_ptr<ReplyChannel> m_out;
    std::shared_ptr<ExportStream> m_stream;
    WebReply m_head;
    QThreadPool* m_pool;
    std::function<void()> m_ended;
    QTimer m_stall;
    bool m_started = false, m_reading = false;
};

}  // namespace

// The pages' script and style sheet are compiled into this static library;
// its resources are registered by hand, as nothing else refers to them.
static void RegisterWebResources()
{
    // The constructor calls this before any request can ask for /static files.
    Q_INIT_RESOURCE(web);
}

WebServer::WebServer(const QString& programFolder, const WebSettings& settings, QObject* parent)
    : QObject(parent), m_home(programFolder), m_settings(settings), m_catalog(programFolder),
      m_access(settings.user, settings.passwordHash), m_chartJs(Resource(QStringLiteral(VG_CHART_JS))),
      m_gate(GateLimits{settings.headerSeconds * 1000, settings.idleSeconds * 1000, settings.maxConnections,
                        settings.maxConnectionsPerAddress, AnsweredHosts(settings)})
{
    // Without chart.js, /static/chart.js answers 404, because Route checks m_chartJs.
    if (m_chartJs.isEmpty())
        qWarning("VgWeb_K57: %s is missing (Debian package libjs-chart.js): the chart pages draw nothing", VG_CHART_JS);
    RegisterWebResources();
    m_pages.setMaxThreadCount(kPageThreads);
    m_reports.setMaxThreadCount(kReportThreads);
    // One password hash at a time: guessing takes one core at most.
    m_passwords.setMaxThreadCount(1);
    // No routes are registered, so every request arrives here and Take does all the routing.
    m_server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        Take(request, std::move(responder));
    });
}

WebServer::~WebServer()
{
    // Waits for each pool, so no worker is still running while the server is destroyed.
    m_pages.waitForDone();
    m_reports.waitForDone();
    m_passwords.waitForDone();
}

quint16 WebServer::Start(QString* error)
{
    QTcpServer* listener = nullptr;
    if (m_settings.Tls()) {
        QFile cert(m_settings.certFile), key(m_settings.keyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("TLS: cannot read %1").arg(cert.isOpen() ? key.fileName() : cert.fileName());
            return 0;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromDevice(&cert, QSsl::Pem);
        // RSA is tried first. The device is rewound before EC because the first attempt read the
        // file.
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
        // m_server is the parent, so it owns the listener. The TLS handshake gets the same time as
        // the request headers.
        auto* server = new GatedSslServer(&m_gate, &m_server);
        server->setSslConfiguration(tls);
        server->setHandshakeTimeout(m_gate.Limits().headerMs);
        listener = server;
    } else {
        listener = new GatedTcpServer(&m_gate, &m_server);
    }
    if (!listener->listen(m_settings.address, m_settings.port)) {
        *error = QStringLiteral("cannot listen on %1 port %2").arg(m_settings.address.toString(), QString::number(m_settings.port));
        // On failure the listener is deleted, and 0 tells the caller that starting failed.
        delete listener;
        return 0;
    }
    m_server.bind(listener);
    // This is the port actually bound, which differs from the settings when they ask for port 0.
    return listener->serverPort();
}

void WebServer::Take(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    auto out = std::make_shared<ReplyChannel>(std::move(responder), request.method() == QHttpServerRequest::Method::Head,
                                              m_settings.Tls());
    Request r;
    // The path is split in its encoded form, and each segment is decoded afterwards, so an encoded
    // '/' stays inside its segment. Example: "/meter/a%2Fb/hourly" becomes "meter", "a/b",
    // "hourly".
    const QString path = request.url().path(QUrl::FullyEncoded);
    for (const QString& segment : path.mid(1).split(QLatin1Char('/')))
        r.path << QUrl::fromPercentEncoding(segment.toLatin1());
    r.query = request.query();
    r.from = request.remoteAddress();
    r.authorization = request.value("Authorization");
    QByteArray password;
    // Look decides from the header and the address. Check means the password must be hashed, which
    // runs on m_passwords.
    switch (m_access.Look(r.authorization, r.from, &password)) {
    case BasicAccess::Verdict::Allowed:
        return Route(r, out);
    case BasicAccess::Verdict::Refused:
        break;
    case BasicAccess::Verdict::TooSoon:
        return out->Send(Refusal(429, QStringLiteral("Слишком скоро после неверного пароля: повторите через секунду"), {{"Retry-After", "1"}}));
    case BasicAccess::Verdict::Busy:
        return out->Send(Refusal(503, QStringLiteral("Сервер занят проверкой паролей: повторите через секунду"), {{"Retry-After", "1"}}));
    case BasicAccess::Verdict::Check:
        // The password and the hash text are copied into the worker, so nothing shared is read off
        // the main thread.
        OnWorker(&m_passwords, this, [password, hash = m_access.PasswordHashText()] { return BasicAccess::Verify(password, hash); },
            [this, r, out](bool verified) {
                // The outcome is recorded before answering, so the next Look already takes it into
                // account.
                m_access.Record(r.authorization, r.from, verified);
                if (verified)
                    Route(r, out);
                else
                    out->Send(Refusal(401, QStringLiteral("Нужен вход: имя и пароль"),
                                      {{"WWW-Authenticate", "Basic realm=\"VgWeb_K57\", charset=\"UTF-8\""}}));
            });
        return;
    }
    // Refused falls through to here: 401 with the Basic challenge.
    out->Send(Refusal(401, QStringLiteral("Нужен вход: имя и пароль"), {{"WWW-Authenticate", "Basic realm=\"VgWeb_K57\", charset=\"UTF-8\""}}));
}

void WebServer::Route(const Request& request, const std::shared_ptr<ReplyChannel>& out)
{
    // Runs `work` on the page pool and sends its reply from the main thread.
    const auto later = [this, out](auto work) { OnWorker(&m_pages, this, std::move(work), [out](const WebReply& reply) { out->Send(reply); }); };
    const QStringList& p = request.path;

    // The address "/" splits into a single empty segment.
    if (p.size() == 1 && p[0].isEmpty()) {
        const QString search = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
        std::vector<std::pair<WebMeter, QString>> meters;
        // The catalog is read on the main thread; the worker gets only copies of the matching
        // meters and their table paths.
        for (const WebMeter& m : m_catalog.Meters())
            if (Matches(m, search))
                meters.emplace_back(m, m_catalog.TablePath(m.serial, ArchiveKind::Current));
        return later([meters, search] {
            std::vector<MeterListEntry> entries;
            for (const auto& [meter, path] : meters)
                entries.push_back(ListEntry(meter, path));
            return Body("text/html; charset=utf-8", MeterListHtml(entries, search));
        });
    }
    if (p.size() == 1 && p[0] == QLatin1String("status"))
        return later([home = m_home] { return StatusPageReply(home); });
    if (p.size() == 1 && p[0] == QLatin1String("metrics"))
        return later([home = m_home] { return MetricsReply(home); });
    if (p.size() == 2 && p[0] == QLatin1String("static")) {
        if (p[1] == QLatin1String("chart.js") && !m_chartJs.isEmpty())
            return out->Send(Body("text/javascript", m_chartJs));
        if (p[1] == QLatin1String("app.js"))
            return out->Send(Body("text/javascript", Resource(QStringLiteral(":/web/app.js"))));
        if (p[1] == QLatin1String("style.css"))
            return out->Send(Body("text/css", Resource(QStringLiteral(":/web/style.css"))));
        return out->Send(NotFound());
    }
    // Only /meter/<serial>[/<table>[/<what>]] remains; everything else is not found.
    if (p.size() < 2 || p.size() > 4 || p[0] != QLatin1String("meter"))
        return out->Send(NotFound());
    const auto meter = m_catalog.Find(p[1]);
    if (!meter)
        return out->Send(NotFound());
    const QString& serial = meter->serial;
    if (p.size() == 2) {
        const QByteArray to = "/meter/" + QUrl::toPercentEncoding(serial) + "/hourly";
        // A bare meter address redirects to that meter's hourly table.
        return out->Send(WebReply{302, "text/plain; charset=utf-8", to + '\n', {{"Location", to}}});
    }
    if (p.size() == 3 && p[2] == QLatin1String("state")) {
        // Rows of each table, for the pages' own refresh.
        QStringList paths;
        for (int k = 0; k < kArchiveKinds; ++k)
            paths << m_catalog.TablePath(serial, ArchiveKind(k));
        return later([paths] {
            QJsonObject counts;
            for (int k = 0; k < kArchiveKinds; ++k) {
                qint64 rows = 0;
                try {
                    // A missing table counts 0 rows, and an unreadable one counts -1.
                    if (QFileInfo::exists(DbfTable::ResolvePath(paths[k])))
                        rows = DbfTable(paths[k]).RecordCount();
                } catch (const DbfError&) {
                    rows = -1;
                }
                counts.insert(QString::fromLatin1(ArchiveFiles::Table(ArchiveKind(k)).name), rows);
            }
            return Body("application/json", QJsonDocument(counts).toJson(QJsonDocument::Compact));
        });
    }
    const auto kind = ArchiveFiles::KindNamed(p[2]);
    if (!kind)
        return out->Send(NotFound());
    TableRoute(request, *meter, *kind, p.size() == 4 ? p[3] : QString(), out);
}

void WebServer::TableRoute(const Request& request, const WebMeter& meter, ArchiveKind kind, const QString& what,
                           const std::shared_ptr<ReplyChannel>& out)
{
    const auto later = [this, out](auto work) { OnWorker(&m_pages, this, std::move(work), [out](const WebReply& reply) { out->Send(reply); }); };
    const bool chartKind = kind == ArchiveKind::Hourly || kind == ArchiveKind::Daily;
    const QStringList known{QString(), QStringLiteral("rows"), QStringLiteral("export.csv"), QStringLiteral("export.json"),
                            QStringLiteral("report.pdf"), QStringLiteral("chart"), QStringLiteral("chart.json")};
    // The chart routes exist only for the hourly and daily tables.
    if (!known.contains(what) || (what.startsWith(QLatin1String("chart")) && !chartKind))
        return out->Send(NotFound());
    const QUrlQuery& query = request.query;
    const WebPeriodResult period = ReadWebPeriod(query);
    // A refused period answers 400 on every table route, before any table is read.
    if (!period.period)
        return out->Send(Refusal(400, period.error));
    const QString path = m_catalog.TablePath(meter.serial, kind);
    const QString word = QString::fromLatin1(ArchiveFiles::Table(kind).name);
    const QString base = meter.serial + QLatin1Char('-') + word;

    if (what.isEmpty() || what == QLatin1String("rows")) {
        PageRequest r;
        r.kind = kind;
        r.period = *period.period;
        // ReadPaging fills r's page and size from the query.
        const QString error = ReadPaging(query, &r);
        if (!error.isEmpty())
            return out->Send(Refusal(400, error));
        const bool rowsOnly = !what.isEmpty();
        return later([meter, r, path, rowsOnly] {
            QElapsedTimer took;
            took.start();
            ArchivePageRows rows;
            QString problem;
            try {
                rows = ReadArchivePage(path, meter.settings, r);
            } catch (const DbfError& e) {
                // For /rows an unreadable table is answered 503. The full page is built instead,
                // with no rows and the problem shown.
                if (rowsOnly)
                    return Refusal(503, Shown(e.Message()));
                problem = Shown(e.Message());
            }
            return Timed(Body("text/html; charset=utf-8", TableHtml({meter, r.kind, r, rows, problem}, rowsOnly)), took);
        });
    }
    if (what == QLatin1String("chart"))
        return out->Send(Body("text/html; charset=utf-8", ChartHtml(meter, kind, *period.period)));
    if (what == QLatin1String("chart.json"))
        return later([meter, kind, p = *period.period, path] {
            try {
                return Body("application/json", ChartJson(path, kind, meter.settings, p));
            } catch (const DbfError& e) {
                return Refusal(503, Shown(e.Message()));
            }
        });
    if (what.startsWith(QLatin1String("export."))) {
        // Checked before the job starts. The count goes down in the job's destructor through the
        // callback given below.
        if (m_exports >= kExportsAtOnce)
            return out->Send(Refusal(503, QStringLiteral("Выгрузок сейчас слишком много: повторите позже"), {{"Retry-After", "10"}}));
        // If the client has already gone, no job is started and the count is not raised.
        if (out->Gone())
            return;
        const bool json = what.endsWith(QLatin1String(".json"));
        WebReply head{200, json ? "application/json" : "text/csv; charset=utf-8", {},
                      {{"Content-Disposition", Disposition(base + (json ? QStringLiteral(".json") : QStringLiteral(".csv")), false)}}};
        ++m_exports;
        new ExportJob(out, std::make_shared<ExportStream>(path, meter.serial, kind, *period.period, json ? ExportFormat::Json : ExportFormat::Csv),
                      std::move(head), &m_pages, m_gate.Limits().idleMs, [server = QPointer<WebServer>(this)] {
                          if (server)
                              --server->m_exports;
                      });
        return;
    }
    // report.pdf: the pages of VgView_K57 --report.
    ReportCommand command{m_home, word, meter.serial, {}, {}, {}};
    if (kind == ArchiveKind::Events) {
        QString error;
        command.from = ReadRecordNumber(query, "first", &error);
        // Either record number may be left out and is then passed empty.
        command.to = ReadRecordNumber(query, "last", &error);
        if (!error.isEmpty())
            return out->Send(Refusal(400, error));
    } else {
        // Both ends are required here, so the dereferences just below have values.
        const QString problem = PeriodProblem(period.period->from, period.period->to, true);
        if (!problem.isEmpty())
            return out->Send(Refusal(400, problem));
        command.from = ReportEntryText(*period.period->from);
        command.to = ReportEntryText(*period.period->to);
    }
    // At most 4 + 8 = 12 reports are taken at once, running or waiting. Any more are answered 503
    // with Retry-After.
    if (m_reportsTaken >= kReportThreads + kReportsWaiting)
        return out->Send(Refusal(503, QStringLiteral("Отчетов сейчас слишком много: повторите позже"), {{"Retry-After", "30"}}));
    ++m_reportsTaken;
    OnWorker(&m_reports, this, [command, base] {
        const ReportPdf report = BuildReportPdf(command);
        // A bad command answers 400, and any other failure 422, with folders removed from the
        // message.
        if (report.exit != kReportWritten)
            return Refusal(report.exit == kReportBadCommand ? 400 : 422, Shown(report.error));
        return WebReply{200, "application/pdf", report.pdf, {{"Content-Disposition", Disposition(base + QStringLiteral(".pdf"), true)}}};
    }, [this, out](const WebReply& reply) {
        // Lowered on the main thread together with the reply, so the count covers both running and
        // queued reports.
        --m_reportsTaken;
        out->Send(reply);
    });
}
