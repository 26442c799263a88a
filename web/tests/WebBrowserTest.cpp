// A meter page and its chart in a real browser: headless Chromium loads the
// pages from VgWeb_K57 and the test reads the DOM it built; and the newest
// page taking in appended rows, driven through Chromium's DevTools protocol.
#include "WebFolder.h"
#include "WebProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

namespace {

// The first of the two usual executable names found on PATH. Empty when neither is found, which
// makes the browser tests skip.
QString Chromium()
{
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Flags shared by both ways of running Chromium; each run adds its own profile directory.
const QStringList kHeadless{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync"};

// The DOM after the page's scripts ran.
QString DumpDom(const QString& browser, const QString& url)
{
    QTemporaryDir profile;
    QProcess p;
    // --dump-dom prints the serialized DOM to stdout once the virtual time budget has run out,
    // that is, after the page's scripts.
    p.start(browser, kHeadless + QStringList{"--user-data-dir=" + profile.path(), "--virtual-time-budget=10000", "--dump-dom", url});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Chromium with its DevTools protocol, one page, and expressions evaluated in it.
class DevToolsPage {
public:
    explicit DevToolsPage(const QString& browser)
    {
        // Reading stderr, where Chromium announces the DevTools address, so waitForReadyRead wakes
        // on that output.
        m_browser.setReadChannel(QProcess::StandardError);
        // Port 0 lets Chromium choose a free debugging port, which it reports on stderr.
        m_browser.start(browser, kHeadless + QStringList{"--user-data-dir=" + m_profile.path(), "--remote-debugging-port=0",
                                                        "--window-size=1280,800", "about:blank"});
        static const QRegularExpression listening(QStringLiteral("ws://127\\.0\\.0\\.1:(\\d+)/"));
        QString said;
        for (int i = 0; i < 300 && m_port == 0 && m_browser.state() != QProcess::NotRunning; ++i) {
            m_browser.waitForReadyRead(100);
            said += QString::fromUtf8(m_browser.readAllStandardError());
            const auto m = listening.match(said);
            if (m.hasMatch())
                m_port = m.captured(1).toInt();
        }
        // Without a port the socket is never opened, so Ready() reports false and the test stops
        // there.
        if (m_port == 0)
            return;
        // /json/list lists the open targets. The socket connects to the first one of type page,
        // the about:blank tab, waiting until it connects or 10 s pass.
        for (const QJsonValue& target : QJsonDocument::fromJson(Get(QStringLiteral("http://127.0.0.1:%1/json/list").arg(m_port)).body).array())
            if (target[QStringLiteral("type")].toString() == QLatin1String("page")) {
                QEventLoop loop;
                QObject::connect(&m_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
                QTimer::singleShot(10000, &loop, &QEventLoop::quit);
                m_socket.open(QUrl(target[QStringLiteral("webSocketDebuggerUrl")].toString()));
                loop.exec();
                break;
            }
        // Only replies carrying an id are kept, keyed by that id. Protocol events, which have no
        // id, are dropped.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("id")))
                m_answers.insert(message[QStringLiteral("id")].toInt(), message);
        });
    }
    // The socket is closed before the browser is terminated, so the connection does not break from
    // the far end first.
    ~DevToolsPage()
    {
        m_socket.close();
        m_browser.terminate();
        m_browser.waitForFinished(5000);
    }
    bool Ready() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    // Ids increase from 1, so each reply is matched to its own call. qWait runs the event loop,
    // which lets the message handler store the reply. After 300 waits of 50 ms, about 15 s, an
    // empty object is returned.
    QJsonObject Call(const QString& method, const QJsonObject& params)
    {
        const int id = ++m_lastId;
        m_socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
        for (int i = 0; i < 300 && !m_answers.contains(id); ++i)
            QTest::qWait(50);
        return m_answers.take(id);
    }
    // Returns once navigation is acknowledged, not when the page has loaded; WaitFor covers the
    // loading.
    void Navigate(const QString& url) { Call(QStringLiteral("Page.navigate"), {{"url", url}}); }
    // The value of a JavaScript expression in the page (null when it failed).
    QJsonValue Evaluate(const QString& expression)
    {
        const QJsonObject answer = Call(QStringLiteral("Runtime.evaluate"), {{"expression", expression}, {"returnByValue", true}});
        // The reply's `result.result.value` path; returnByValue makes the value plain JSON rather
        // than an object handle.
        return answer.value("result").toObject().value("result").toObject().value("value");
    }
    // Waits up to `seconds` for the expression to give `value`.
    bool WaitFor(const QString& expression, const QJsonValue& value, int seconds = 20)
    {
        // Ten tries per second: the default 20 s gives 200 tries, each taking its evaluation time
        // plus 100 ms.
        for (int i = 0; i < seconds * 10; ++i) {
            if (Evaluate(expression) == value)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private:
    // Declared first so it is destroyed last, after the browser process that uses this profile.
    QTemporaryDir m_profile;
    QProcess m_browser;
    int m_port = 0;
    QWebSocket m_socket;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_answers;
};

}  // namespace

// Chromium and the web view serving a fixture program folder; skipped where
// Chromium is not installed.
class WebBrowser : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping comes before the serving check, so a missing Chromium reports a skip, not a
        // failure.
        browser = Chromium();
        if (browser.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    }

    QString browser;
    WebFolder folder;
    // Members are built in order, so `folder` already exists when its path is handed to the web
    // view here.
    WebProgram web{{"--home", folder.Path(), "--listen", "127.0.0.1:0"}};
};

TEST_F(WebBrowser, MeterPageShowsRowsAndChart)
{

    const QString page = DumpDom(browser, web.Base() + "meter/1049/hourly");
    // Record 300 is the newest of 300 hourly rows from 01.12.2010 00:00: 299 hours later is
    // 13.12.2010 11:00. It heads a first page of 100 rows.
    EXPECT_TRUE(page.contains("<tr data-rec=\"300\"><td>11:00:00</td><td>13.12.2010</td>")) << qPrintable(page.left(3000));
    EXPECT_EQ(page.count("<tr data-rec="), 100);

    const QString chart = DumpDom(browser, web.Base() + "meter/1049/daily/chart");
    // 30 points, one for each daily row of the fixture.
    EXPECT_TRUE(chart.contains("data-points=\"30\"")) << "chart.js drew the 30 days: " << qPrintable(chart.left(3000));
    EXPECT_FALSE(chart.contains("class=\"problem\">"));
}

// The newest page takes in the rows appended while it is open; a person who
// scrolled the table keeps their rows and gets a note instead.
TEST_F(WebBrowser, NewestPageTakesInAppendedRows)
{
    DevToolsPage page(browser);
    ASSERT_TRUE(page.Ready());
    const QString firstRow = QStringLiteral("Number(document.querySelector('#rows tbody tr').dataset.rec)");
    const QString note = QStringLiteral("document.getElementById('fresh').hidden ? '' : document.querySelector('#fresh span').textContent");

    page.Navigate(web.Base() + "meter/1049/hourly?size=100");
    // Record 300 on top confirms the newest page loaded before anything is appended.
    ASSERT_TRUE(page.WaitFor(firstRow, 300));
    // Two rows after the last hour, 12:00 and 13:00, become records 301 and 302.
    folder.home.AppendArchive(QStringLiteral("1049"), "H.dbf", {{Moment(13, 12, 2010, 12), 70, 45, 1, 0.5}, {Moment(13, 12, 2010, 13), 70, 45, 1, 0.5}});
    EXPECT_TRUE(page.WaitFor(firstRow, 302)) << "the rows come in by themselves";
    EXPECT_EQ(page.Evaluate(note), QJsonValue(""));
    EXPECT_EQ(page.Evaluate("document.querySelectorAll('#rows tbody tr').length"), 100);
    // 302 matching rows at 100 rows a page make 4 pages.
    EXPECT_EQ(page.Evaluate("document.getElementById('matching').textContent + ' ' + document.getElementById('pages').textContent"),
              QJsonValue("302 4"))
        << "the pager counts the rows that came in";

    // Scrolled down the grid: the rows stay, the note counts the new ones.
    page.Evaluate("document.querySelector('.grid').scrollTop = 400; document.querySelector('.grid').scrollTop");
    // Three more rows arrive while the grid is scrolled: the table keeps record 302 on top, and
    // the note counts 3.
    folder.home.AppendArchive(QStringLiteral("1049"), "H.dbf", {{Moment(13, 12, 2010, 14), 70, 45, 1, 0.5}, {Moment(13, 12, 2010, 15), 70, 45, 1, 0.5},
                                                         {Moment(13, 12, 2010, 16), 70, 45, 1, 0.5}});
    EXPECT_TRUE(page.WaitFor(note, "3"));
    EXPECT_EQ(page.Evaluate(firstRow), 302) << "a table being scrolled is not reloaded";
    EXPECT_GT(page.Evaluate("document.querySelector('.grid').scrollTop").toDouble(), 0);
}
