// Viewer figures, printed as ratios measured in one run:
// - opening a meter with ten years of hourly rows (87 600), ten years of
//   daily rows (3 650) and 2 000 events, up to the first painted grid,
//   against a plain read of the four table files (aim <= 5);
// - scrolling the hourly grid from the first page to the last, painting
//   every page, against a 60 Hz frame; the last page against the first.
#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "TFMain.h"
#include "TGridPanel.h"
#include "ViewerHome.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ReadBytes(const QStringList& files)
{
    const auto start = Clock::now();
    std::vector<char> buffer(1 << 16);
    qint64 total = 0;
    for (const QString& path : files) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        for (qint64 n; (n = f.read(buffer.data(), qint64(buffer.size()))) > 0;)
            total += n;
    }
    return total > 0 ? Seconds(start) : 0;
}

// Opens the meter and paints the shown grid panel once.
double OpenToFirstPaint(TFMain& window, const MeterNodeInfo& meter, int panel)
{
    const auto start = Clock::now();
    window.OpenMeter(meter);
    window.GridPanel(panel)->repaint();
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ViewerHome home;
    const QString serial = QStringLiteral("1049");
    home.AddMeter(serial);
    home.SetDevice1(serial, QStringLiteral("DeviceType"), QStringLiteral("1"));
    home.CreateTables(serial);
    const uint32_t first = *Oldk57::EncodeTime({0, 0, 0, 1, 1, 2001});
    auto start = Clock::now();
    home.AppendCurrent(serial, 1000);
    home.AppendSeries(serial, "H.dbf", 87600, first, 3600);
    home.AppendSeries(serial, "D.dbf", 3650, first, 86400);
    std::vector<EventRow> events;
    for (int i = 0; i < 2000; ++i)
        events.push_back({int64_t(first) + int64_t(i) * 157680, 128 + i % 11, i % 256, 0, 0});
    home.AppendEvents(serial, events);
    std::printf("writing the fixture archive: %.2f s\n", Seconds(start));

    const QStringList files = {home.Table(serial, "C.dbf"), home.Table(serial, "H.dbf"), home.Table(serial, "D.dbf"),
                               home.Table(serial, "M.dbf")};
    TFMain window(home.Path());
    window.show();
    QApplication::processEvents();
    MeterNodeInfo meter;
    meter.Serial = serial;
    meter.PathBaza = home.Baza();

    OpenToFirstPaint(window, meter, 0);  // warm the page cache and the fonts
    ReadBytes(files);
    std::vector<double> bytes, current, hourly, opening;
    for (int i = 0; i < 7; ++i)
        bytes.push_back(ReadBytes(files));
    for (int i = 0; i < 7; ++i)
        current.push_back(OpenToFirstPaint(window, meter, 0));
    for (int i = 0; i < 7; ++i) {
        const auto t0 = Clock::now();
        window.OpenMeter(meter);
        opening.push_back(Seconds(t0));
    }
    window.SpeedButton(2)->click();
    for (int i = 0; i < 7; ++i)
        hourly.push_back(OpenToFirstPaint(window, meter, 1));
    const double plain = Median(bytes);
    std::printf("plain read of the four tables (%lld rows): %.2f ms\n",
                (long long)(1000 + 87600 + 3650 + 2000), plain * 1e3);
    std::printf("opening alone (settings, four tables, columns), no painting: %.2f ms, ratio %.1f\n",
                Median(opening) * 1e3, Median(opening) / plain);
    std::printf("open to first painted grid, current-values panel: %.1f ms, ratio %.1f (aim <= 5)\n",
                Median(current) * 1e3, Median(current) / plain);
    std::printf("open to first painted grid, hourly panel: %.1f ms, ratio %.1f (aim <= 5)\n", Median(hourly) * 1e3,
                Median(hourly) / plain);

    QTableView* grid = window.GridPanel(1)->Grid();
    QScrollBar* bar = grid->verticalScrollBar();
    bar->setValue(0);
    const int page = std::max(1, bar->pageStep());
    int pages = 0;
    start = Clock::now();
    for (int v = 0;; v += page) {
        bar->setValue(std::min(v, bar->maximum()));
        grid->viewport()->repaint();
        ++pages;
        if (v >= bar->maximum())
            break;
    }
    const double scroll = Seconds(start);
    // A page far down the table costs what the first page costs: rows are
    // read where they are, not counted up to.
    const auto pageAt = [&](int value) {
        bar->setValue(value);
        std::vector<double> times;
        for (int i = 0; i < 31; ++i) {
            const auto t0 = Clock::now();
            grid->viewport()->repaint();
            times.push_back(Seconds(t0));
        }
        return Median(times);
    };
    const double top = pageAt(0), bottom = pageAt(bar->maximum());
    std::printf("scrolling the hourly grid end to end: %d pages painted in %.0f ms, %.2f ms a page "
                "(%.0f%% of a 60 Hz frame)\n",
                pages, scroll * 1e3, scroll * 1e3 / pages, scroll / pages / (1.0 / 60) * 100);
    std::printf("painting the last page against the first: ratio %.2f (aim about 1)\n", bottom / top);
    return 0;
}
