/*
 * Builds the text of the /metrics reply from a HealthTable. Exposition gathers everything in one
 * reserved buffer: each Family call writes the HELP and TYPE lines and sets the name that the
 * following Sample calls repeat, so a family's samples must come right after its Family call. The
 * per-meter families come first, then sums per sink and per line, then this process's figures from
 * /proc. Label texts are built once per meter, result and table, and reused in every family.
 * MetricsReply reads the health table at the current moment and wraps the text in a 200 reply.
 */
#include "MetricsText.h"

#include <QFile>

#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <unistd.h>

namespace {

// Paired by index with the state's rowsTotal and rowsLast arrays: the label kTables[k] goes with
// element k.
const char* const kTables[kStateTables] = {"current", "hourly", "daily", "events"};
// Each meter gets one vgk57_meter_last_result sample per entry, 1 only for the entry equal to its
// last result: six entries give six samples per meter.
const PollResult kResults[] = {PollResult::None,    PollResult::Completed, PollResult::LineFault,
                               PollResult::Silent,  PollResult::Refused,   PollResult::GivenUp};

// A label value: backslash, double quote and line feed escaped.
QByteArray Escaped(const QString& value)
{
    // The escaping works byte by byte on UTF-8; multibyte sequences never contain these ASCII
    // bytes, so they pass through unchanged.
    const QByteArray utf8 = value.toUtf8();
    // Nothing to escape: the UTF-8 is returned as it is, without building a second buffer.
    if (!utf8.contains('\\') && !utf8.contains('"') && !utf8.contains('\n'))
        return utf8;
    // Example: the value say "hi" becomes say \"hi\".
    QByteArray out;
    for (char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Whole numbers (most samples) written directly: the same text as the 'g'
// form with 17 digits gives them, at a fraction of its cost.
QByteArray Number(double value)
{
    // Below 1e15 in size the cast to qint64 is exact. NaN fails both comparisons and infinities
    // fail one, so they take the 'g' path; negative zero is kept out so it keeps its sign.
    // Example: 1700000000.0 gives "1700000000", and 1700000000.25 goes to the 'g' form.
    constexpr double kWhole = 1e15;
    if (value > -kWhole && value < kWhole && value == double(qint64(value)) && !(value == 0 && std::signbit(value)))
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', 17);
}

// Sample writes m_name, which holds whatever name the latest Family call stored.
class Exposition {
public:
    explicit Exposition(qsizetype expectedBytes) { m_text.reserve(expectedBytes); }
    // The family's HELP and TYPE lines, once, before its samples.
    void Family(const char* name, const char* type, const char* help)
    {
        // Example: Family("vgk57_meters", "gauge", "Meters in the register.") writes "# HELP
        // vgk57_meters Meters in the register." and then "# TYPE vgk57_meters gauge".
        m_text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
        m_name = name;
    }
    void Sample(const QByteArray& labels, double value)
    {
        m_text += m_name;
        // No braces for an empty label set, as in the process figures: "process_cpu_seconds_total
        // 12.5".
        if (!labels.isEmpty())
            m_text.append('{').append(labels).append('}');
        m_text.append(' ').append(Number(value)).append('\n');
    }
    // A sample whose labels are the meter's and one more, without joining them first.
    void Sample(const QByteArray& labels, const QByteArray& more, double value)
    {
        // The comma is always written, so callers pass a non-empty first label set: the meter's
        // serial, port and site.
        m_text.append(m_name).append('{').append(labels).append(',').append(more).append('}');
        m_text.append(' ').append(Number(value)).append('\n');
    }
    QByteArray Text() const { return m_text; }

private:
    QByteArray m_text;
    QByteArray m_name;
};

// Example: Label("serial", "123") gives serial="123".
QByteArray Label(const char* name, const QString& value) { return QByteArray(name) + "=\"" + Escaped(value) + '"'; }

// Milliseconds since the epoch, turned into seconds with a fraction: 1500 ms gives 1.5.
double Seconds(const QDateTime& moment) { return double(moment.toMSecsSinceEpoch()) / 1000.0; }

// This process: CPU seconds, resident bytes and start moment from /proc.
void ProcessFigures(Exposition& out)
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    // If the file can't be read, the three process families are left out altogether.
    if (!stat.open(QIODevice::ReadOnly))
        return;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis: state is field 3; utime 14, stime 15, starttime 22, rss 24.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 22)
        return;
    // CPU times and starttime are counted in clock ticks, and rss in pages.
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    const double pageBytes = double(::sysconf(_SC_PAGESIZE));
    QFile uptime(QStringLiteral("/proc/uptime"));
    double up = 0;
    if (uptime.open(QIODevice::ReadOnly))
        up = uptime.readAll().split(' ').value(0).toDouble();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    out.Family("process_cpu_seconds_total", "counter", "CPU time of the web view process, user and system.");
    out.Sample({}, (f[11].toDouble() + f[12].toDouble()) / ticks);
    out.Family("process_resident_memory_bytes", "gauge", "Resident memory of the web view process.");
    // Example: 2560 pages of 4096 bytes give 10485760 bytes.
    out.Sample({}, f[21].toDouble() * pageBytes);
    out.Family("process_start_time_seconds", "gauge", "Start of the web view process, seconds since the epoch.");
    // The boot moment is now minus the uptime; the start is that plus starttime in seconds.
    // Example: now 1000000, uptime 5000, starttime 20000 ticks at 100 per second gives 1000000 -
    // 5000 + 200 = 995200.
    out.Sample({}, now - up + f[19].toDouble() / ticks);
}

}  // namespace

