/*
 * Builds a meter table's export in pieces. The stream opens the table on the first Next, bisects
 * to the period's stretch of records, then writes rows until a piece reaches the asked size. The
 * opening bracket or CSV header goes in the first piece and the closing bracket in the last, after
 * which Done is true and Next returns empty. ExportRows drains one stream in one-megabyte pieces.
 */
#include "ArchiveExport.h"

#include "DbfTable.h"
#include "RowFormat.h"
#include "RowText.h"
#include "TimeOrder.h"

ExportStream::ExportStream(const QString& tablePath, const QString& serial, ArchiveKind kind, const WebPeriod& period,
                           ExportFormat format)
    : m_path(tablePath), m_kind(kind), m_period(period), m_json(format == ExportFormat::Json)
{
    RowText::AppendJsonString(m_serialJson, serial.toStdString());
}

ExportStream::~ExportStream() = default;

void ExportStream::Open()
{
    m_table = std::make_unique<DbfTable>(m_path);
    m_rows = std::make_unique<RowFormat>(m_table->Fields(), !m_json);
    const int count = int(m_table->RecordCount());
    const auto momentOf = [this](int row) {
        m_table->Go(uint32_t(row) + 1);
        return m_rows->Time(*m_table);
    };
    // Without a bounded period every record is taken. PeriodRows gives zero-based half-open rows,
    // so the stretch {3, 10} becomes records 4 through 10, counted from 1.
    const RowStretch stretch = m_period.Bounded() ? PeriodRows(count, momentOf, m_period.from, m_period.to) : RowStretch{0, count};
    m_next = uint32_t(stretch.first) + 1;
    m_last = uint32_t(stretch.last);
}

QByteArray ExportStream::Next(size_t bytes)
{
    if (m_done)
        return {};
    if (!m_table)
        Open();
    std::string out;
    out.reserve(bytes + 4096);
    if (!m_started) {
        m_started = true;
        if (m_json)
            out.push_back('[');
        else
            m_rows->AppendCsvHeader(out);
    }
    // Open's bisection leaves the cursor on some probed record, so each piece seeks back. An empty
    // stretch skips the seek and finishes in this same call.
    if (m_next <= m_last)
        m_table->Go(m_next);
    // The size is checked before each row, so a piece can pass `bytes` by one row.
    for (; m_next <= m_last && !m_table->Eof() && out.size() < bytes; ++m_next, m_table->Next()) {
        if (m_json) {
            if (!m_first)
                out.append(",\n");
            m_rows->AppendRowObject(out, m_serialJson, ArchiveFiles::Table(m_kind).name, *m_table, m_moments);
        } else {
            m_rows->AppendCsvRow(out, *m_table, m_moments);
        }
        m_first = false;
    }
    // An empty stretch gives "[" and "]" in one piece for JSON, or only the header for CSV.
    if (m_next > m_last || m_table->Eof()) {
        if (m_json)
            out.append("]\n");
        m_done = true;
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ExportRows(const QString& tablePath, const QString& serial, ArchiveKind kind, const WebPeriod& period,
                      ExportFormat format)
{
    ExportStream stream(tablePath, serial, kind, period, format);
    QByteArray all;
    while (!stream.Done())
        all += stream.Next(1 << 20);
    return all;
}
