// The plug-in loaded by file name in a headless host process, against the
// k57sim program: a clean run, and runs killed at random moments.
#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "SimProgram.h"
#include "TIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The serial names the settings section in Device_1.ini and the archive tables, and it is passed
// to the host as --serial, so all three must agree.
const QString kSerial = QStringLiteral("1049");

// The line the simulator program serves: one meter (version 1.75, frozen clock).
const char kLine[] = R"({"meters": [{"address": 7, "serial": "1049", "version": "1.75", "type": 26,
                     "clock": 602535138, "hourly": {"count": 300}, "daily": {"count": 40},
                     "events": [{"code": 2, "time": 602500000}, {"code": 3, "time": 602510000}]}]})";

// Program folder of a host: the meter's settings as the meter test leaves them, and its archive files.
QString MakeHome(const QTemporaryDir& dir, const QString& name)
{
    const QString home = dir.filePath(name);
    QDir().mkpath(home);
    // Settings go into a section named after the serial, with the version 1.75 and type 26 that
    // the meter in kLine reports.
    TIniFile ini(home + "/Device_1.ini");
    ini.WriteString(kSerial, "DeviceSerial", kSerial);
    ini.WriteString(kSerial, "Version", "1.75");
    ini.WriteInteger(kSerial, "Type", 26);
    ini.WriteInteger(kSerial, "DeviceType", 1);
    ini.WriteInteger(kSerial, "Password", 40617395);
    // Each home gets its own set of tables, so the reference run and the killed runs never share
    // files.
    CreateArchiveFiles(home, kSerial);
    return home;
}

QStringList HostArguments(const QString& home, const QString& port)
{
    return {"--home", home, "--port", port, "--serial", kSerial, "--address", "7", "--hourlog"};
}

// The host executable is looked up beside this test's own binary.
QString Host() { return QCoreApplication::applicationDirPath() + "/vg_run_host"; }

// Gives the exit code of one full host run, or -1 when the host did not end normally, for instance
// after a crash.
int RunHost(const QString& home, const QString& port)
{
    QProcess host;
    host.start(Host(), HostArguments(home, port));
    host.waitForFinished(120000);
    if (host.exitStatus() != QProcess::NormalExit)
        return -1;
    return host.exitCode();
}

// Every row of a table as text, in order.
QStringList Dump(const QString& home, const char* suffix)
{
    // Every field is read by index as text, so two dumps are equal only when every field of every
    // row matches in the same order.
    DbfTable table(ArchiveFiles::TablePath(home, kSerial, suffix));
    QStringList rows;
    for (table.First(); !table.Eof(); table.Next()) {
        QStringList fields;
        for (int i = 0; i < int(table.Fields().size()); ++i)
            fields << table.AsString(i);
        rows << fields.join(',');
    }
    return rows;
}

bool Check(const QString& home, const char* suffix)
{
    QProcess check;
    check.start(QStringLiteral(VG_BIN_DIR "/vgdbf"), {"check", ArchiveFiles::TablePath(home, kSerial, suffix)});
    check.waitForFinished(30000);
    // Only a normal exit with code 0 from the vgdbf tool counts as a passed check; a crash counts
    // as a failure.
    return check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

}  // namespace

TEST(PluginProcess, KilledRunsLeaveEveryRecordExactlyOnce)
{
    QTemporaryDir dir;
    SimProgram sim(QString::fromUtf8(kLine));
    ASSERT_FALSE(sim.Path().isEmpty());

    // An uninterrupted run gives the expected contents: 300, 40 and 2 match the hourly count, the
    // daily count and the two events in kLine.
    const QString reference = MakeHome(dir, "reference");
    ASSERT_EQ(RunHost(reference, sim.Path()), 0);
    ASSERT_EQ(Dump(reference, "H.dbf").size(), 300);
    ASSERT_EQ(Dump(reference, "D.dbf").size(), 40);
    ASSERT_EQ(Dump(reference, "M.dbf").size(), 2);

    // One home is reused through every round, so each killed run resumes from whatever the earlier
    // runs left behind.
    const QString home = MakeHome(dir, "killed");
    for (int round = 0; round < 12; ++round) {
        QProcess host;
        host.start(Host(), HostArguments(home, sim.Path()));
        ASSERT_TRUE(host.waitForStarted());
        // bounded(30, 450) yields a wait of 30 to 449 ms, so the kills land at varied moments of
        // the run.
        QThread::msleep(QRandomGenerator::global()->bounded(30, 450));
        host.kill();
        host.waitForFinished(5000);
        // After every kill all four tables, C.dbf included, must still pass the check.
        for (const char* suffix : {"C.dbf", "H.dbf", "D.dbf", "M.dbf"})
            ASSERT_TRUE(Check(home, suffix)) << suffix << " after round " << round;
    }
    // A final uninterrupted run must complete the tables; equal dumps show that no record was lost
    // or written twice across the kills.
    ASSERT_EQ(RunHost(home, sim.Path()), 0);
    // C.dbf is only checked after the kills and is not compared at the end.
    for (const char* suffix : {"H.dbf", "D.dbf", "M.dbf"}) {
        EXPECT_TRUE(Check(home, suffix)) << suffix;
        EXPECT_EQ(Dump(home, suffix), Dump(reference, suffix)) << suffix;
    }
}
