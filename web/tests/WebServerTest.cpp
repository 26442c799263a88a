// The web view as a browser and a billing system see it: VgWeb_K57 started on
// a fixture program folder, asked over HTTP; pages against the viewer's
// columns and texts, exports in the publishing schema, reports against
// VgView_K57 --report, and nothing in the folder written.
#include "WebFolder.h"
#include "WebProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Record numbers of the table rows of a page, in page order.
QList<int> RecordNumbers(const QString& html)
{
    QList<int> numbers;
    static const QRegularExpression rec(QStringLiteral("<tr data-rec=\"(\\d+)\">"));
    for (auto it = rec.globalMatch(html); it.hasNext();)
        numbers << it.next().captured(1).toInt();
    return numbers;
}

// Writes the PDF into a temporary folder and runs pdftotext on it, reading the text from standard
// output because of the "-" target; waits at most 60 s, and returns an empty string if the tool
// cannot start or prints nothing.
QString PdfText(const QByteArray& pdf)
{
    // The folder and the file in it are removed when this function returns, so the PDF exists only
    // while pdftotext reads it.
    QTemporaryDir dir;
    QFile f(dir.filePath("r.pdf"));
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    QProcess p;
    // -layout keeps each table row on one line, so a date and its time stay together for the line
    // match in ManyReportsAtOnce.
    p.start("pdftotext", {"-layout", f.fileName(), "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One fixture folder with the web program serving it; folder is declared before web so that it is
// built first and its Path() is ready when web's initializer runs. Port 0 lets the system choose a
// free port.
struct Served {
    WebFolder folder;
    WebProgram web{{"--home", folder.Path(), "--listen", "127.0.0.1:0"}};
    // Paths are written here with a leading slash, but elsewhere Base() is joined straight to
    // "meter/..." with none, so mid(1) drops that slash.
    HttpAnswer Ask(const QString& path) { return Get(web.Base() + path.mid(1)); }
};

}  // namespace

TEST(WebView, TablesPagedNewestFirstWithTheViewersColumns)
{
    Served s;
    ASSERT_TRUE(s.web.Serving()) << s.web.Errors().toStdString();
    // Taken before any request, so the comparison at the end covers every page, export and chart
    // asked in this test.
    const auto before = s.folder.Snapshot();

    const HttpAnswer list = s.Ask("/");
    ASSERT_EQ(list.status, 200);
    EXPECT_TRUE(list.Text().contains("/meter/1049/hourly"));
    EXPECT_TRUE(list.Text().contains("02.12.2010 18:04:00")) << "the last poll: the newest current reading";
    EXPECT_TRUE(list.Text().contains("<b>Т. датчика №1</b> 74.125")) << qPrintable(list.Text());
    // A query that matches no meter gives the empty-list text; COM1 still lists meter 1049.
    EXPECT_TRUE(s.Ask("/?q=2207").Text().contains("Нет приборов"));
    EXPECT_TRUE(s.Ask("/?q=COM1").Text().contains("/meter/1049/hourly"));

    // Worked example with 300 hourly rows, newest first: page 2 of size 25 starts at 300 - 25 =
    // 275, page 12 at 300 - 11 * 25 = 25, and page 13 lies past the end, so it is empty but still
    // answers 200. From 05:00 to 09:00 both ends count: 5 rows, 10 down to 6. From 13.12 gives
    // records 289 to 300, which is 12 rows, fewer than the size of 50.
    const struct {
        const char* path;
        QList<int> first3;  // record numbers of the first three rows
        int rows;
    } pages[] = {
        {"/meter/1049/hourly", {300, 299, 298}, 100},
        {"/meter/1049/hourly?size=25&page=2", {275, 274, 273}, 25},
        {"/meter/1049/hourly?size=25&page=12", {25, 24, 23}, 25},
        {"/meter/1049/hourly?size=25&page=13", {}, 0},
        {"/meter/1049/hourly?from=2010-12-01T05:00&to=2010-12-01T09:00", {10, 9, 8}, 5},
        {"/meter/1049/hourly?from=2010-12-13&size=50", {300, 299, 298}, 12},
        {"/meter/1049/daily?size=500", {30, 29, 28}, 30},
        {"/meter/1049/events", {3, 2, 1}, 3},
        {"/meter/1049/current?from=2010-12-02T18:02:00", {5, 4, 3}, 3},
    };
    for (const auto& p : pages) {
        const HttpAnswer a = s.Ask(QString::fromLatin1(p.path));
        ASSERT_EQ(a.status, 200) << p.path;
        const QList<int> recs = RecordNumbers(a.Text());
        EXPECT_EQ(recs.size(), p.rows) << p.path;
        // mid(0, 3) returns fewer items when a page has fewer rows, so the empty page compares
        // equal to {}.
        EXPECT_EQ(recs.mid(0, 3), p.first3) << p.path;
    }
    // A window whose from and to are the same hour gives a single row; it is used to check the
    // header cells and that time and date are separate cells.
    const QString hourly = s.Ask("/meter/1049/hourly?from=2010-12-01T05:00&to=2010-12-01T05:00").Text();
    EXPECT_TRUE(hourly.contains("<th>Время</th><th>Дата</th><th>Tпод.(С)</th>")) << qPrintable(hourly);
    EXPECT_TRUE(hourly.contains("<td>05:00:00</td><td>01.12.2010</td>"));
    EXPECT_TRUE(s.Ask("/meter/1049/events").Text().contains("<td>Старт(рестарт) системы</td>"));
    EXPECT_TRUE(list.Header("content-security-policy").contains("script-src 'self'"));

    // The billing exports: published row objects, and CSV rows of the period.
    const HttpAnswer json = s.Ask("/meter/1049/hourly/export.json?from=2010-12-01T05:00&to=2010-12-01T09:00");
    ASSERT_EQ(json.status, 200);
    const QJsonArray rows = QJsonDocument::fromJson(json.body).array();
    ASSERT_EQ(rows.size(), 5);
    const QJsonObject first = rows[0].toObject();
    EXPECT_EQ(first["serial"].toString(), "1049");
    EXPECT_EQ(first["kind"].toString(), "hourly");
    // Row 6 is 05:00, matching the pages above. The export starts at the oldest row of the period,
    // while the pages start at the newest.
    EXPECT_EQ(first["row"].toInt(), 6);
    EXPECT_TRUE(first["moment"].toString().startsWith("2010-12-01T05:00:00")) << first["moment"].toString().toStdString();
    EXPECT_EQ(first["TIME"].toInteger(), Moment(1, 12, 2010, 5));
    const QJsonObject event = QJsonDocument::fromJson(s.Ask("/meter/1049/events/export.json").body).array()[0].toObject();
    EXPECT_EQ(event["text"].toString(), "Старт(рестарт) системы");
    // to=2010-11-03 includes that whole day: one header line and three days, 01 to 03 November.
    // SkipEmptyParts drops the empty piece after a final newline.
    const QStringList csv = s.Ask("/meter/1049/daily/export.csv?to=2010-11-03").Text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 4);
    EXPECT_TRUE(csv[0].startsWith("TIME,T1,T2,MUV,EV,PFLASH")) << csv[0].toStdString();
    EXPECT_TRUE(csv[1].startsWith("2010-11-01T00:00:00")) << csv[1].toStdString();

    // The chart: the viewer's series and colours over the period.
    const QJsonObject chart = QJsonDocument::fromJson(s.Ask("/meter/1049/hourly/chart.json").body).object();
    // With no period the chart covers all 300 hourly rows, and its labels run oldest first.
    EXPECT_EQ(chart["labels"].toArray().size(), 300);
    EXPECT_EQ(chart["labels"].toArray()[0].toString(), "01.12.2010 00:00:00");
    const QJsonArray series = chart["series"].toArray();
    ASSERT_EQ(series.size(), 4);
    EXPECT_EQ(series[0].toObject()["colour"].toString(), "#ff0000");
    EXPECT_EQ(series[2].toObject()["title"].toString(), "Расход");
    // Temperatures share the left axis; flow and energy have their own, titled with the unit.
    const QStringList axes = {series[0].toObject()["axis"].toString(), series[1].toObject()["axis"].toString(),
                              series[2].toObject()["axis"].toString(), series[3].toObject()["axis"].toString()};
    EXPECT_EQ(axes, (QStringList{"t", "t", "flow", "energy"}));
    EXPECT_EQ(series[0].toObject()["axisTitle"].toString(), "Температура (°C)");
    EXPECT_EQ(series[2].toObject()["axisTitle"].toString(), "Масса (т)");
    EXPECT_EQ(series[3].toObject()["axisTitle"].toString(), "Теп.энер(ГДж)");
    // The daily chart from the 10th to the 12th counts both ends: 3 labels.
    EXPECT_EQ(QJsonDocument::fromJson(s.Ask("/meter/1049/daily/chart.json?from=2010-11-10&to=2010-11-12").body)
                  .object()["labels"].toArray().size(), 3);

    EXPECT_EQ(s.folder.Snapshot(), before) << "the program folder is only read";
}

// A report over HTTP has the pages VgView_K57 --report writes.
TEST(WebView, ReportsAreTheViewersPages)
{
    Served s;
    ASSERT_TRUE(s.web.Serving()) << s.web.Errors().toStdString();
    // Each URL is paired with the VgView_K57 arguments that should give the same report. Query
    // times become dd.MM.yyyy hh:mm:ss, a bare date becomes midnight, and the event report's first
    // and last record numbers are passed as --from and --to.
    const struct {
        const char* path;
        QStringList command;
    } cases[] = {
        {"/meter/1049/hourly/report.pdf?from=2010-12-01T01:00&to=2010-12-03T00:00",
         {"hourly", "--from", "01.12.2010 01:00:00", "--to", "03.12.2010 00:00:00"}},
        {"/meter/1049/daily/report.pdf?from=2010-11-01&to=2010-11-30", {"daily", "--from", "01.11.2010 00:00:00", "--to", "30.11.2010 00:00:00"}},
        {"/meter/1049/current/report.pdf?from=2010-12-02T00:00&to=2010-12-03T00:00",
         {"current", "--from", "02.12.2010 00:00:00", "--to", "03.12.2010 00:00:00"}},
        {"/meter/1049/events/report.pdf?first=2&last=3", {"events", "--from", "2", "--to", "3"}},
    };
    // Each case overwrites the same v.pdf in this folder.
    QTemporaryDir out;
    for (const auto& c : cases) {
        const HttpAnswer a = s.Ask(QString::fromLatin1(c.path));
        ASSERT_EQ(a.status, 200) << c.path << a.body.toStdString();
        EXPECT_EQ(a.type, "application/pdf");
        QProcess viewer;
        const QString pdf = out.filePath("v.pdf");
        viewer.start(VG_BIN_DIR "/VgView_K57", QStringList{"--home", s.folder.Path(), "--serial", "1049", "--pdf", pdf, "--report"} + c.command);
        ASSERT_TRUE(viewer.waitForFinished(120000));
        ASSERT_EQ(viewer.exitCode(), 0) << c.path;
        QFile f(pdf);
        f.open(QIODevice::ReadOnly);
        // The same text, up to the moment of printing in the footer.
        const QString today = QDate::currentDate().toString("dd.MM.yyyy");
        const auto withoutNow = [&](QString text) {
            QStringList lines = text.split('\n');
            lines.removeIf([&](const QString& l) { return l.contains(today); });
            return lines.join('\n');
        };
        const QString web = PdfText(a.body), local = PdfText(f.readAll());
        // Guards the comparison: if pdftotext gave nothing for both PDFs, the two texts would
        // still be equal.
        EXPECT_FALSE(web.trimmed().isEmpty());
        EXPECT_EQ(withoutNow(web), withoutNow(local)) << c.path;
    }
    // A report with from but no to, or with a first that is not a number, must be refused with
    // 400.
    EXPECT_EQ(s.Ask("/meter/1049/hourly/report.pdf?from=2010-12-01").status, 400);
    EXPECT_EQ(s.Ask("/meter/1049/events/report.pdf?first=x").status, 400);
}

// Reports asked at the same time each get their own rows.
TEST(WebView, ManyReportsAtOnce)
{
    Served s;
    ASSERT_TRUE(s.web.Serving()) << s.web.Errors().toStdString();
    QNetworkAccessManager manager;
    std::vector<QNetworkReply*> replies;
    constexpr int kReports = 8;
    // All eight requests are issued before the event loop runs, so the server has them in hand at
    // the same time.
    for (int i = 0; i < kReports; ++i) {
        // Day i + 1 of December, 01:00 to 03:00: three rows each.
        const QString day = QStringLiteral("2010-12-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        replies.push_back(manager.get(QNetworkRequest(QUrl(s.web.Base() + QStringLiteral("meter/1049/hourly/report.pdf?from=%1T01:00&to=%1T03:00").arg(day)))));
    }
    QEventLoop loop;
    int done = 0;
    for (QNetworkReply* r : replies)
        QObject::connect(r, &QNetworkReply::finished, &loop, [&] {
            if (++done == kReports)
                loop.quit();
        });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    loop.exec();
    for (int i = 0; i < kReports; ++i) {
        QNetworkReply* r = replies[size_t(i)];
        // Fails here if the timer ended the loop before this reply finished.
        ASSERT_TRUE(r->isFinished()) << i;
        EXPECT_EQ(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << i;
        const QString text = PdfText(r->readAll());
        const QString date = QStringLiteral("%1.12.2010").arg(i + 1, 2, 10, QLatin1Char('0'));
        // Counts the lines that start with this request's day and 01, 02 or 03 o'clock; (?m) makes
        // ^ match at each line, and escape keeps the dots literal. For i = 2 the date is
        // 03.12.2010, and exactly 3 lines means no rows of another request's day took the place of
        // its own.
        EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("(?m)^\\s*%1\\s+0[123]:00:00").arg(QRegularExpression::escape(date)))), 3)
            << i << qPrintable(text);
        r->deleteLater();
    }
}

