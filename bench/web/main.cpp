// Web view figures over a ten-year hourly archive (87 600 rows), all on
// loopback with bounded counts:
// - a page of 100 rows: the server's own time (Server-Timing) and the whole
//   request, against the table engine reading those rows directly; the first
//   page against the last;
// - load: 50 connections asking pages, row counts and month reports while a
//   writer appends hourly rows: requests per second, p50/p99, errors, reports
//   turned away beyond the queue, and the
//   server's resident memory after 1 000 and after all requests;
// - a one-year hourly report over HTTP against VgView_K57 --report;
// - the chart of a month against the month's JSON export;
// - a logged-in user's requests while 40 addresses guess the password;
// and the three aims side by side at the end.
// Environment: WEB_REQUESTS (10000), WEB_SECONDS (180) bound the load.
#include "ArchiveExport.h"
#include "ArchiveTime.h"
#include "ChartJson.h"
#include "DbfTable.h"
#include "PasswordHash.h"
#include "ProcessMemory.h"
#include "TIniFile.h"
#include "ViewerHome.h"
#include "WebHtml.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The serial under which the fixture tables are made; the URLs below spell it out as "1049", so
// the two must change together.
const QString kSerial = QStringLiteral("1049");
// Ten years of hours, 10 × 8 760; it also fixes lastPage (876) and the newest 100 rows' first
// record, kRows - 99 = 87 501.
constexpr int kRows = 87600;

// Sorts a copy and takes the element at size / 2: for 30 samples that is index 15, the upper of
// the two middle values.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Takes the element at index p × n, cut to a whole number and held at most n - 1. For 300 samples,
// p = 0.99 gives index 297; p = 1 would give 300 and is held to 299.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// One reply as the client saw it: serverMs stays -1 when the reply carries no Server-Timing
// duration, while ms is the whole request timed on this side.
struct Answer {
    int status = 0;
    QByteArray body;
    double serverMs = -1;  // from Server-Timing
    double ms = 0;
};

// Makes a GET synchronous by spinning a local event loop until the reply finishes; the
// Authorization header is set only when one is given.
Answer Fetch(QNetworkAccessManager& manager, const QString& url, const QByteArray& authorization = {})
{
    QElapsedTimer t;
    t.start();
    QNetworkRequest request{QUrl(url)};
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // While this loop runs, other queued work in the process runs too, such as the load test's
    // handlers and the password-guessing sockets of the last section.
    loop.exec();
    Answer a;
    // The time is taken when the reply finishes, before the body is read, so copying the body out
    // is not counted.
    a.ms = double(t.nsecsElapsed()) / 1e6;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    // Compiled once and reused. It takes the first dur= value in the header, so "total;dur=1.234"
    // gives 1.234 ms.
    static const QRegularExpression dur(QStringLiteral("dur=([0-9.]+)"));
    const auto m = dur.match(QString::fromLatin1(reply->rawHeader("Server-Timing")));
    if (m.hasMatch())
        a.serverMs = m.captured(1).toDouble();
    reply->deleteLater();
    return a;
}

// The table engine opening the table and reading rows [first, first + 100)
// as values, every column.
double DirectMs(const QString& path, int first)
{
    // The table is opened on every call, so the cost of opening it is counted, as it is for a
    // request.
    QElapsedTimer t;
    t.start();
    DbfTable table(path);
    double sum = 0;
    const int columns = int(table.Fields().size());
    // Record numbers start at 1 here: first = 87 501 reads the newest 100 rows, and first = 1
    // reads the oldest.
    table.Go(uint32_t(first));
    // Stops after 100 rows or at the end of the table. Numeric fields add their value, and other
    // fields add their text length.
    for (int i = 0; i < 100 && !table.Eof(); ++i, table.Next())
        for (int c = 0; c < columns; ++c)
            sum += table.Fields()[size_t(c)].IsNumeric() ? table.AsDouble(c) : double(table.AsString(c).size());
    // The sum only tells a real read from an empty one, which returns -1.
    return sum != 0 ? double(t.nsecsElapsed()) / 1e6 : -1;
}

