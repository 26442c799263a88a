/*
 * Writes reading-run results into DBF tables. AppendCurrent fills one row with the computer's
 * time, the decoded meter clock and the current values. AppendArchive and AppendEvents first
 * require the kind's stored columns. They then hand the record bytes to AppendRecords, which
 * appends one row per record inside a single batch and stamps each row with its meter address.
 * Archive row times start from FirstRowTime, which takes the table's last TIME, the meter clock
 * and the count, and then rise by RowStep for each row.
 */
#include "ArchiveAppend.h"

#include "ArchiveTime.h"
#include "Cp1251.h"
#include "DbfTable.h"
#include "RecordDecoding.h"
#include "RowTime.h"
#include "StoredColumns.h"

namespace K57 {
namespace {

// TIME of the table's last row; none for an empty table.
std::optional<uint32_t> LastTime(DbfTable& table)
{
    // Last() moves to the final row before TIME is read, and the count check keeps an empty table
    // from reporting a time.
    table.Last();
    if (table.RecordCount() == 0)
        return std::nullopt;
    return uint32_t(table.AsInteger(QStringLiteral("TIME")));
}

// One row a record, in one batch, with the record's meter address as PFLASH;
// `fill` sets the row's other columns from the record.
template <typename Fill>
void AppendRecords(DbfTable& table, const uint8_t* records, int count, uint16_t firstAddress, const RingArea& area,
                   Fill fill)
{
    uint16_t address = firstAddress;
    table.BeginBatch();
    for (int i = 0; i < count; ++i) {
        table.Append();
        fill(records + i * area.recordSize);
        table.SetInteger("PFLASH", address);
        table.Post();
        // Each row's PFLASH is the address that the ring area's Next yields from the previous one,
        // starting at firstAddress.
        address = area.Next(address);
    }
    // All rows are committed together, so a failure part way through leaves none of them.
    table.CommitBatch();
}

}  // namespace

void AppendCurrent(DbfTable& table, const CurrentValues& v, const QDateTime& now)
{
    table.RequireFields(StoredColumnNames(ArchiveKind::Current));
    const auto board = Oldk57::DecodeTime(v.Clock);
    const QString invalid = QStringLiteral("Ошибка");
    table.BeginBatch();
    table.Append();
    table.SetString("COMTIME", now.toString(QStringLiteral("HH:mm:ss")));
    table.SetString("COMDATE", now.toString(QStringLiteral("dd.MM.yy")));
    // A clock that does not decode is stored as the invalid text in both the time and the date
    // columns, and the row is still written.
    table.SetString("BOARDTIME", board ? Oldk57::TimeText(*board) : invalid);
    table.SetString("BOARDDATE", board ? Oldk57::DateText(*board) : invalid);
    table.SetString("CONDITION", Cp1251::Decode(v.Condition));
    table.SetDouble("V", v.V);
    table.SetDouble("T", v.T);
    table.SetDouble("T1", v.T1);
    table.SetDouble("T2", v.T2);
    table.SetDouble("UM", v.UM);
    table.SetDouble("E", v.E);
    table.SetDouble("ALLUM", v.AllUM);
    table.SetDouble("ALLE", v.AllE);
    table.SetString("WORKTIME", WorkTimeText(v.WorkTime));
    table.Post();
    table.CommitBatch();
}

void AppendArchive(DbfTable& table, ArchiveKind kind, const uint8_t* records, int count, uint16_t firstAddress,
                   const RingArea& area, uint32_t meterClock, double version, int type)
{
    table.RequireFields(StoredColumnNames(kind));
    // The columns are checked even when there is nothing to append, so a table with the wrong
    // layout fails on every run.
    if (count == 0)
        return;
    // The time is written per row inside the fill and then raised by RowStep(kind). With a step s
    // and a first time T, three records get T, T+s and T+2s.
    uint32_t time = FirstRowTime(kind, LastTime(table), meterClock, count);
    AppendRecords(table, records, count, firstAddress, area, [&](const uint8_t* record) {
        const ArchiveValues v = DecodeArchiveRecord(record, kind, version, type);
        table.SetInteger("TIME", int32_t(time));
        table.SetDouble("T1", v.T1);
        table.SetDouble("T2", v.T2);
        table.SetDouble("MUV", v.MUV);
        table.SetDouble("EV", v.EV);
        time += RowStep(kind);
    });
}

void AppendEvents(DbfTable& table, const uint8_t* records, int count, uint16_t firstAddress, const RingArea& area)
{
    table.RequireFields(StoredColumnNames(ArchiveKind::Events));
    if (count == 0)
        return;
    AppendRecords(table, records, count, firstAddress, area, [&](const uint8_t* record) {
        const EventValues e = DecodeEventRecord(record);
        table.SetInteger("TIME", int32_t(e.Time));
        table.SetInteger("TYPE", e.Type);
        table.SetInteger("PARAMETR1", e.P1);
        table.SetInteger("PARAMETR2", e.P2);
        table.SetInteger("PARAMETR3", e.P3);
    });
}

}  // namespace K57
