// The cost of a /metrics scrape on the server's side (the register, the
// meters' state files and the exposition text: MetricsReply) for 200 meters
// with a poll, faults and a waiting sink each, against the same scrape of a
// folder without meters; medians of repeated scrapes, and their ratio.
#include "MeterState.h"
#include "MetricsText.h"
#include "TIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Meters written to the full folder. The per-meter cost printed below divides the difference of
// the medians by this count.
constexpr int kMeters = 200;
// Scrapes per median in MedianScrapeMs. The split measurement below runs a tenth of this, 30
// rounds.
constexpr int kScrapes = 300;

// Writes a settings file and a device register into folder. For each meter it adds a register
// section, a settings entry and a state file with rows, a waiting sink and a battery fault. With
// meters 0 only the Site setting is written.
void Populate(const QString& folder, int meters)
{
    TIniFile settings(QDir(folder).filePath("VgNetk57.ini"));
    TIniFile registry(QDir(folder).filePath("VgDevices.ini"));
    settings.WriteString("Publish", "Site", "district-4");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < meters; ++i) {
        const QString serial = QString::number(10000 + i);
        settings.WriteString("Devises", serial, "K57");
        registry.WriteString(serial, "DeviseTipe", "1");
        registry.WriteString(serial, "Serial", serial);
        // Ports cycle through COM1..COM8 by i % 8, the same value the state's port gets.
        registry.WriteString(serial, "PC Port", QStringLiteral("COM%1").arg(1 + i % 8));
        registry.WriteString(serial, "Auto", "1");
        MeterState s;
        s.serial = serial;
        s.port = QStringLiteral("COM%1").arg(1 + i % 8);
        s.firstAttempt = now.addDays(-30);
        s.lastAttempt = s.lastCompleted = now.addSecs(-3600);
        s.lastResult = PollResult::Completed;
        s.rowsLast = {1, 24, 1, 2};
        s.rowsTotal = {30, 720, 30, 40};
        s.newest = {"2026-03-02T08:00:00+03:00", "2026-03-02T07:00:00+03:00", "2026-03-01T00:00:00+03:00",
                    "2026-02-28T12:00:00+03:00"};
        s.sinkWaiting = {{"mqtt", 12}, {"jsonl", 0}};
        s.exchanges = 5000;
        s.repetitions = 12;
        s.checksumFailures = 3;
        s.faults["battery"] = {2, "2026-02-28T12:00:00+03:00", "ВНИМАНИЕ! Напряжение батарей системы ниже 7V (требуется замена)"};
        QString error;
        WriteMeterState(folder, s, &error);
    }
}

// Times kScrapes full MetricsReply calls and returns their median in milliseconds. bytes ends with
// the body size of the last scrape.
double MedianScrapeMs(const QString& folder, qsizetype* bytes)
{
    std::vector<double> ms;
    for (int i = 0; i < kScrapes; ++i) {
        QElapsedTimer t;
        t.start();
        *bytes = MetricsReply(folder).body.size();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // nth_element puts the middle element in place without a full sort. With 300 samples that is
    // index 150, the upper of the two middle values.
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir empty, full;
    // The empty folder still gets the settings file, so the baseline includes reading it.
    Populate(empty.path(), 0);
    Populate(full.path(), kMeters);
    qsizetype emptyBytes = 0, fullBytes = 0;
    const double emptyMs = MedianScrapeMs(empty.path(), &emptyBytes);
    const double fullMs = MedianScrapeMs(full.path(), &fullBytes);
    std::printf("metrics scrape, no meters: %.3f ms (%lld bytes)\n", emptyMs, qlonglong(emptyBytes));
    // Medians of 6.0 ms and 2.0 ms would give (6.0 - 2.0) / 200 = 0.020 ms per meter.
    std::printf("metrics scrape, %d meters: %.3f ms (%lld bytes), %.3f ms per meter\n", kMeters, fullMs,
                qlonglong(fullBytes), (fullMs - emptyMs) / kMeters);
    std::printf("metrics scrape ratio, %d meters to none: %.1f\n", kMeters, fullMs / emptyMs);
    // The two halves of a scrape: reading the register and the state files, and writing the text.
    std::vector<double> readMs, textMs;
    for (int i = 0; i < kScrapes / 10; ++i) {
        QElapsedTimer t;
        t.start();
        const HealthTable table = ReadHealthTable(full.path(), QDateTime::currentDateTime());
        readMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        fullBytes = MetricsText(table).size();
        textMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Each list of 30 timings is sorted and its element 15 taken as the median.
    std::sort(readMs.begin(), readMs.end());
    std::sort(textMs.begin(), textMs.end());
    std::printf("metrics scrape, %d meters: reading %.3f ms, text %.3f ms (medians)\n", kMeters,
                readMs[readMs.size() / 2], textMs[textMs.size() / 2]);
    return 0;
}
