// A full archive read of a version 1.75 meter (965 hourly, 330 daily, 31
// events, hourly archive on) against k57sim at real 4800-baud pacing, as a
// ratio to the line-time bound computed from the simulator's log: every byte
// the line carried (echo and replies; a request's bytes share the line time
// of their echo) at 12 bits per byte, plus the meter's turnaround before
// each reply. Printed, not asserted.
#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "../PacedMeterLine.h"
#include "SimLine.h"
#include "TVgDevice_1WorkBaza.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const k57sim::MeterConfig meter = BenchMeter(965, 330, 31);
    k57sim::SimLine line(PacedLine(meter));

    TVgNetCommunication link;
    link.SetWorkType(tcK57);
    link.SetNetSlaveAddress(7);
    link.SetTimeOut(1200);
    link.SetRepetition(true);
    link.SetDelay(30);
    link.SetPassword(meter.password);
    if (!link.Open(line.Start())) {
        std::fprintf(stderr, "%s\n", qPrintable(link.GetLastError()));
        return 1;
    }
    QTemporaryDir dir;
    CreateArchiveFiles(dir.path(), meter.serial);

    TVgDevice_1WorkBaza run;
    run.Settings.Version = 1.75;
    run.Settings.Type = meter.typeCode;
    run.Settings.MassSelector = 1;
    uint8_t netAccess = 0;
    line.ClearLog();
    QElapsedTimer clock;
    clock.start();
    run.Prepare({meter.serial, dir.path(), true}, &link, &netAccess, false);
    run.NextStage();
    if (!WaitUntil([&] { return netAccess == 1; }, 600000)) {
        std::fprintf(stderr, "the run did not end\n");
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
    const auto rows = [&](ArchiveKind kind) {
        return DbfTable(ArchiveFiles::TablePath(dir.path(), meter.serial, kind)).RecordCount();
    };
    std::printf("full archive read, version 1.75, Delay 30, turnaround %d ms\n", kTurnaroundMs);
    std::printf("  rows: hourly %u, daily %u, events %u; exchanges %d, line bytes %lld\n", rows(ArchiveKind::Hourly),
                rows(ArchiveKind::Daily), rows(ArchiveKind::Events), requests, static_cast<long long>(lineBytes));
    std::printf("  elapsed %.1f s, line-time bound %.1f s, ratio %.3f\n", elapsedMs / 1000, boundMs / 1000,
                elapsedMs / boundMs);
    return 0;
}
