// Grabs the main window with each of its five panels on a fixture archive
// into PNG files: viewer_screenshots OUTDIR [HOME]. Run it under a display
// (Xvfb) to see the fonts and styles a user sees; under a window manager
// (scripts/with-window-manager.sh) the last pictures, of the whole screen,
// show the help window over the window F1 was typed in and the refusal of a
// period that ends before it begins. With HOME, the fixture program folder
// is written there and kept, for VgView_K57 --home HOME.
#include "ArchiveTime.h"
#include "TChartPanel.h"
#include "TFMain.h"
#include "TFReportsCHD.h"
#include "TGridPanel.h"
#include "ViewerHome.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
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

QString g_out;

// The whole screen, as a person sees it: windows in their stacking order.
void Shoot(const char* name)
{
    QTest::qWait(700);  // the window manager maps and stacks the new windows (steps are further apart)
    const QString file = QDir(g_out).filePath(QString::fromLatin1(name));
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    g_out = out;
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

    // F1 typed into the current-values grid: the help at its columns, in front.
    window.SpeedButton(1)->click();
    window.activateWindow();
    QTest::qWaitForWindowActive(&window);
    window.GridPanel(0)->Grid()->setFocus();
    Settle();
    QTest::keyClick(window.GridPanel(0)->Grid(), Qt::Key_F1);
    Shoot("viewer-6-help-columns.png");
    // The current-values report's dialog with a period that ends before it begins;
    // then F1 in the dialog. Each step runs inside the modal loops it opens.
    int at = 0;
    const auto step = [&](int afterMs, std::function<void()> what) {
        at += afterMs;
        QTimer::singleShot(at, &window, std::move(what));
    };
    step(300, [&] {
        QLineEdit* end = window.FReportsCHD()->MaskEdit(2);
        end->setFocus();
        end->selectAll();
        QTest::keyClicks(end, QStringLiteral("01122010"));
        window.FReportsCHD()->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    });
    step(1500, [] { Shoot("viewer-7-period-refused.png"); });
    step(1500, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    step(1500, [&] { QTest::keyClick(window.FReportsCHD()->MaskEdit(1), Qt::Key_F1); });
    step(1500, [] { Shoot("viewer-8-help-period.png"); });
    step(1500, [&] { window.FReportsCHD()->reject(); });
    window.SpeedButton(1)->click();
    window.SpeedButton6Click();
    return 0;
}
