// Grabs the main window with each of its five panels on a fixture archive
// into PNG files: viewer_screenshots OUTDIR [HOME]. Run it under a display
// (Xvfb) to see the fonts and styles a user sees. With HOME, the fixture
// program folder is written there and kept, for VgView_K57 --home HOME.
#include "ArchiveTime.h"
#include "TChartPanel.h"
#include "TFMain.h"
#include "ViewerHome.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPrinter>
#include <QToolButton>
#include <cstdio>

namespace {

uint32_t At(int day, int month, int year, int hour)
{
    return *Oldk57::EncodeTime({0, 0, uint8_t(hour), uint8_t(day), uint8_t(month), uint16_t(year)});
}

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    if (argc > 2)
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
    ViewerHome home(argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : QString());
    home.AddMeter(QStringLiteral("1049"));
    home.AddMeter(QStringLiteral("1050"), QStringLiteral("1"), 2);
    home.AddMeter(QStringLiteral("77"), QStringLiteral("9"), 1, false);
    home.SetDevice1(QStringLiteral("1049"), QStringLiteral("DeviceType"), QStringLiteral("1"));
    home.SetDevice1(QStringLiteral("1049"), QStringLiteral("Version"), QStringLiteral("1.9"));
    home.SetDevice1(QStringLiteral("1049"), QStringLiteral("Channel"), QStringLiteral("1"));
    home.SetDevice1(QStringLiteral("1049"), QStringLiteral("SecondDevice"), QStringLiteral("1050"));
    home.SetDevice1(QStringLiteral("1050"), QStringLiteral("DeviceType"), QStringLiteral("3"));
    home.CreateTables(QStringLiteral("1049"));
    home.AppendCurrent(QStringLiteral("1049"), 40);
    home.AppendSeries(QStringLiteral("1049"), "H.dbf", 24 * 60, At(1, 11, 2010, 0), 3600);
    home.AppendSeries(QStringLiteral("1049"), "D.dbf", 60, At(1, 11, 2010, 0), 86400);
    std::vector<EventRow> events;
    const int types[][4] = {{2, 0, 0, 0}, {133, 0, 0, 0}, {1, 133, 0, 0}, {130, 1, 2, 0}, {132, 1, 0, 1},
                            {135, 0, 0, 0}, {1, 135, 0, 0}, {3, 0, 0, 0}, {1, 3, 0, 0}, {137, 0, 0, 0}};
    for (int i = 0; i < 10; ++i)
        events.push_back({At(2 + i, 11, 2010, 7 + i), types[i][0], types[i][1], types[i][2], types[i][3]});
    events.push_back({0, 128, 253, 0, 0});
    home.AppendEvents(QStringLiteral("1049"), events);

    TFMain window(home.Path());
    window.show();
    window.SelectSerial(QStringLiteral("1049"));
    const char* names[] = {"current", "hourly", "daily", "events", "charts"};
    for (int n = 1; n <= 5; ++n) {
        window.SpeedButton(n)->click();
        Settle();
        const QString file = QDir(out).filePath(QStringLiteral("viewer-%1-%2.png").arg(n).arg(QLatin1String(names[n - 1])));
        window.grab().save(file);
        std::printf("%s\n", qPrintable(file));
    }
    // The chart's printout of the hourly archive, as the print button sends it.
    window.ChartPanel()->ComboBox1()->setCurrentIndex(1);
    emit window.ChartPanel()->ComboBox1()->activated(1);
    Settle();
    window.grab().save(QDir(out).filePath(QStringLiteral("viewer-5-charts-hourly.png")));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QDir(out).filePath(QStringLiteral("chart-print.pdf")));
    window.ChartPanel()->Print(printer);
    std::printf("%s\n", qPrintable(printer.outputFileName()));
    return 0;
}