// The server's two steps in this process: the page's rows as the grid's
// texts, and the HTML around them.
std::pair<double, double> StepsMs(const QString& path, int page)
{
    // Only the page number is set; the page size is whatever PageRequest holds by default.
    PageRequest r;
    r.page = page;
    QElapsedTimer t;
    t.start();
    // The first step reads the rows into the grid's texts with default device settings; the timer
    // then restarts for the HTML.
    const ArchivePageRows rows = ReadArchivePage(path, SDeviceSettings{}, r);
    const double read = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    WebMeter meter;
    meter.serial = kSerial;
    const QByteArray html = TableHtml({meter, ArchiveKind::Hourly, r, rows, {}});
    // The HTML time is -1 when no HTML came out.
    return {read, html.isEmpty() ? -1 : double(t.nsecsElapsed()) / 1e6};
}

// VgWeb_K57 on the folder, on a free loopback port: its address, or empty.
QString StartWeb(QProcess& web, const QString& bin, const QString& home)
{
    // The server's announcement is read from standard error.
    web.setReadChannel(QProcess::StandardError);
    // Port 0 lets the system pick a free port, so the real address must be read back from the
    // server's output.
    web.start(bin + QStringLiteral("VgWeb_K57"), {QStringLiteral("--home"), home, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    static const QRegularExpression on(QStringLiteral(" on (http://\\S+/)"));
    QString said;
    // Up to 100 waits of 100 ms, about ten seconds. The text is gathered across reads because the
    // announcing line may arrive in pieces.
    for (int i = 0; i < 100; ++i) {
        web.waitForReadyRead(100);
        said += QString::fromUtf8(web.readAllStandardError());
        const auto m = on.match(said);
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

}  // namespace

// Runs its sections in order on one fixture home. The login settings are written only after the
// first server is up, and both servers are stopped at the end.
int main(int argc, char** argv)
{
    // Runs headless unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The server and viewer binaries are looked for in ../bin, beside this program's folder.
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/");
    ViewerHome home;
    home.AddMeter(kSerial);
    home.CreateTables(kSerial);
    const uint32_t first = *Oldk57::EncodeTime({0, 0, 1, 1, 1, 2001});
    // Rows are 3 600 apart, one an hour, starting at first.
    home.AppendSeries(kSerial, "H.dbf", kRows, first, 3600);
    home.AppendCurrent(kSerial, 10);
    const QString hourly = home.Table(kSerial, "H.dbf");

    QProcess web;
    const QString base = StartWeb(web, bin, home.Path());
    // Without an address nothing can be measured, so the run ends with exit code 1.
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench_web: VgWeb_K57 did not start\n");
        return 1;
    }
    QNetworkAccessManager manager;

    // 1. A page of 100 rows: first (newest) and last (oldest).
    const int lastPage = kRows / 100;
    std::vector<double> serverFirst, serverLast, wholeFirst, wholeLast, directFirst, directLast;
    for (int run = 0; run < 30; ++run) {
        // Each page's engine read right after its request, as the server reads
        // it after a wait: read second in a row the engine finds the table's
        // header and its own code warm, and would seem twice as fast.
        const Answer f = Fetch(manager, base + QStringLiteral("meter/1049/hourly?size=100&page=1"));
        directFirst.push_back(DirectMs(hourly, kRows - 99));
        const Answer l = Fetch(manager, base + QStringLiteral("meter/1049/hourly?size=100&page=%1").arg(lastPage));
        directLast.push_back(DirectMs(hourly, 1));
        // Each answer must be 200 and hold exactly 100 rows, counted by their "<tr data-rec="
        // marker; anything else ends the run.
        if (f.status != 200 || l.status != 200 || f.body.count("<tr data-rec=") != 100 || l.body.count("<tr data-rec=") != 100) {
            std::fprintf(stderr, "bench_web: page answer %d/%d\n", f.status, l.status);
            return 1;
        }
        // A reply without Server-Timing puts -1 into these samples.
        serverFirst.push_back(f.serverMs);
        serverLast.push_back(l.serverMs);
        wholeFirst.push_back(f.ms);
        wholeLast.push_back(l.ms);
    }
    std::printf("page of 100 rows of %d (medians of 30): server %.3f ms first, %.3f ms last; whole request %.3f / %.3f ms;"
                " table engine directly %.3f / %.3f ms\n",
                kRows, Median(serverFirst), Median(serverLast), Median(wholeFirst), Median(wholeLast), Median(directFirst),
                Median(directLast));
    // Splits the server's work in this process, so its reported time can be set against the read
    // alone and the HTML alone.
    std::vector<double> readFirst, readLast, htmlFirst, htmlLast;
    for (int run = 0; run < 30; ++run) {
        const auto [r1, h1] = StepsMs(hourly, 1);
        const auto [r2, h2] = StepsMs(hourly, lastPage);
        readFirst.push_back(r1);
        htmlFirst.push_back(h1);
        readLast.push_back(r2);
        htmlLast.push_back(h2);
    }
    std::printf("  in process: rows as the grid's texts %.3f / %.3f ms, HTML %.3f / %.3f ms (first / last page)\n", Median(readFirst),
                Median(readLast), Median(htmlFirst), Median(htmlLast));
    std::printf("  server / engine: first page %.2f, last page %.2f (aim <= 2); server / the grid's texts alone: %.2f, %.2f;"
                " last / first page: server %.2f, whole %.2f (aim ~1)\n",
                Median(serverFirst) / Median(directFirst), Median(serverLast) / Median(directLast),
                Median(serverFirst) / Median(readFirst), Median(serverLast) / Median(readLast), Median(serverLast) / Median(serverFirst),
                Median(wholeLast) / Median(wholeFirst));

    // 1b. The chart of a month against the month's rows as the JSON export.
    const QString month = QStringLiteral("?from=2005-03-01T00:00&to=2005-03-31T23:00");
    std::vector<double> chartMs, exportMs;
    for (int run = 0; run < 20; ++run) {
        const Answer c = Fetch(manager, base + QStringLiteral("meter/1049/hourly/chart.json") + month);
        const Answer e = Fetch(manager, base + QStringLiteral("meter/1049/hourly/export.json") + month);
        // The chart must contain the month's last hour, so the period runs through 31 March 23:00:
        // 31 × 24 = 744 rows.
        if (c.status != 200 || e.status != 200 || !c.body.contains("\"31.03.2005 23:00:00\"")) {
            std::fprintf(stderr, "bench_web: chart/export answer %d/%d\n", c.status, e.status);
            return 1;
        }
        chartMs.push_back(c.ms);
        exportMs.push_back(e.ms);
    }
    std::vector<double> chartIn, exportIn;
    // The same query, without its leading "?", is parsed here so the in-process period matches the
    // one sent over HTTP.
    const WebPeriod monthPeriod = *ReadWebPeriod(QUrlQuery(month.mid(1))).period;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer t;
        t.start();
        // Size is taken only so that an empty result can be marked -1.
        const qsizetype c = ChartJson(hourly, ArchiveKind::Hourly, SDeviceSettings{}, monthPeriod).size();
        chartIn.push_back(c > 0 ? double(t.nsecsElapsed()) / 1e6 : -1);
        t.restart();
        const qsizetype e = ExportRows(hourly, kSerial, ArchiveKind::Hourly, monthPeriod, ExportFormat::Json).size();
        exportIn.push_back(e > 0 ? double(t.nsecsElapsed()) / 1e6 : -1);
    }
    std::printf("  in process: chart %.3f ms, export %.3f ms: ratio %.2f\n", Median(chartIn), Median(exportIn),
                Median(chartIn) / Median(exportIn));
    // Kept for the summary line at the end.
    const double chartRatio = Median(chartMs) / Median(exportMs);
    std::printf("a month of hours (744 of %d rows, medians of 20): chart.json %.3f ms, export.json %.3f ms: ratio %.2f (aim <= 3)\n", kRows,
                Median(chartMs), Median(exportMs), chartRatio);

    // 2. Load: 50 connections (a manager each keeps one connection) while rows are appended.
    const int total = qEnvironmentVariableIntValue("WEB_REQUESTS") > 0 ? qEnvironmentVariableIntValue("WEB_REQUESTS") : 10000;
    const int seconds = qEnvironmentVariableIntValue("WEB_SECONDS") > 0 ? qEnvironmentVariableIntValue("WEB_SECONDS") : 180;
    constexpr int kConnections = 50;
    std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
    std::vector<double> latencies, pageLatencies, reportLatencies;
    int sent = 0, finished = 0, errors = 0, turnedAway = 0, pdfs = 0;
    long rssAt1000 = -1;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    // Each finished reply sends the next request on the same manager, so up to 50 stay in flight.
    // No new request is sent once the total is reached or the time is up.
    std::function<void(QNetworkAccessManager*)> ask = [&](QNetworkAccessManager* m) {
        if (sent >= total || clock.elapsed() > seconds * 1000)
            return;
        ++sent;
        // A value from 0 to 99: 0–1 (2 %) asks for a month's PDF, 2–9 (8 %) the state, and 10–99
        // (90 %) a random page from 1 to 876.
        const quint32 dice = QRandomGenerator::global()->bounded(100u);
        QString path;
        const bool report = dice < 2;
        if (report) {
            // A month's hourly report.
            const int year = 2001 + int(QRandomGenerator::global()->bounded(9u));
            path = QStringLiteral("meter/1049/hourly/report.pdf?from=%1-03-01T01:00&to=%1-04-01T00:00").arg(year);
            ++pdfs;
        } else if (dice < 10) {
            path = QStringLiteral("meter/1049/state");
        } else {
            path = QStringLiteral("meter/1049/hourly?size=100&page=%1").arg(1 + QRandomGenerator::global()->bounded(lastPage));
        }
        // One timer per request on the heap; it is deleted in the finished handler.
        auto* t = new QElapsedTimer;
        t->start();
        QNetworkReply* reply = m->get(QNetworkRequest(QUrl(base + path)));
        // The reply is the context object, so the handler goes away with the reply. The references
        // to main's locals stay valid because loop.exec() runs inside main.
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, t, m, report] {
            const double ms = double(t->nsecsElapsed()) / 1e6;
            latencies.push_back(ms);
            (report ? reportLatencies : pageLatencies).push_back(ms);
            delete t;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A 503 with Retry-After counts as turned away, not as an error. Any other non-200, or
            // a 200 with an empty body, counts as an error; the short-circuit reads the body only
            // when the status is 200.
            if (status == 503 && !reply->rawHeader("Retry-After").isEmpty())
                ++turnedAway;  // beyond the reports' queue: to come back later
            else if (status != 200 || reply->readAll().isEmpty())
                ++errors;
            reply->deleteLater();
            // Memory is sampled once, at the 1 000th finished reply. If fewer finish it stays -1,
            // and the ratio printed later turns negative.
            if (++finished == 1000)
                rssAt1000 = ResidentKiB(web.processId());
            // The loop quits on the reply that brings finished level with sent once no more will
            // be sent. Other replies call ask, which then returns without sending, and their
            // manager goes idle.
            if (finished == sent && (sent >= total || clock.elapsed() > seconds * 1000))
                loop.quit();
            else
                ask(m);
        });
    };
    // The writer: an hourly row every 100 ms, as a poll appends.
    uint32_t next = first + uint32_t(kRows) * 3600;
    // Each tick reopens the table in append mode and commits one row, timed one hour after the
    // previous one, so rows keep following the fixture's last hour.
    int appended = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        DbfTable t(hourly, DbfTable::Mode::Append);
        t.BeginBatch();
        t.Append();
        t.SetInteger(QStringLiteral("TIME"), next);
        t.SetDouble(QStringLiteral("T1"), 70);
        t.SetDouble(QStringLiteral("T2"), 45);
        t.Post();
        t.CommitBatch();
        next += 3600;
        ++appended;
    });
    // One row every 100 ms; the timer fires only while the event loop below runs.
    writer.start(100);
    // The first request on each manager starts its chain.
    for (int c = 0; c < kConnections; ++c) {
        clients.push_back(std::make_unique<QNetworkAccessManager>());
        ask(clients.back().get());
    }
    loop.exec();
    writer.stop();
    // The time includes draining the last replies.
    const double elapsed = double(clock.elapsed()) / 1000;
    std::printf("load: %d connections, %d requests (%d month reports) in %.1f s while %d rows were appended: %.0f requests/s,"
                " p50 %.1f ms, p99 %.1f ms, %d errors, %d turned away (503, Retry-After)\n",
                kConnections, finished, pdfs, elapsed, appended, finished / elapsed, Percentile(latencies, 0.5),
                Percentile(latencies, 0.99), errors, turnedAway);
    std::printf("  pages and row counts p50 %.1f ms, p99 %.1f ms; month reports p50 %.0f ms, p99 %.0f ms\n",
                Percentile(pageLatencies, 0.5), Percentile(pageLatencies, 0.99), Percentile(reportLatencies, 0.5),
                Percentile(reportLatencies, 0.99));
    const long rssEnd = ResidentKiB(web.processId());
    std::printf("  server resident memory: %ld KiB after 1 000 requests, %ld KiB after %d (ratio %.2f)\n", rssAt1000, rssEnd,
                finished, double(rssEnd) / double(rssAt1000));
    // Only the shared manager is left for the sections that follow.
    clients.clear();

    // 3. A one-year hourly report: over HTTP against the command line writing the file.
    QTemporaryDir out;
    std::vector<double> http, cli;
    for (int run = 0; run < 3; ++run) {
        // The whole of 2005; the viewer below gets the same bounds in its dd.MM.yyyy hh:mm:ss
        // form.
        const Answer a = Fetch(manager, base + QStringLiteral("meter/1049/hourly/report.pdf?from=2005-01-01T01:00&to=2006-01-01T00:00"));
        if (a.status != 200) {
            std::fprintf(stderr, "bench_web: report answer %d %s\n", a.status, a.body.constData());
            return 1;
        }
        http.push_back(a.ms);
        QElapsedTimer t;
        t.start();
        QProcess viewer;
        viewer.start(bin + QStringLiteral("VgView_K57"),
                     {QStringLiteral("--home"), home.Path(), QStringLiteral("--report"), QStringLiteral("hourly"), QStringLiteral("--serial"),
                      kSerial, QStringLiteral("--from"), QStringLiteral("01.01.2005 01:00:00"), QStringLiteral("--to"),
                      QStringLiteral("01.01.2006 00:00:00"), QStringLiteral("--pdf"), out.filePath(QStringLiteral("y.pdf"))});
        // Waits with no timeout; the viewer's exit code is not checked, only its time.
        viewer.waitForFinished(-1);
        cli.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("one-year hourly report (medians of 3): HTTP %.0f ms, VgView_K57 --report %.0f ms: ratio %.2f (aim <= 1.2)\n",
                Median(http), Median(cli), Median(http) / Median(cli));

    // 4. A logged-in user's pages while 40 addresses guess the password, on a
    // second server with a login (the first keeps its settings as started).
    TIniFile ini(home.File(QStringLiteral("VgNetk57.ini")));
    ini.WriteString(QStringLiteral("Web"), QStringLiteral("User"), QStringLiteral("clerk"));
    ini.WriteString(QStringLiteral("Web"), QStringLiteral("PasswordHash"), PasswordHash::Make("s3cret"));
    QProcess guarded;
    const QString guardedBase = StartWeb(guarded, bin, home.Path());
    if (guardedBase.isEmpty()) {
        std::fprintf(stderr, "bench_web: VgWeb_K57 with a login did not start\n");
        return 1;
    }
    // Basic credentials for the configured user and password.
    const QByteArray login = "Basic " + QByteArray("clerk:s3cret").toBase64();
    const QString userPage = guardedBase + QStringLiteral("meter/1049/hourly?size=100&page=3");
    // A failed request is recorded as 1e9 ms, so any failure lands at the top of the percentiles.
    const auto userP = [&](int requests) {
        std::vector<double> ms;
        for (int i = 0; i < requests; ++i) {
            const Answer a = Fetch(manager, userPage, login);
            ms.push_back(a.status == 200 ? a.ms : 1e9);
        }
        return ms;
    };
    // The first login check is left out of the timings.
    userP(1);  // the login checked once
    const std::vector<double> calm = userP(200);
    constexpr int kAttackers = 40;
    const quint16 guardedPort = quint16(QUrl(guardedBase).port());
    // A raw request with a wrong password and Connection: close, so the server closes after
    // answering and the socket's disconnect starts the next guess.
    const QByteArray guessHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic " +
                                 QByteArray("clerk:guess").toBase64() + "\r\n\r\n";
    bool attacking = true;
    int guesses = 0;
    std::function<void(int)> guess = [&](int i) {
        if (!attacking)
            return;
        auto* s = new QTcpSocket;
        s->bind(QHostAddress(QStringLiteral("127.0.3.%1").arg(i + 1)));
        QObject::connect(s, &QTcpSocket::connected, s, [s, &guessHead] { s->write(guessHead); });
        QObject::connect(s, &QIODevice::readyRead, s, [s] { s->readAll(); });
        QObject::connect(s, &QAbstractSocket::stateChanged, s, [&, s, i](QAbstractSocket::SocketState state) {
            if (state != QAbstractSocket::UnconnectedState)
                return;
            ++guesses;
            s->deleteLater();
            QTimer::singleShot(0, [&, i] { guess(i); });
        });
        s->connectToHost(QHostAddress::LocalHost, guardedPort);
    };
    for (int i = 0; i < kAttackers; ++i)
        guess(i);
    QElapsedTimer attack;
    attack.start();
    // The guesses advance only while an event loop spins, which here means inside each Fetch of
    // these 300 requests.
    const std::vector<double> attacked = userP(300);
    // No new guesses start after this, but sockets already open still finish.
    attacking = false;
    const double attackSeconds = double(attack.elapsed()) / 1000;
    const double userP99 = Percentile(attacked, 0.99);
    std::printf("a logged-in user's page during a password attack from %d addresses (%d guesses in %.1f s): p50 %.1f ms, p99 %.1f ms;"
                " without the attack p50 %.1f ms, p99 %.1f ms (aim: p99 < 50 ms)\n",
                kAttackers, guesses, attackSeconds, Percentile(attacked, 0.5), userP99, Percentile(calm, 0.5), Percentile(calm, 0.99));
    // Half a second of event processing lets the remaining guess sockets close and be deleted.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::printf("side by side: page / engine %.2f, %.2f (first, last page; aim <= 3) | month's chart / month's JSON export %.2f (aim <= 3)"
                " | logged-in p99 under a password attack %.1f ms (aim < 50)\n",
                Median(serverFirst) / Median(directFirst), Median(serverLast) / Median(directLast), chartRatio, userP99);
    // Both servers are asked to stop, with up to five seconds each to exit.
    guarded.terminate();
    guarded.waitForFinished(5000);
    web.terminate();
    web.waitForFinished(5000);
    return 0;
}
