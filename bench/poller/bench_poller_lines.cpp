// One daemon over N = 1, 2, 4, 8 k57sim lines at real 4800-baud pacing, a
// full meter of version 1.75 on each (965 hourly, 330 daily, 31 events), all
// due at once: the time from the first poll's start to the last poll's end,
// as throughput (meters a second) over N times the throughput of one line.
// The daemon is the real one with its polls as VgNet_K57 processes; its
// schedule runs on a clock set here, so every meter is due at the first tick.
// Each line's tables H, D and M must hold the same records as the one-line
// run's. Printed, not asserted.
#include "../PacedMeterLine.h"
#include "ArchiveFiles.h"
#include "BenchFolder.h"
#include "PollerDaemon.h"
#include "SimLine.h"
#include "TIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <sys/resource.h>

namespace {

struct Run {
    double seconds = 0;
    double childCpuSeconds = 0;
    std::map<QString, QByteArray> records;  // "<line>/<table>": the records without the header
    bool complete = true;
};

QByteArray Records(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 10)
        return {};
    const int header = uchar(bytes[8]) | uchar(bytes[9]) << 8;
    return bytes.mid(header);
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Run PollLines(int lines)
{
    std::vector<std::unique_ptr<k57sim::SimLine>> sims;
    QTemporaryDir home;
    WriteBenchFolder(home);
    TIniFile settings(home.filePath("VgNetk57.ini"));
    TIniFile reg(home.filePath("VgDevices.ini"));
    TIniFile device1(home.filePath("Device_1.ini"));
    for (int i = 0; i < lines; ++i) {
        k57sim::MeterConfig meter = BenchMeter(965, 330, 31);
        meter.serial = QString::number(1049 + i);
        sims.push_back(std::make_unique<k57sim::SimLine>(PacedLine(meter)));
        const QString port = QStringLiteral("COM%1").arg(i + 1);
        settings.WriteString("Ports", port, sims.back()->Start());
        settings.WriteString("Devises", meter.serial, QStringLiteral("Тепловодосчетчик K57"));
        for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
                 {"DeviseTipe", "1"}, {"Serial", meter.serial}, {"NetAddress", "7"}, {"PC Port", port},
                 {"ConnectType", "1"}, {"Auto", "1"}, {"StepHour", "0"}, {"StepDay", "1"}, {"DayHour", "3"},
                 {"HourLog", "1"}})
            reg.WriteString(meter.serial, key, value);
        for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
                 {"DeviceSerial", meter.serial}, {"Version", "1.75"}, {"Type", "26"}, {"DeviceType", "1"},
                 {"Password", "40617395"}})
            device1.WriteString(meter.serial, key, value);
    }

    Run run;
    const double cpuBefore = ChildrenCpuSeconds();
    PollerDaemon daemon(home.path());
    daemon.PollProgram = QStringLiteral(VG_BIN_DIR "/VgNet_K57");
    if (!daemon.Start())
        return {};
    TNetPoller& poller = daemon.Poller();
    const QDate today = QDate::currentDate();
    poller.Clock = [today] { return QDateTime(today, QTime(3, 0, 10)); };
    poller.SetInterval(TNetPoller::PollTimer::SetTask, 60);
    poller.SetInterval(TNetPoller::PollTimer::WorkTask, 20);
    QElapsedTimer clock;
    int ended = 0;
    QEventLoop loop;
    QObject::connect(&daemon, &PollerDaemon::pollStarted, [&] {
        if (!clock.isValid())
            clock.start();
        poller.Clock = [today] { return QDateTime(today, QTime(3, 1, 10)); };  // due once
    });
    QObject::connect(&daemon, &PollerDaemon::pollEnded, [&](const QString& serial, int exitCode) {
        if (exitCode != 0) {
            std::fprintf(stderr, "meter %s: poll ended with %d\n", qPrintable(serial), exitCode);
            run.complete = false;
        }
        if (++ended == lines) {
            run.seconds = clock.nsecsElapsed() / 1e9;
            loop.quit();
        }
    });
    QTimer::singleShot(1800000, &loop, &QEventLoop::quit);
    loop.exec();
    daemon.Stop();
    run.childCpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    for (int i = 0; i < lines; ++i)
        for (const char* suffix : {"H.dbf", "D.dbf", "M.dbf"})
            run.records[QStringLiteral("%1%2").arg(i).arg(QLatin1String(suffix))] =
                Records(ArchiveFiles::TablePath(home.filePath("Baza"), QString::number(1049 + i), suffix));
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("one daemon, N k57sim lines at 4800 baud, a full meter on each (965 hourly, 330 daily, 31 events)\n");
    double oneLine = 0;
    std::map<QString, QByteArray> oneLineRecords;
    for (const int lines : {1, 2, 4, 8}) {
        const Run run = PollLines(lines);
        if (run.seconds <= 0) {
            std::fprintf(stderr, "N = %d: the polls did not end\n", lines);
            return 1;
        }
        if (lines == 1) {
            oneLine = run.seconds;
            oneLineRecords = run.records;
        }
        // Every line's tables against the one-line run's (meters differ only in serial).
        int equal = 0;
        for (int i = 0; i < lines; ++i) {
            bool same = run.complete;
            for (const char* suffix : {"H.dbf", "D.dbf", "M.dbf"}) {
                const QByteArray& mine = run.records.at(QStringLiteral("%1%2").arg(i).arg(QLatin1String(suffix)));
                same = same && !mine.isEmpty() && mine == oneLineRecords.at(QStringLiteral("0%1").arg(QLatin1String(suffix)));
            }
            equal += same ? 1 : 0;
        }
        std::printf("  N = %d: %.1f s, throughput / (N x one line) %.3f, tables equal to one line's %d/%d, "
                    "polls' CPU %.1f s (%.1f %% of a core per line)\n",
                    lines, run.seconds, oneLine / run.seconds, equal, lines, run.childCpuSeconds,
                    100.0 * run.childCpuSeconds / run.seconds / lines);
        std::fflush(stdout);
    }
    return 0;
}
