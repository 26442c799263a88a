// What the polls leave in the meters' state files, and what --status makes of
// them: real polls (VgNet_K57 --poll) of a k57sim meter, of a port that does
// not open and of a silent meter, with a sink that cannot take its rows; the
// status read at moments the test chooses.
#include "HeadlessPoll.h"
#include "MeterState.h"
#include "PollerHome.h"
#include "SimProgram.h"
#include "StatusReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// One meter with a low battery, a restart and the end of a fault among its events.
const QString kLine = R"({"meters": [{"address": 7, "serial": "1049", "version": "1.75", "type": 26,
    "clock": 602535138, "password": 40617395, "faults": {"silent": %1}, "hourly": {"count": 48}, "daily": {"count": 9},
    "events": [{"code": 2, "time": 602500000}, {"code": 135, "time": 602510000}, {"code": 1, "p1": 135, "time": 602520000}]}]})";

struct ProgramRun {
    int exitCode = -1;
    QString out, errors;
};

ProgramRun Program(const PollerHome& home, const QStringList& arguments)
{
    QProcess poller;
    poller.start(QStringLiteral(VG_BIN_DIR "/VgNet_K57"), QStringList{"--home", home.Path()} + arguments);
    poller.waitForFinished(120000);
    ProgramRun r;
    if (poller.exitStatus() == QProcess::NormalExit)
        r.exitCode = poller.exitCode();
    r.out = QString::fromUtf8(poller.readAllStandardOutput());
    r.errors = QString::fromLocal8Bit(poller.readAllStandardError());
    return r;
}

// 1049 on the simulated line, 2207 on a port that never opens; both polled
// daily; the JSON-lines sink points at a file, so it takes nothing.
void Register(PollerHome& home, const QString& pty, const QStringList& extra = {})
{
    QFile blocker(home.File("readings"));
    blocker.open(QIODevice::WriteOnly);
    // `extra` goes to section "Adjustments Main".
    home.WriteSettings({"1049", "2207"}, extra + QStringList{"[Ports]", "COM1=" + pty, "COM2=" + home.File("no-such-port"),
                                                             "[Publish]", "JsonLinesFolder=" + home.File("readings")});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1", "HourLog=1"}) +
                       MeterSection("2207", "COM2", 3, 1, {"Auto=1"}));
}

QJsonObject StatusJson(const PollerHome& home, const QDateTime& now, int* code)
{
    QString text;
    *code = StatusReport(home.Path(), true, now, &text);
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonObject MeterIn(const QJsonObject& status, const QString& serial)
{
    for (const QJsonValue& m : status.value("meters").toArray())
        if (m.toObject().value("serial").toString() == serial)
            return m.toObject();
    return {};
}

}  // namespace

