// Not a test: the meter page and the hourly chart of a fixture archive in
// headless Chromium, as PNG files for the README:
//   build/tests/web_screenshots DIR
#include "WebFolder.h"
#include "WebProgram.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool Shoot(const QString& url, const QString& png)
{
    QTemporaryDir profile;
    QProcess p;
    p.start(QStringLiteral("chromium"),
            {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile.path(), "--hide-scrollbars",
             "--virtual-time-budget=10000", "--screenshot=" + png, "--window-size=1280,900", url});
    return p.waitForFinished(120000) && QFileInfo(png).size() > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_screenshots DIR\n");
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    WebFolder folder;
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    if (!web.Serving()) {
        std::fprintf(stderr, "%s", qPrintable(web.Errors()));
        return 1;
    }
    const bool ok = Shoot(web.Base() + "meter/1049/hourly", out.filePath("web-meter.png")) &&
                    Shoot(web.Base() + "meter/1049/hourly/chart?from=2010-12-06T00:00", out.filePath("web-chart.png"));
    return ok ? 0 : 1;
}
