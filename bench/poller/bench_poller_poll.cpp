// `VgNet_K57 --poll` of a version 1.75 meter with full hourly, daily and
// event rings against k57sim at real 4800-baud pacing, as a ratio to the
// line-time bound computed from the simulator's log: every byte the line
// carried to the computer (echo and replies) at 12 bits per byte, plus the
// meter's turnaround before each reply. The poller is the real program,
// started as a process; its time includes start-up and the tree build.
// Printed, not asserted.
#include "../PacedMeterLine.h"
#include "BenchFolder.h"
#include "SimLine.h"
#include "TIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const k57sim::MeterConfig meter = BenchMeter(965, 330, 31);
    k57sim::SimLine line(PacedLine(meter));
    const QString pty = line.Start();

    // A program folder with the meter registered and its settings known (a meter polled before).
    QTemporaryDir home;
    WriteBenchFolder(home);
    TIniFile settings(home.filePath("VgNetk57.ini"));
    settings.WriteString("Ports", "COM1", pty);
    settings.WriteString("Devises", meter.serial, QStringLiteral("Тепловодосчетчик K57"));
    TIniFile reg(home.filePath("VgDevices.ini"));
    for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
             {"DeviseTipe", "1"}, {"Serial", meter.serial}, {"NetAddress", "7"}, {"PC Port", "COM1"},
             {"ConnectType", "1"}, {"Auto", "0"}, {"HourLog", "1"}})
        reg.WriteString(meter.serial, key, value);
    TIniFile device1(home.filePath("Device_1.ini"));
    for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
             {"DeviceSerial", meter.serial}, {"Version", "1.75"}, {"Type", "26"}, {"DeviceType", "1"},
             {"Password", "40617395"}})
        device1.WriteString(meter.serial, key, value);

    line.ClearLog();
    QElapsedTimer clock;
    clock.start();
    QProcess poller;
    poller.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    poller.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), {"--home", home.path(), "--poll", meter.serial});
    if (!poller.waitForFinished(900000) || poller.exitCode() != 0) {
        std::fprintf(stderr, "the poll failed (exit %d)\n", poller.exitCode());
        return 1;
    }
    const double elapsedMs = clock.nsecsElapsed() / 1e6;

    qint64 lineBytes = 0;
    int requests = 0;
    for (const k57sim::Exchange& e : line.Log()) {
        if (e.direction == k57sim::Exchange::ToComputer)
            lineBytes += e.bytes.size();
        else
            ++requests;
    }
    const double boundMs = lineBytes * kByteMs + double(requests) * kTurnaroundMs;
    std::printf("VgNet_K57 --poll, version 1.75, full rings (965 hourly, 330 daily, 31 events), turnaround %d ms\n",
                kTurnaroundMs);
    std::printf("  exchanges %d, line bytes %lld\n", requests, static_cast<long long>(lineBytes));
    std::printf("  elapsed %.1f s, line-time bound %.1f s, ratio %.3f\n", elapsedMs / 1000, boundMs / 1000,
                elapsedMs / boundMs);
    return 0;
}
