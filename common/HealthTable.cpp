/*
 * Builds the health table from three files, each read once. For every key of section Devises it
 * resolves the meter's serial, node text, port, schedule and state file, and judges whether the
 * meter is overdue or failing against one given moment. MeterHealth::ToJson turns each row into
 * the object the status and web views show. NewestFault picks the latest fault kind by its moment.
 * AttentionFirst returns pointers into the table's meters vector, so that vector must stay
 * unchanged while the pointers are used.
 */
#include "HealthTable.h"

#include "MeterEntry.h"
#include "MeterNode.h"
#include "SerialText.h"
#include "TIniFile.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

namespace {

// Indexed like the state's per-table arrays, so the order must stay current, hourly, daily, events
// to match C, H, D, M.
const char* const kTableNames[kStateTables] = {"current", "hourly", "daily", "events"};

// An invalid moment gives an empty string, so a meter never completed shows an empty lastCompleted
// rather than a date.
QString Iso(const QDateTime& moment) { return moment.isValid() ? moment.toUTC().toString(Qt::ISODate) : QString(); }

}  // namespace

std::optional<std::pair<QString, FaultTally>> MeterHealth::NewestFault() const
{
    std::optional<std::pair<QString, FaultTally>> newest;
    if (state)
        for (const auto& [kind, tally] : state->faults)
            if (!newest || tally.newestMoment > newest->second.newestMoment)
                newest = std::pair(kind, tally);
    return newest;
}

QJsonObject MeterHealth::ToJson() const
{
    QJsonObject o{{"serial", serial}, {"name", name}, {"port", port}, {"scheduled", plan.automatic},
                  {"intervalSeconds", plan.intervalSeconds}, {"overdue", overdue}, {"failing", failing}};
    // A meter with no state file gets only the register's fields and lastResult "none"; the
    // state's keys are left out, not written empty.
    if (!state) {
        o.insert("lastResult", PollResultName(PollResult::None));
        return o;
    }
    o.insert("lastAttempt", Iso(state->lastAttempt));
    o.insert("lastResult", PollResultName(state->lastResult));
    o.insert("reason", state->reason);
    o.insert("lastCompleted", Iso(state->lastCompleted));
    o.insert("failuresInRow", state->failuresInRow);
    QJsonObject rowsLast, rowsTotal, newest;
    for (int k = 0; k < kStateTables; ++k) {
        rowsLast.insert(kTableNames[k], state->rowsLast[size_t(k)]);
        rowsTotal.insert(kTableNames[k], state->rowsTotal[size_t(k)]);
        newest.insert(kTableNames[k], state->newest[size_t(k)]);
    }
    o.insert("rowsLast", rowsLast);
    o.insert("rowsTotal", rowsTotal);
    o.insert("newest", newest);
    QJsonObject sinks;
    for (const auto& [name, rows] : state->sinkWaiting)
        sinks.insert(name, rows);
    o.insert("sinkWaiting", sinks);
    QJsonObject faults;
    for (const auto& [kind, tally] : state->faults)
        faults.insert(kind, QJsonObject{{"count", tally.count}, {"newestMoment", tally.newestMoment},
                                        {"newestText", tally.newestText}});
    o.insert("faults", faults);
    o.insert("line", QJsonObject{{"exchanges", qint64(state->exchanges)}, {"repetitions", qint64(state->repetitions)},
                                 {"checksumFailures", qint64(state->checksumFailures)}});
    return o;
}

bool HealthTable::AllWell() const
{
    return std::none_of(meters.begin(), meters.end(), [](const MeterHealth& m) { return m.NeedsAttention(); });
}

HealthTable ReadHealthTable(const QString& programFolder, const QDateTime& now)
{
    const QDir folder(programFolder);
    // Each file read once: one table is one moment of them, and a key read costs no look at the disk.
    const TIniFile settings(folder.filePath(QStringLiteral("VgNetk57.ini")), TIniFile::Reading::Once);
    const TIniFile reg(folder.filePath(QStringLiteral("VgDevices.ini")), TIniFile::Reading::Once);
    const TIniFile device1(folder.filePath(QStringLiteral("Device_1.ini")), TIniFile::Reading::Once);
    HealthTable table;
    table.now = now;
    table.graceMinutes = OverdueGraceMinutes(settings);
    table.site = settings.ReadString(QStringLiteral("Publish"), QStringLiteral("Site"), QString());
    for (const QString& key : settings.ReadSection(QStringLiteral("Devises"))) {
        const auto entry = ReadMeterEntry(reg, key);
        MeterHealth m;
        // The poller names the state file by the entry's serial; a refused entry is never polled.
        const auto* read = std::get_if<MeterEntry>(&entry);
        // An entry that failed to read, or whose Serial is empty, falls back to the Devises key
        // itself.
        m.serial = read && !read->Serial.isEmpty() ? read->Serial : key;
        if (!IsSafeSerial(m.serial))
            continue;
        int number = 0;
        // A serial that parses as an integer gets the tree's node text; any other serial is shown
        // as "№" followed by its text.
        m.name = TIniFile::ParseInteger(m.serial, &number) ? MeterNodeText(number, device1) : QStringLiteral("№") + m.serial;
        m.port = read ? read->PcPort : QString();
        m.plan = PlanOf(reg, m.serial);
        m.state = ReadMeterState(programFolder, m.serial);
        // Without a state file, overdue and failing stay false, so a meter never attempted never
        // counts as needing attention.
        if (m.state) {
            m.overdue = Overdue(*m.state, m.plan, now, table.graceMinutes);
            m.failing = Failing(*m.state);
        }
        table.meters.push_back(std::move(m));
    }
    return table;
}

std::vector<const MeterHealth*> AttentionFirst(const HealthTable& table)
{
    std::vector<const MeterHealth*> order;
    for (const MeterHealth& m : table.meters)
        order.push_back(&m);
    std::stable_partition(order.begin(), order.end(), [](const MeterHealth* m) { return m->NeedsAttention(); });
    return order;
}
