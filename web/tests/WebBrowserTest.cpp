// A meter page and its chart in a real browser: headless Chromium loads the
// pages from VgWeb_K57 and the test reads the DOM it built.
#include "WebFolder.h"
#include "WebProgram.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Chromium()
{
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// The DOM after the page's scripts ran.
QString DumpDom(const QString& browser, const QString& url)
{
    QTemporaryDir profile;
    QProcess p;
    p.start(browser, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                      "--disable-background-networking", "--disable-component-update", "--disable-sync",
                      "--user-data-dir=" + profile.path(), "--virtual-time-budget=10000", "--dump-dom", url});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(WebBrowser, MeterPageShowsRowsAndChart)
{
    const QString browser = Chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    WebFolder folder;
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();

    const QString page = DumpDom(browser, web.Base() + "meter/1049/hourly");
    EXPECT_TRUE(page.contains("<tr data-rec=\"300\"><td>11:00:00</td><td>13.12.2010</td>")) << qPrintable(page.left(3000));
    EXPECT_EQ(page.count("<tr data-rec="), 100);

    const QString chart = DumpDom(browser, web.Base() + "meter/1049/daily/chart");
    EXPECT_TRUE(chart.contains("data-points=\"30\"")) << "chart.js drew the 30 days: " << qPrintable(chart.left(3000));
    EXPECT_FALSE(chart.contains("class=\"problem\">"));
}