// Every command line gets its work or a one-line message and the exit code --help lists.
TEST(WebCommandLine, AnswersEveryCommandLine)
{
    WebFolder folder;
    // exit -1 marks a command line that must start serving; such a case then asks for one page
    // instead of checking an exit code.
    const struct {
        QStringList args;
        int exit;  // -1: serves
        const char* said;
    } cases[] = {
        {{"--home=" + folder.Path(), "--listen=127.0.0.1:0"}, -1, "serving"},
        {{"--home", folder.Path(), "--listen", "[::1]:0"}, -1, "serving"},
        {{"--home"}, 1, "Missing value after '--home'"},
        {{"--bogus"}, 1, "Unknown option 'bogus'"},
        {{"--home", folder.Path(), "extra"}, 1, "unexpected argument \"extra\""},
        {{"--home", "/nonexistent/dir"}, 2, "no program folder"},
        {{"--home", "/proc"}, 2, "no program folder"},
        {{"--home", folder.Path(), "--listen", "127.0.0.1:99999999999"}, 2, "is not ADDRESS:PORT"},
        {{"--home", folder.Path(), "--listen", "nowhere"}, 2, "is not ADDRESS:PORT"},
        {{"--version"}, 0, ""},
        {{"--help"}, 0, ""},
    };
    for (const auto& c : cases) {
        WebProgram web(c.args);
        const std::string what = c.args.join(' ').toStdString();
        if (c.exit < 0) {
            EXPECT_TRUE(web.Serving()) << what << ": " << web.Errors().toStdString();
            EXPECT_EQ(Get(web.Base() + "meter/1049/daily").status, 200) << what;
            continue;
        }
        EXPECT_EQ(web.ExitCode(), c.exit) << what;
        EXPECT_TRUE(web.Errors().contains(QString::fromLatin1(c.said))) << what << ": " << web.Errors().toStdString();
    }
}

// systemctl stop sends SIGTERM: the program stops as it does by itself.
TEST(WebCommandLine, StopsCleanlyOnTermination)
{
    WebFolder folder;
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    ASSERT_EQ(Get(web.Base()).status, 200);
    // Terminate sends SIGTERM, and the program must still exit with 0.
    EXPECT_EQ(web.Terminate(), 0);
}