TEST(PollHealth, PollsAreRecordedAndStatusTellsOverdueAndFailingMeters)
{
    SimProgram sim(kLine.arg("false"));
    ASSERT_FALSE(sim.Path().isEmpty());
    PollerHome home;
    Register(home, sim.Path());

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const ProgramRun good = Program(home, {"--poll", "1049"});
    ASSERT_EQ(good.exitCode, kPollCompleted) << good.errors.toStdString();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Program(home, {"--poll", "2207"}).exitCode, kPollPort);

    const auto read = ReadMeterState(home.Path(), "1049");
    ASSERT_TRUE(read);
    const MeterState& s = *read;
    EXPECT_EQ(s.lastResult, PollResult::Completed);
    EXPECT_EQ(s.failuresInRow, 0);
    EXPECT_GE(s.lastCompleted, before);
    EXPECT_EQ(s.lastCompleted, s.lastAttempt);
    EXPECT_EQ(s.port, "COM1");
    EXPECT_EQ(s.rowsLast[1], 48);
    EXPECT_EQ(s.rowsLast[2], 9);
    EXPECT_EQ(s.rowsLast[3], 3);
    EXPECT_EQ(s.rowsTotal, s.rowsLast);
    for (const QString& newest : s.newest)
        EXPECT_FALSE(newest.isEmpty());
    // The restart and the low battery are faults; the end of one is not.
    ASSERT_EQ(s.faults.size(), 2u);
    EXPECT_EQ(s.faults.at("battery").count, 1);
    EXPECT_EQ(s.faults.at("battery").newestText, "ВНИМАНИЕ! Напряжение батарей системы ниже 7V (требуется замена)");
    EXPECT_EQ(s.faults.at("power").count, 1);
    // The sink could take none of the rows: all of them wait.
    const qint64 appended = s.rowsLast[0] + s.rowsLast[1] + s.rowsLast[2] + s.rowsLast[3];
    EXPECT_EQ(s.sinkWaiting.at("jsonl"), appended);
    EXPECT_GT(s.exchanges, 0u);

    const auto bad = ReadMeterState(home.Path(), "2207");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->lastResult, PollResult::LineFault);
    EXPECT_EQ(bad->failuresInRow, 2);
    EXPECT_TRUE(bad->reason.contains("no-such-port")) << bad->reason.toStdString();
    EXPECT_FALSE(bad->lastCompleted.isValid());

    // The daily schedule and the default grace of an hour, on the test's clock.
    const QDateTime read1049 = s.lastCompleted;
    const struct {
        qint64 afterSeconds;
        bool goodOverdue;
        bool badOverdue;
    } moments[] = {
        {3600, false, false},
        {24 * 3600 + 59 * 60, false, false},
        {24 * 3600 + 61 * 60, true, true},
    };
    for (const auto& m : moments) {
        int code = -1;
        const QJsonObject status = StatusJson(home, read1049.addSecs(m.afterSeconds), &code);
        EXPECT_EQ(code, kStatusAttention) << "2207 fails whenever it is asked";
        EXPECT_EQ(MeterIn(status, "1049").value("overdue").toBool(), m.goodOverdue) << m.afterSeconds;
        EXPECT_EQ(MeterIn(status, "2207").value("overdue").toBool(), m.badOverdue) << m.afterSeconds;
        EXPECT_TRUE(MeterIn(status, "2207").value("failing").toBool());
        EXPECT_EQ(MeterIn(status, "2207").value("failuresInRow").toInt(), 2);
        EXPECT_FALSE(MeterIn(status, "1049").value("failing").toBool());
    }

    // Without the failing meter the answer is all well until 1049 is overdue.
    home.WriteSettings({"1049"}, {"[Ports]", "COM1=" + sim.Path(), "[Health]", "OverdueGrace=120"});
    int code = -1;
    StatusJson(home, read1049.addSecs(24 * 3600 + 61 * 60), &code);
    EXPECT_EQ(code, kStatusAllWell) << "a grace of two hours";
    StatusJson(home, read1049.addSecs(24 * 3600 + 121 * 60), &code);
    EXPECT_EQ(code, kStatusAttention);
}

TEST(PollHealth, StatusCommandPrintsALineEachAndExitsByTheWorstMeter)
{
    SimProgram sim(kLine.arg("false"));
    ASSERT_FALSE(sim.Path().isEmpty());
    PollerHome home;
    Register(home, sim.Path());
    const ProgramRun none = Program(home, {"--status"});
    EXPECT_EQ(none.exitCode, kStatusAllWell) << "no attempt yet: nothing known to be wrong";
    EXPECT_EQ(none.out.count('\n'), 2);
    EXPECT_TRUE(none.out.contains("опросов не было"));

    ASSERT_EQ(Program(home, {"--poll", "1049"}).exitCode, kPollCompleted);
    ASSERT_EQ(Program(home, {"--poll", "2207"}).exitCode, kPollPort);
    const ProgramRun text = Program(home, {"--status"});
    EXPECT_EQ(text.exitCode, kStatusAttention);
    const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << text.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("1049; ") && lines[0].contains("опрос завершен") && lines[0].contains("в срок") &&
                lines[0].contains("требуется замена") && lines[0].contains("jsonl"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("2207; ") && lines[1].contains("ошибка линии") && lines[1].contains("ошибок подряд: 1"))
        << lines[1].toStdString();

    const ProgramRun json = Program(home, {"--status", "--json"});
    EXPECT_EQ(json.exitCode, kStatusAttention);
    const QJsonObject status = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_FALSE(status.value("allWell").toBool());
    EXPECT_EQ(MeterIn(status, "1049").value("lastResult").toString(), "completed");
    EXPECT_EQ(MeterIn(status, "2207").value("lastResult").toString(), "line_fault");
    EXPECT_EQ(Program(home, {"--json"}).exitCode, kPollUsage);
}

TEST(PollHealth, ASilentMeterIsToldFromALineFault)
{
    SimProgram sim(kLine.arg("true"));
    ASSERT_FALSE(sim.Path().isEmpty());
    PollerHome home;
    Register(home, sim.Path(), {"NoReplyLimit=2"});
    EXPECT_EQ(Program(home, {"--poll", "1049"}).exitCode, kPollPort);
    const auto s = ReadMeterState(home.Path(), "1049");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lastResult, PollResult::Silent);
    EXPECT_EQ(s->failuresInRow, 1);
    EXPECT_GE(s->repetitions, 2u);
    EXPECT_EQ(s->exchanges, 0u);
}
