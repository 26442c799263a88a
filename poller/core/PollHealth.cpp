/*
 * Follows one poll at a time in m_poll, from Begin to Finish, and writes its outcome into the
 * meter's state file through Record. Begin takes the archive tables' row counts and the link's
 * counters, and Fault and GivenUp note the cause, with the first fault kept. Finish records the
 * poll and reads the tables for added rows, newest moments and alarm events. A Fault for a serial
 * with no poll under way is recorded at once, without reading tables. The existing state file is
 * read and updated, so totals carry over from poll to poll.
 */
#include "PollHealth.h"

#include "ArchiveFiles.h"
#include "ArchiveMoment.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "EventText.h"
#include "FaultEvents.h"
#include "Publisher.h"

#include <QDebug>
#include <QFileInfo>

namespace {

// The plug-in text that marks a run as completed; Record compares it exactly.
const QString kCompleted = QStringLiteral("Чтение завершено");

QString TablePath(const QString& archiveFolder, const QString& serial, ArchiveKind kind)
{
    return DbfTable::ResolvePath(ArchiveFiles::TablePath(archiveFolder, serial, kind));
}

// The moment of the table's current row: the meter's clock of a current
// reading, the TIME of an archive row; empty when it reads as none.
QString RowMoment(const DbfTable& table, ArchiveKind kind, ArchiveMoment& moments)
{
    std::string text;
    // A current reading takes its moment from the raw BoardDate and BoardTime fields; every other
    // kind uses the integer Time field.
    const bool ok = kind == ArchiveKind::Current
                        ? moments.AppendBoard(text, table.Raw(table.FieldIndex(QStringLiteral("BoardDate"))),
                                              table.Raw(table.FieldIndex(QStringLiteral("BoardTime"))))
                        : moments.AppendTime(text, uint32_t(table.AsInteger(QStringLiteral("Time"))));
    return ok ? QString::fromStdString(text) : QString();
}

// The newest row of each table, and the meters' alarms among the events past `before`.
void ReadTables(const QString& archiveFolder, const QString& serial, const RowCounts& before, MeterState& state)
{
    ArchiveMoment moments;
    for (int k = 0; k < kStateTables; ++k) {
        const auto kind = ArchiveKind(k);
        const QString path = TablePath(archiveFolder, serial, kind);
        // A missing or empty table leaves that table's newest moment as the state file had it.
        if (!QFileInfo::exists(path))
            continue;
        try {
            DbfTable table(path);
            if (table.RecordCount() == 0)
                continue;
            // Row numbers start at 1. With 10 rows before and 13 now, the newest is row 13 and
            // events are scanned from row 11 to 13.
            table.Go(table.RecordCount());
            state.newest[size_t(k)] = RowMoment(table, kind, moments);
            // Only the events table is scanned for alarms, and only when it has grown since Begin.
            if (kind != ArchiveKind::Events || table.RecordCount() <= before.rows[size_t(k)])
                continue;
            for (table.Go(before.rows[size_t(k)] + 1); !table.Eof(); table.Next()) {
                const auto type = uint8_t(table.AsInteger(QStringLiteral("Type")));
                const std::optional<QString> fault = FaultKind(type);
                // Event types that FaultKind does not map are not counted.
                if (!fault)
                    continue;
                FaultTally& tally = state.faults[*fault];
                ++tally.count;
                const QString moment = RowMoment(table, kind, moments);
                // Rows come in the meter's order; a later row with an earlier stamp does not replace the newest.
                if (tally.newestMoment.isEmpty() || moment >= tally.newestMoment) {
                    tally.newestMoment = moment;
                    tally.newestText = Oldk57::EventText(type, uint8_t(table.AsInteger(QStringLiteral("Parametr1"))),
                                                         uint8_t(table.AsInteger(QStringLiteral("Parametr2"))),
                                                         uint8_t(table.AsInteger(QStringLiteral("Parametr3"))));
                }
            }
        } catch (const DbfError& e) {
            // An error in one table is logged and the loop goes on to the next; whatever that
            // table had already set stays.
            qWarning().noquote() << QStringLiteral("Прибор %1: состояние опроса: %2").arg(serial, e.Message());
        }
    }
}

}  // namespace

