// Start-up of the poller's window to a shown tree with 200 registered meters
// whose archive files already exist, against the time it takes to read the
// three settings files it builds from (VgNetk57.ini, VgDevices.ini,
// Device_1.ini: every section and key once). The archive-file check (every
// build rewrites each meter's 32 KiB memory image) is timed apart as well,
// since it is disk-bound: the folder is on /dev/shm when there is one, so
// that the figure is the program's and not the shared disk's. Printed, not
// asserted.
#include "ArchiveFiles.h"
#include "BenchFolder.h"
#include "DialogQuestions.h"
#include "TFMain.h"
#include "TIniFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

constexpr int kMeters = 200;
constexpr int kRounds = 5;

double CheckArchives(const QString& baza)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kMeters; ++i)
        CreateArchiveFiles(baza, QString::number(10000 + i));
    return clock.nsecsElapsed() / 1e6;
}

double ReadAll(const QString& home)
{
    QElapsedTimer clock;
    clock.start();
    size_t chars = 0;
    for (const char* name : {"VgNetk57.ini", "VgDevices.ini", "Device_1.ini"}) {
        const TIniFile ini(home + "/" + name);
        for (const QString& section : ini.ReadSections())
            for (const QString& key : ini.ReadSection(section))
                chars += size_t(ini.ReadString(section, key, QString()).size());
    }
    if (chars == 0)
        std::fprintf(stderr, "nothing read\n");
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/vg-bench-XXXXXX")
                                                 : QDir::tempPath() + QStringLiteral("/vg-bench-XXXXXX"));
    std::vector<char*> args(argv, argv + argc);
    QByteArray homeArg = home.path().toLocal8Bit();
    args.push_back(const_cast<char*>("--home"));
    args.push_back(homeArg.data());
    int count = int(args.size());
    QApplication app(count, args.data());

    WriteBenchFolder(home);
    TIniFile settings(home.filePath("VgNetk57.ini"));
    TIniFile reg(home.filePath("VgDevices.ini"));
    TIniFile device1(home.filePath("Device_1.ini"));
    for (int i = 0; i < kMeters; ++i) {
        const QString s = QString::number(10000 + i);
        settings.WriteString("Devises", s, QStringLiteral("Тепловодосчетчик K57"));
        for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
                 {"DeviseTipe", "1"}, {"Serial", s}, {"NetAddress", QString::number(1 + i % 200)},
                 {"PC Port", "COM1"}, {"ConnectType", "1"}, {"Windows Class", ""}, {"Windows Name", ""},
                 {"Auto", i % 2 ? "1" : "0"}, {"StepHour", "1"}, {"Hour", "2"}, {"StepDay", "0"},
                 {"DayHour", "8"}, {"AutoClose", "1"}, {"HourLog", "0"}})
            reg.WriteString(s, key, value);
        for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
                 {"DeviceSerial", s}, {"Version", "1.75"}, {"Type", "26"}, {"DeviceType", "1"}, {"Channel", "0"}})
            device1.WriteString(s, key, value);
        CreateArchiveFiles(home.filePath("Baza"), s);
    }

    double readMs = 1e300, startMs = 1e300, archiveMs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        readMs = std::min(readMs, ReadAll(home.path()));
        archiveMs = std::min(archiveMs, CheckArchives(home.filePath("Baza")));
        QElapsedTimer clock;
        clock.start();
        DialogQuestions questions;
        TFMain window(home.path(), questions);
        window.show();
        const int shown = window.findChild<QTreeWidget*>("TreeView1")->topLevelItem(0)->childCount();
        startMs = std::min(startMs, clock.nsecsElapsed() / 1e6);
        if (shown != kMeters) {
            std::fprintf(stderr, "tree shows %d meters\n", shown);
            return 1;
        }
    }
    std::printf("poller start-up to a shown tree, %d meters with their archive files (best of %d, in %s)\n", kMeters,
                kRounds, qPrintable(home.path()));
    std::printf("  start-up %.1f ms, reading the three settings files %.1f ms, ratio %.2f\n", startMs, readMs,
                startMs / readMs);
    std::printf("  of which the archive-file check %.1f ms; the rest against the files' reading: ratio %.2f\n",
                archiveMs, (startMs - archiveMs) / readMs);
    return 0;
}
