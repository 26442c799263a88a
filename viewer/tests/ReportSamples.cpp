// Not a test: writes one PDF of each of the seven layouts over a small
// fixture archive into the given folder, for a person to look at
// (pdftoppm -png -r 100 -f 1 -l 1 FILE.pdf FILE).
#include "EventListBuilder.h"
#include "ReportBuilder.h"
#include "ReportFixture.h"
#include "ReportPainter.h"

#include <QDir>
#include <QGuiApplication>
#include <QPdfWriter>
#include <cstdio>

namespace {

// Paints one layout into file and prints the path to standard output. The page count returned by
// Paint is dropped, and the writer finishes the file when it goes out of scope.
void Write(const QString& file, ReportLayout layout, const ReportTexts& texts, const QString& scratch)
{
    QPdfWriter writer(file);
    ReportPainter::SetUpPage(writer);
    ReportPainter(PageOf(layout), texts, scratch).Paint(writer);
    std::printf("%s\n", qPrintable(file));
}

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is used by default so the tool runs without a display, but a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The output folder is the first argument, or the current directory when none is given.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const QString serial = QStringLiteral("1049"), partner = QStringLiteral("2050");
    ViewerHome home;
    // Both meters get the same hourly, daily and event data, so the channel layouts have data on
    // each side.
    for (const QString& s : {serial, partner}) {
        home.CreateTables(s);
        home.AppendArchive(s, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 60));
        home.AppendSeries(s, "D.dbf", 20, At(1, 12, 2010, 0), 86400);
        home.AppendEvents(s, {{At(4, 12, 2010, 5), 2, 0, 0, 0}, {0, 132, 1, 0, 1}, {At(4, 12, 2010, 7), 1, 133, 0, 0}});
    }
    std::vector<CurrentRow> current;
    // Thirty current rows are made. Hours wrap with i % 24, so row 25 reads 01:00:00, and WORKTIME
    // is "1" followed by i, for example 15:00:00 for i = 5.
    for (int i = 0; i < 30; ++i)
        current.push_back({QStringLiteral("04.12.2010"), QStringLiteral("%1:00:00").arg(i % 24, 2, 10, QLatin1Char('0')),
                           QStringLiteral("04.12.10"), 654321.5 + i, 1230.125 + i, QStringLiteral("1%1:00:00").arg(i)});
    AppendCurrentRows(home, serial, current);

    const struct {
        const char* name;
        ReportKind kind;
        int deviceType, channel, partnerType, type;
    } reports[] = {
        {"QuickRep1", ReportKind::Current, 1, 0, 0, 0},       {"QuickRep2", ReportKind::CurrentWater, 3, 0, 0, 6},
        {"QuickRep3", ReportKind::Hourly, 1, 0, 0, 0},        {"QuickRep4", ReportKind::HourlyWater, 3, 0, 0, 6},
        {"QuickRep5", ReportKind::Hourly, 1, 1, 0x30, 6},     {"QuickRep6", ReportKind::Daily, 1, 2, 1, 0},
    };
    for (const auto& r : reports) {
        ReportRequest request = ArchiveRequest(home, r.kind, serial);
        request.settings.DeviceType = r.deviceType;
        request.settings.Channel = r.channel;
        request.settings.Type = r.type;
        // Only layouts with a channel read the partner meter's archive.
        request.partnerSerial = r.channel ? partner : serial;
        request.partnerDeviceType = r.partnerType;
        ReportBuilder builder(request);
        // Build outcomes are not checked. Daily kinds are built a second time from the first of
        // the month, and the file reflects the builder after its last build.
        builder.Build(QStringLiteral("04.12.2010"), QStringLiteral("01:00:00"), QStringLiteral("31.12.2010"), QStringLiteral("00:00:00"));
        if (IsDaily(r.kind))
            builder.Build(QStringLiteral("01.12.2010"), QStringLiteral("00:00:00"), QStringLiteral("31.12.2010"), QStringLiteral("00:00:00"));
        Write(QDir(out).filePath(QString::fromLatin1(r.name) + QStringLiteral(".pdf")), builder.Layout(), builder.Texts(),
              builder.ScratchFile());
    }
    EventListBuilder events(home.Baza(), serial);
    events.Build(QStringLiteral("0"), QStringLiteral("3"));
    Write(QDir(out).filePath(QStringLiteral("QuickRep7.pdf")), ReportLayout::QuickRep7, events.Texts(), events.ScratchFile());
    // The tool returns 0 whether or not each build succeeded.
    return 0;
}