PollHealth::PollHealth(const QString& programFolder, const TVgNetCommunication& link, Publisher& publisher,
                       std::function<QDateTime()> clock)
    : m_programFolder(programFolder), m_link(link), m_publisher(publisher), m_clock(std::move(clock))
{
}

void PollHealth::Begin(const QString& serial, const QString& port, const QString& archiveFolder)
{
    m_poll = Poll{serial, port, archiveFolder, m_clock().toUTC(), RowCounts::Of(archiveFolder, serial),
                  m_link.LineCounters(), PollResult::None, {}};
}

void PollHealth::Fault(const QString& serial, PollResult kind, const QString& why)
{
    if (!m_poll || m_poll->serial != serial) {
        // No poll began: nothing was read, only the attempt counts.
        Record(Poll{serial, {}, {}, m_clock().toUTC(), {}, m_link.LineCounters(), kind, why}, {}, false);
        return;
    }
    if (m_poll->fault == PollResult::None) {  // the first fault is the cause
        m_poll->fault = kind;
        m_poll->why = why;
    }
}

void PollHealth::GivenUp()
{
    if (m_poll && m_poll->fault == PollResult::None)
        m_poll->fault = PollResult::GivenUp;
}

void PollHealth::Finish(const QString& pluginText)
{
    if (!m_poll)
        return;
    // m_poll is cleared before recording, so a later Fault for this serial counts as a new
    // attempt.
    const Poll poll = *std::exchange(m_poll, std::nullopt);
    Record(poll, pluginText, true);
}

void PollHealth::Record(const Poll& poll, const QString& pluginText, bool tablesRead)
{
    // A missing or unreadable file starts from a default MeterState.
    MeterState state = ReadMeterState(m_programFolder, poll.serial).value_or(MeterState{});
    state.serial = poll.serial;
    if (!poll.port.isEmpty())
        state.port = poll.port;
    // The first attempt is set only once; after that only lastAttempt moves.
    if (!state.firstAttempt.isValid())
        state.firstAttempt = poll.started;
    state.lastAttempt = poll.started;
    // A run that completed before a stop or a deadline reached it stays completed.
    const bool givenUpTooLate = poll.fault == PollResult::GivenUp && pluginText == kCompleted;
    if (poll.fault != PollResult::None && !givenUpTooLate) {
        state.lastResult = poll.fault;
        // The fault's own reason wins; when it has none, the plug-in's text is used.
        state.reason = poll.why.isEmpty() ? pluginText : poll.why;
    } else if (pluginText == kCompleted) {
        state.lastResult = PollResult::Completed;
        state.reason.clear();
        state.lastCompleted = poll.started;
    } else {
        state.lastResult = PollResult::Refused;
        state.reason = pluginText;
    }
    // For example, three failed polls leave 3, and the next completed poll resets it to 0.
    state.failuresInRow = state.lastResult == PollResult::Completed ? 0 : state.failuresInRow + 1;

    state.rowsLast = {};
    if (tablesRead && !poll.archiveFolder.isEmpty()) {
        const RowCounts after = RowCounts::Of(poll.archiveFolder, poll.serial);
        for (int k = 0; k < kStateTables; ++k) {
            // A table made anew since counts from nothing.
            const qint64 added = qint64(after.rows[size_t(k)]) - qint64(std::min(poll.before.rows[size_t(k)], after.rows[size_t(k)]));
            state.rowsLast[size_t(k)] = added;
            state.rowsTotal[size_t(k)] += added;
        }
        ReadTables(poll.archiveFolder, poll.serial, poll.before, state);
        // Rows not yet taken by the sinks are updated only when the tables were read, otherwise
        // the stored value stays.
        state.sinkWaiting = m_publisher.Untaken(poll.serial, poll.archiveFolder);
    }
    const TVgNetCommunication::Counters& now = m_link.LineCounters();
    // The counters add what the link counted between Begin and now.
    state.exchanges += now.exchanges - poll.counters.exchanges;
    state.repetitions += now.repetitions - poll.counters.repetitions;
    state.checksumFailures += now.checksumFailures - poll.counters.checksumFailures;

    // A write failure is only logged; the poll's outcome is not retried.
    if (QString error; !WriteMeterState(m_programFolder, state, &error))
        qWarning().noquote() << QStringLiteral("Прибор %1: состояние опроса не записано: %2").arg(poll.serial, error);
}
