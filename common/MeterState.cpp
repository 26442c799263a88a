/*
 * Converts a meter's poll state to JSON and back, writes it as State/meter-<serial>.json under the
 * program folder, and reads it again. It also judges, from that state and the register's schedule,
 * whether a meter is overdue or failing. ReadMeterState returns none for a file that is too large,
 * is not a JSON object, or names another serial. Results travel as the labels in kResults, and an
 * unknown label reads back as None. Missing keys read as zeros, empty strings or invalid moments,
 * so files of other layouts still load.
 */
#include "MeterState.h"

#include "ReplaceFile.h"
#include "SerialText.h"
#include "TIniFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <sys/stat.h>

namespace {

struct ResultName {
    PollResult result;
    const char* name;
    const char* text;
};

// One row per result, holding its label for files, JSON and metrics and the operator's text; the
// three lookups below scan it in order.
const ResultName kResults[] = {
    {PollResult::None, "none", "опросов не было"},
    {PollResult::Completed, "completed", "опрос завершен"},
    {PollResult::LineFault, "line_fault", "ошибка линии"},
    {PollResult::Silent, "silent", "прибор не отвечает"},
    {PollResult::Refused, "refused", "чтение не завершено"},
    {PollResult::GivenUp, "given_up", "опрос прерван"},
};

// Files older or newer than this layout are read as far as their keys go.
constexpr int kLayout = 1;
// A state file is a few hundred bytes; anything larger is no state file.
constexpr qint64 kMaxFileBytes = 1 << 20;

QString Iso(const QDateTime& moment) { return moment.isValid() ? moment.toUTC().toString(Qt::ISODate) : QString(); }
// Absent or unparsable text gives an invalid QDateTime, which Iso writes back as an empty string,
// so a round trip keeps the field empty.
QDateTime FromIso(const QJsonValue& value)
{
    QDateTime moment = QDateTime::fromString(value.toString(), Qt::ISODate);
    return moment.isValid() ? moment.toUTC() : QDateTime();
}

QJsonArray Numbers(const std::array<qint64, kStateTables>& values)
{
    QJsonArray array;
    for (qint64 v : values)
        array.append(v);
    return array;
}

// A shorter array leaves trailing zeros, a longer one is cut at kStateTables, and a missing or
// non-array value gives all zeros.
std::array<qint64, kStateTables> NumbersFrom(const QJsonValue& value)
{
    std::array<qint64, kStateTables> values{};
    const QJsonArray array = value.toArray();
    for (int i = 0; i < kStateTables && i < array.size(); ++i)
        values[size_t(i)] = array.at(i).toInteger();
    return values;
}

QString StatePath(const QString& programFolder, const QString& serial)
{
    return StateFolder(programFolder) + QStringLiteral("/meter-%1.json").arg(serial);
}

}  // namespace

QString PollResultName(PollResult result)
{
    for (const ResultName& r : kResults)
        if (r.result == result)
            return QString::fromLatin1(r.name);
    return QStringLiteral("none");
}

// Any unknown or empty name maps to None, so a file with a mangled lastResult reads as never
// attempted and does not count as failing.
PollResult PollResultNamed(const QString& name)
{
    for (const ResultName& r : kResults)
        if (name == QLatin1String(r.name))
            return r.result;
    return PollResult::None;
}

QString PollResultText(PollResult result)
{
    for (const ResultName& r : kResults)
        if (r.result == result)
            return QString::fromUtf8(r.text);
    return {};
}

// The layout number is written with every file; FromJson does not read it back.
QJsonObject MeterState::ToJson() const
{
    QJsonObject sinks;
    for (const auto& [name, rows] : sinkWaiting)
        sinks.insert(name, rows);
    QJsonObject faultKinds;
    for (const auto& [kind, tally] : faults)
        faultKinds.insert(kind, QJsonObject{{"count", tally.count}, {"newestMoment", tally.newestMoment},
                                            {"newestText", tally.newestText}});
    QJsonArray newestMoments;
    for (const QString& moment : newest)
        newestMoments.append(moment);
    return QJsonObject{
        {"layout", kLayout},
        {"serial", serial},
        {"port", port},
        {"firstAttempt", Iso(firstAttempt)},
        {"lastAttempt", Iso(lastAttempt)},
        {"lastResult", PollResultName(lastResult)},
        {"reason", reason},
        {"lastCompleted", Iso(lastCompleted)},
        {"failuresInRow", failuresInRow},
        {"rowsLast", Numbers(rowsLast)},
        {"rowsTotal", Numbers(rowsTotal)},
        {"newest", newestMoments},
        {"sinkWaiting", sinks},
        {"exchanges", qint64(exchanges)},
        {"repetitions", qint64(repetitions)},
        {"checksumFailures", qint64(checksumFailures)},
        {"faults", faultKinds},
    };
}

