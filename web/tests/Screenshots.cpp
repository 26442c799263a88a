// Not a test: the meter page and the hourly chart of a fixture archive in
// headless Chromium, as PNG files for the README, and with --all the pages
// as a Russian and an English browser show them on a 1366 px laptop and a
// 400 px phone (web-PAGE-LANGUAGE-WIDTH.png), to be looked at:
//   build/tests/web_screenshots [--all] DIR
#include "WebFolder.h"
#include "WebProgram.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Each shot gets a fresh temporary profile, so cookies and caches from one page do not carry over.
// The virtual time budget lets page scripts run for up to 10 s of virtual time before the capture.
// Success means Chromium ended within two minutes and left a non-empty PNG.
bool Shoot(const QString& url, const QString& png, const QString& language = QStringLiteral("ru-RU"), int width = 1280,
           int height = 900)
{
    QTemporaryDir profile;
    QProcess p;
    p.start(QStringLiteral("chromium"),
            {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile.path(), "--hide-scrollbars",
             "--virtual-time-budget=10000", "--lang=" + language, "--accept-lang=" + language, "--screenshot=" + png,
             QStringLiteral("--window-size=%1,%2").arg(QString::number(width), QString::number(height)), url});
    return p.waitForFinished(120000) && QFileInfo(png).size() > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Two arguments take the two README shots. Three, with --all first, also take the full set.
    // DIR is the last argument either way.
    const bool all = argc == 3 && qstrcmp(argv[1], "--all") == 0;
    if (argc != 2 && !all) {
        std::fprintf(stderr, "usage: web_screenshots [--all] DIR\n");
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[argc - 1]));
    WebFolder folder;
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    if (!web.Serving()) {
        std::fprintf(stderr, "%s", qPrintable(web.Errors()));
        return 1;
    }
    // Because of &&, the chart shot is skipped if the meter page shot failed.
    bool ok = Shoot(web.Base() + "meter/1049/hourly", out.filePath("web-meter.png")) &&
              Shoot(web.Base() + "meter/1049/hourly/chart?from=2010-12-06T00:00", out.filePath("web-chart.png"));
    if (!all)
        return ok ? 0 : 1;
    const struct {
        const char* name;
        const char* path;
    } pages[] = {
        {"list", ""},
        {"hourly", "meter/1049/hourly?from=01.12.2010%2005:00"},
        {"current", "meter/1049/current"},
        {"events", "meter/1049/events"},
        {"chart", "meter/1049/hourly/chart?from=2010-12-06T00:00"},
        {"refusal", "meter/1049/hourly/report.pdf?from=2010-12-01"},
        {"notfound", "nothing"},
    };
    for (const auto& page : pages)
        for (const char* language : {"ru-RU", "en-US"})
            for (int width : {1366, 400}) {
                // For example, the list page in en-US at 400 px becomes web-list-en-US-400.png.
                const QString png = out.filePath(QStringLiteral("web-%1-%2-%3.png").arg(QString::fromLatin1(page.name), QString::fromLatin1(language),
                                                                                        QString::number(width)));
                // Shoot comes before `&& ok`, so every remaining shot is still taken after a
                // failure. The laptop width gets a 768 px height and the phone 860 px.
                ok = Shoot(web.Base() + QString::fromLatin1(page.path), png, QString::fromLatin1(language), width, width > 1000 ? 768 : 860) && ok;
                // Each file is printed as it is written, to be opened and looked at.
                std::printf("%s\n", qPrintable(png));
            }
    return ok ? 0 : 1;
}