QByteArray MetricsText(const HealthTable& table)
{
    // About 1.7 kB of text per meter: one allocation for the whole reply.
    Exposition out(4096 + 2048 * qsizetype(table.meters.size()));
    // The result and table labels are the same for every meter, so they are escaped once here and
    // not once per sample.
    std::array<QByteArray, std::size(kResults)> resultLabels;
    for (size_t r = 0; r < std::size(kResults); ++r)
        resultLabels[r] = Label("result", PollResultName(kResults[r]));
    std::array<QByteArray, kStateTables> tableLabels;
    for (int k = 0; k < kStateTables; ++k)
        tableLabels[size_t(k)] = Label("table", QString::fromLatin1(kTables[k]));
    // The pointers point into table.meters, which this function only reads, so they stay valid
    // until it returns.
    std::vector<std::pair<const MeterHealth*, QByteArray>> meters;
    for (const MeterHealth& m : table.meters)
        meters.emplace_back(&m, Label("serial", m.serial) + ',' + Label("port", m.port) + ',' + Label("site", table.site));

    out.Family("vgk57_meters", "gauge", "Meters in the register.");
    out.Sample(Label("site", table.site), double(table.meters.size()));
    out.Family("vgk57_meter_last_completed_timestamp_seconds", "gauge", "Moment of the meter's last completed poll.");
    // A meter with no state, or with an invalid moment, has no sample in this family at all rather
    // than a 0.
    for (const auto& [m, labels] : meters)
        if (m->state && m->state->lastCompleted.isValid())
            out.Sample(labels, Seconds(m->state->lastCompleted));
    out.Family("vgk57_meter_last_attempt_timestamp_seconds", "gauge", "Moment of the meter's last poll attempt.");
    for (const auto& [m, labels] : meters)
        if (m->state && m->state->lastAttempt.isValid())
            out.Sample(labels, Seconds(m->state->lastAttempt));
    out.Family("vgk57_meter_last_result", "gauge", "How the last attempt ended: 1 for its result, 0 for the others.");
    for (const auto& [m, labels] : meters) {
        // A meter never polled counts as None, so its None sample is 1.
        const PollResult result = m->state ? m->state->lastResult : PollResult::None;
        for (size_t r = 0; r < std::size(kResults); ++r)
            out.Sample(labels, resultLabels[r], kResults[r] == result ? 1 : 0);
    }
    out.Family("vgk57_meter_failures_in_row", "gauge", "Attempts since the meter's last completed poll.");
    for (const auto& [m, labels] : meters)
        out.Sample(labels, m->state ? m->state->failuresInRow : 0);
    out.Family("vgk57_meter_overdue", "gauge", "1 when the schedule says the meter should have been read and it was not.");
    for (const auto& [m, labels] : meters)
        out.Sample(labels, m->overdue ? 1 : 0);
    out.Family("vgk57_meter_rows_appended_total", "counter", "Rows the polls appended, by table.");
    for (const auto& [m, labels] : meters)
        for (int k = 0; k < kStateTables; ++k)
            out.Sample(labels, tableLabels[size_t(k)], m->state ? double(m->state->rowsTotal[size_t(k)]) : 0);
    out.Family("vgk57_meter_rows_last_poll", "gauge", "Rows the last poll appended, by table.");
    for (const auto& [m, labels] : meters)
        for (int k = 0; k < kStateTables; ++k)
            out.Sample(labels, tableLabels[size_t(k)], m->state ? double(m->state->rowsLast[size_t(k)]) : 0);
    out.Family("vgk57_meter_fault_events_total", "counter", "Fault events the meter reported, by kind.");
    // Only fault kinds present in a meter's state give samples; a kind it never reported has no
    // series for that meter.
    for (const auto& [m, labels] : meters)
        if (m->state)
            for (const auto& [kind, tally] : m->state->faults)
                out.Sample(labels, Label("kind", kind), double(tally.count));

    // Per sink and per line: the meters' figures summed.
    std::map<QString, qint64> sinks;
    // std::map keeps ports and sink names sorted, so the samples keep the same order from one
    // reply to the next.
    struct Line {
        quint64 exchanges = 0, repetitions = 0, checksumFailures = 0;
    };
    std::map<QString, Line> lines;
    // Meters without state add nothing, so a line shows up only when at least one meter on its
    // port has state. Example: two meters with 3 and 4 rows waiting for the same sink give 7.
    for (const MeterHealth& m : table.meters) {
        if (!m.state)
            continue;
        for (const auto& [name, rows] : m.state->sinkWaiting)
            sinks[name] += rows;
        Line& line = lines[m.port];
        line.exchanges += m.state->exchanges;
        line.repetitions += m.state->repetitions;
        line.checksumFailures += m.state->checksumFailures;
    }
    out.Family("vgk57_sink_rows_waiting", "gauge", "Rows of the meters' tables a sink has not taken yet.");
    for (const auto& [name, rows] : sinks)
        out.Sample(Label("sink", name) + ',' + Label("site", table.site), double(rows));
    // A pointer to the Line field lets the three line counters share one loop.
    const auto lineFamily = [&](const char* name, const char* help, quint64 Line::*field) {
        out.Family(name, "counter", help);
        for (const auto& [port, line] : lines)
            out.Sample(Label("port", port) + ',' + Label("site", table.site), double(line.*field));
    };
    lineFamily("vgk57_line_exchanges_total", "Replies the meters of the line gave during polls.", &Line::exchanges);
    lineFamily("vgk57_line_repetitions_total", "Requests sent again on the line (no reply, or a corrupted one).",
               &Line::repetitions);
    lineFamily("vgk57_line_checksum_failures_total", "Replies on the line that failed their checksum.",
               &Line::checksumFailures);
    // The process figures come last and may be missing when /proc can't be read.
    ProcessFigures(out);
    return out.Text();
}

WebReply MetricsReply(const QString& programFolder)
{
    return WebReply{200, "text/plain; version=0.0.4; charset=utf-8",
                    MetricsText(ReadHealthTable(programFolder, QDateTime::currentDateTime())), {}};
}