// Each key is read on its own with a default, so a missing or mistyped key leaves that field at
// its default instead of failing the whole read.
MeterState MeterState::FromJson(const QJsonObject& o)
{
    MeterState s;
    s.serial = o.value("serial").toString();
    s.port = o.value("port").toString();
    s.firstAttempt = FromIso(o.value("firstAttempt"));
    s.lastAttempt = FromIso(o.value("lastAttempt"));
    s.lastResult = PollResultNamed(o.value("lastResult").toString());
    s.reason = o.value("reason").toString();
    s.lastCompleted = FromIso(o.value("lastCompleted"));
    s.failuresInRow = o.value("failuresInRow").toInt();
    s.rowsLast = NumbersFrom(o.value("rowsLast"));
    s.rowsTotal = NumbersFrom(o.value("rowsTotal"));
    const QJsonArray newestMoments = o.value("newest").toArray();
    for (int i = 0; i < kStateTables && i < newestMoments.size(); ++i)
        s.newest[size_t(i)] = newestMoments.at(i).toString();
    const QJsonObject sinks = o.value("sinkWaiting").toObject();
    for (auto it = sinks.begin(); it != sinks.end(); ++it)
        s.sinkWaiting[it.key()] = it.value().toInteger();
    s.exchanges = quint64(o.value("exchanges").toInteger());
    s.repetitions = quint64(o.value("repetitions").toInteger());
    s.checksumFailures = quint64(o.value("checksumFailures").toInteger());
    const QJsonObject faultKinds = o.value("faults").toObject();
    for (auto it = faultKinds.begin(); it != faultKinds.end(); ++it) {
        const QJsonObject t = it.value().toObject();
        s.faults[it.key()] = FaultTally{t.value("count").toInteger(), t.value("newestMoment").toString(),
                                        t.value("newestText").toString()};
    }
    return s;
}

QString StateFolder(const QString& programFolder) { return programFolder + QStringLiteral("/State"); }

bool WriteMeterState(const QString& programFolder, const MeterState& state, QString* error)
{
    // The serial names the file: one that could lead out of the folder is never written.
    if (!IsSafeSerial(state.serial)) {
        *error = QStringLiteral("недопустимый серийный номер \"%1\"").arg(state.serial);
        return false;
    }
    const QString folder = StateFolder(programFolder);
    // mkpath also succeeds when the folder already exists; the chmod then sets it to 0700 again on
    // every write.
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        *error = QStringLiteral("папка %1 не создана").arg(folder);
        return false;
    }
    const QString path = StatePath(programFolder, state.serial);
    // The file is written indented with mode 0600; on failure the reason comes from errno as
    // ReplaceFile left it.
    if (!ReplaceFile(path, QJsonDocument(state.ToJson()).toJson(QJsonDocument::Indented), 0600)) {
        *error = QStringLiteral("%1 не записан: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

std::optional<MeterState> ReadMeterState(const QString& programFolder, const QString& serial)
{
    // An unsafe serial is treated like an absent file.
    if (!IsSafeSerial(serial))
        return std::nullopt;
    QFile file(StatePath(programFolder, serial));
    // Sizes are checked before the read and the read itself is capped, so a file that grows
    // between the two steps still yields at most kMaxFileBytes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileBytes));
    if (!document.isObject())
        return std::nullopt;
    MeterState state = MeterState::FromJson(document.object());
    // A file whose serial key differs from the requested serial is ignored as if absent.
    if (state.serial != serial)
        return std::nullopt;
    return state;
}

PollPlan PlanOf(const TIniFile& reg, const QString& serial)
{
    // The schedule keys as the poller reads them: StepDay wins over StepHour,
    // and an interval of no hours (or neither key) is the daily poll.
    constexpr qint64 kHour = 3600;
    PollPlan plan;
    plan.automatic = reg.ReadBool(serial, QStringLiteral("Auto"), false);
    // Hour counts six-hour steps: Hour 2 gives 12 hours and a missing Hour gives 6; with StepHour
    // false, hours is 0.
    const int hours = reg.ReadBool(serial, QStringLiteral("StepHour"), true)
                          ? reg.ReadInteger(serial, QStringLiteral("Hour"), 1) * 6
                          : 0;
    // Example: StepDay false, StepHour true and Hour 3 give 18 h = 64800 s; StepDay true, a
    // missing StepDay, or hours of 0 or below give 86400 s.
    plan.intervalSeconds = reg.ReadBool(serial, QStringLiteral("StepDay"), true) || hours <= 0 ? 24 * kHour : hours * kHour;
    return plan;
}

int OverdueGraceMinutes(const TIniFile& settings)
{
    // A negative grace in the file is raised to 0.
    return std::max(0, settings.ReadInteger(QStringLiteral("Health"), QStringLiteral("OverdueGrace"), 60));
}

bool Overdue(const MeterState& state, const PollPlan& plan, const QDateTime& now, int graceMinutes)
{
    if (!plan.automatic || plan.intervalSeconds <= 0)
        return false;
    // Example: with an interval of 21600 s and a grace of 60 minutes, the meter is overdue once
    // more than 25200 s have passed since its last completion, or since its first attempt if it
    // never completed.
    const QDateTime since = state.lastCompleted.isValid() ? state.lastCompleted : state.firstAttempt;
    if (!since.isValid())
        return false;
    return since.secsTo(now) > plan.intervalSeconds + qint64(graceMinutes) * 60;
}

bool Failing(const MeterState& state)
{
    // None does not count as failing, so a state with no attempt recorded never marks the meter.
    return state.lastResult != PollResult::None && state.lastResult != PollResult::Completed;
}
