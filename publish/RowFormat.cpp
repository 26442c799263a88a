/*
 * Classifies a table's columns once, by upper-cased name and numeric type, then formats each row
 * straight from its raw column bytes. The moment comes from TIME when present, else from the
 * BOARDDATE and BOARDTIME pair, and the event text needs the TYPE and PARAMETR3 columns. JSON goes
 * through AppendJsonColumns or AppendRowObject, and CSV through AppendCsvHeader and then
 * AppendCsvRow for each row. Decode switches TIME to moment text and adds a TEXT column.
 */
#include "RowFormat.h"

#include "DbfTable.h"
#include "EventText.h"
#include "RowText.h"

#include <charconv>

namespace {

// A stored integer as Windows reads it (taken modulo 2^32 for TIME); none for blank text.
std::optional<int64_t> Integer(QByteArrayView stored)
{
    const QByteArrayView text = RowText::TrimmedNumber(stored);
    if (text.isEmpty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must parse as a number: "12x" leaves end short of the text and gives
    // none.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // Rounds half away from zero: 12.5 gives 13, -2.5 gives -3.
    return int64_t(value < 0 ? value - 0.5 : value + 0.5);
}

}  // namespace

RowFormat::RowFormat(const DbfFields& fields, bool decode) : m_decode(decode)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const DbfField& f = fields[i];
        const QString name = f.name.toUpper();
        Column c;
        c.numeric = f.IsNumeric();
        const std::string utf8 = f.name.toStdString();
        RowText::AppendJsonString(c.jsonName, utf8);
        c.jsonName.push_back(':');
        RowText::AppendCsvField(c.csvName, utf8);
        const int index = int(i);
        // A later column with the same name replaces the earlier index; TIME and TYPE count only
        // when numeric.
        if (name == QLatin1String("TIME") && c.numeric) {
            m_time = index;
            c.isTime = true;
        } else if (name == QLatin1String("BOARDDATE")) {
            m_boardDate = index;
        } else if (name == QLatin1String("BOARDTIME")) {
            m_boardTime = index;
        } else if (name == QLatin1String("TYPE") && c.numeric) {
            m_type = index;
        } else if (name.startsWith(QLatin1String("PARAMETR")) && name.size() == 9 && c.numeric) {
            const int n = name.back().digitValue();
            if (n >= 1 && n <= 3)
                m_params[n - 1] = index;
        }
        m_columns.push_back(std::move(c));
    }
}

std::optional<uint32_t> RowFormat::Time(const DbfTable& table) const
{
    if (m_time >= 0) {
        const auto value = Integer(table.Raw(m_time));
        if (!value)
            return std::nullopt;
        // Keeps the low 32 bits of the rounded value, so a negative TIME wraps to a large count
        // before the Oldk57 range check.
        const auto time = uint32_t(uint64_t(*value));
        if (time < Oldk57::FirstValidTime || time >= Oldk57::EndValidTime)
            return std::nullopt;
        return time;
    }
    if (m_boardDate >= 0 && m_boardTime >= 0)
        return ArchiveMoment::BoardTime(table.Raw(m_boardDate), table.Raw(m_boardTime));
    return std::nullopt;
}

void RowFormat::AppendJsonMoment(std::string& out, const DbfTable& table, ArchiveMoment& moments) const
{
    // Remembers where the quote starts, so a failed moment discards the quote and anything
    // AppendTime or AppendBoard wrote, leaving null.
    const size_t start = out.size();
    out.push_back('"');
    bool ok = false;
    if (m_time >= 0) {
        const auto value = Integer(table.Raw(m_time));
        ok = value && moments.AppendTime(out, uint32_t(uint64_t(*value)));
    } else if (m_boardDate >= 0 && m_boardTime >= 0) {
        ok = moments.AppendBoard(out, table.Raw(m_boardDate), table.Raw(m_boardTime));
    }
    if (ok) {
        out.push_back('"');
    } else {
        out.resize(start);
        out.append("null");
    }
}

void RowFormat::AppendEventText(std::string& out, const DbfTable& table) const
{
    // A blank or broken column reads as 0, and a value keeps only its low 8 bits: 300 becomes 44.
    const auto byte = [&](int column) { return uint8_t(Integer(table.Raw(column)).value_or(0)); };
    out.append(Oldk57::EventText(byte(m_type), byte(m_params[0]), byte(m_params[1]), byte(m_params[2]))
                   .toUtf8()
                   .toStdString());
}

void RowFormat::AppendJsonColumns(std::string& out, const DbfTable& table, ArchiveMoment& moments) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Column& c = m_columns[i];
        if (i)
            out.push_back(',');
        out.append(c.jsonName);
        // With decode off, TIME falls through to the numeric case and is written as its stored
        // count.
        if (c.isTime && m_decode)
            AppendJsonMoment(out, table, moments);
        else if (!c.numeric)
            RowText::AppendJsonStringCp1251(out, table.Raw(int(i)));
        else if (!RowText::AppendJsonNumber(out, table.Raw(int(i))))
            out.append("null");
    }
    if (m_decode && HasEventText()) {
        std::string text;
        AppendEventText(text, table);
        out.append(",\"TEXT\":");
        RowText::AppendJsonString(out, text);
    }
}

void RowFormat::AppendRowObject(std::string& out, std::string_view serialJson, const char* kind, const DbfTable& table,
                                ArchiveMoment& moments) const
{
    out.append("{\"serial\":").append(serialJson);
    // kind is appended without escaping, so it must hold no quote, backslash or control character.
    out.append(",\"kind\":\"").append(kind);
    out.append("\",\"row\":");
    RowText::AppendDecimal(out, table.RecNo());
    out.append(",\"moment\":");
    AppendJsonMoment(out, table, moments);
    out.push_back(',');
    AppendJsonColumns(out, table, moments);
    if (HasEventText()) {
        std::string text;
        AppendEventText(text, table);
        out.append(",\"text\":");
        RowText::AppendJsonString(out, text);
    }
    out.push_back('}');
}

void RowFormat::AppendCsvHeader(std::string& out) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (i)
            out.push_back(',');
        out.append(m_columns[i].csvName);
    }
    // TEXT is added under the same condition AppendCsvRow uses at its end, so the header and the
    // rows keep the same column count.
    if (m_decode && HasEventText())
        out.append(",TEXT");
    out.push_back('\n');
}

void RowFormat::AppendCsvRow(std::string& out, const DbfTable& table, ArchiveMoment& moments) const
{
    // One buffer per thread, cleared before each use, so text fields do not allocate anew for each
    // row.
    thread_local std::string text;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Column& c = m_columns[i];
        if (i)
            out.push_back(',');
        const QByteArrayView raw = table.Raw(int(i));
        if (c.isTime && m_decode) {
            const auto value = Integer(raw);
            // When the count does not parse or AppendTime refuses it, the cell holds the word the
            // grids show.
            if (!(value && moments.AppendTime(out, uint32_t(uint64_t(*value)))))
                out.append("Ошибка");  // what the grids show for a broken TIME
        } else if (c.numeric) {
            const QByteArrayView number = RowText::TrimmedNumber(raw);
            RowText::AppendCsvField(out, std::string_view(number.data(), size_t(number.size())));
        } else {
            text.clear();
            RowText::AppendUtf8(text, RowText::TrimmedText(raw));
            RowText::AppendCsvField(out, text);
        }
    }
    if (m_decode && HasEventText()) {
        text.clear();
        AppendEventText(text, table);
        out.push_back(',');
        RowText::AppendCsvField(out, text);
    }
    out.push_back('\n');
}
