// What is known of each meter's polls, for the operator (--status, the web
// view's "Состояние опроса", the window's marks) and for monitoring (/metrics).
// Whoever polls a meter (the window, --poll, the daemon or its children)
// writes its file after each poll; nobody else writes it. One small JSON file
// per meter, State/meter-<serial>.json in the program folder (the folder mode
// 700, files 600), replaced whole (ReplaceFile): separate processes polling
// separate meters never touch each other's file, and a reader sees the last
// file whole or the one before it.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

class TIniFile;

// How the last attempt ended.
enum class PollResult {
    None,       // never attempted
    Completed,  // "Чтение завершено"
    LineFault,  // port, connection or modem: the line, not the meter
    Silent,     // the meter answered none of NoReplyLimit repetitions in a row
    Refused,    // the meter answered but the run did not complete (password, wrong meter, table error)
    GivenUp,    // given up: --timeout, the watchdog, a stop
};
// "completed", "line_fault", ... (the files', the JSON's and the metrics' label).
QString PollResultName(PollResult result);
PollResult PollResultNamed(const QString& name);
// The operator's words for it.
QString PollResultText(PollResult result);

// The meters' own alarms of one kind (FaultEvents.h) seen in the polls' event rows.
struct FaultTally {
    qint64 count = 0;
    QString newestMoment;  // ISO 8601, the meter's event time
    QString newestText;
    bool operator==(const FaultTally&) const = default;
};

constexpr int kStateTables = 4;  // C, H, D, M

struct MeterState {
    QString serial;
    QString port;                 // the register's "PC Port" at the last attempt
    QDateTime firstAttempt;       // UTC: the first attempt recorded (overdue for a meter never read)
    QDateTime lastAttempt;        // UTC
    PollResult lastResult = PollResult::None;
    QString reason;               // the line fault's or the plug-in's text of the last attempt
    QDateTime lastCompleted;      // UTC
    int failuresInRow = 0;        // attempts since the last completed one
    std::array<qint64, kStateTables> rowsLast{};   // appended by the last poll, C, H, D, M
    std::array<qint64, kStateTables> rowsTotal{};  // appended by all polls recorded
    std::array<QString, kStateTables> newest{};    // the newest row's moment per table, ISO 8601
    std::map<QString, qint64> sinkWaiting;         // by sink name: rows of this meter not yet taken
    quint64 exchanges = 0, repetitions = 0, checksumFailures = 0;  // the line's noise during its polls
    std::map<QString, FaultTally> faults;          // by kind

    QJsonObject ToJson() const;
    static MeterState FromJson(const QJsonObject& object);
    bool operator==(const MeterState&) const = default;
};

// <programFolder>/State
QString StateFolder(const QString& programFolder);
// Writes the meter's file whole; false with the reason in *error.
bool WriteMeterState(const QString& programFolder, const MeterState& state, QString* error);
// The meter's file; none when absent or unreadable.
std::optional<MeterState> ReadMeterState(const QString& programFolder, const QString& serial);

// What the register says of a meter's schedule.
struct PollPlan {
    bool automatic = false;   // "Auto": polled on a schedule at all
    qint64 intervalSeconds = 0;  // StepDay: a day; StepHour: Hour x 6 h
};
PollPlan PlanOf(const TIniFile& reg, const QString& serial);

// The grace in minutes of section "Health", key "OverdueGrace" of the settings file (60).
int OverdueGraceMinutes(const TIniFile& settings);

// Overdue: the schedule says the meter should have been read and its last
// completed poll (for one never read: its first attempt) is older than its
// interval plus the grace. A meter without a schedule, or never attempted, is not.
bool Overdue(const MeterState& state, const PollPlan& plan, const QDateTime& now, int graceMinutes);
// Failing: its last attempt did not complete.
bool Failing(const MeterState& state);
