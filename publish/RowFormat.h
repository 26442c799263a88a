// One archive table row as JSON members or a CSV line, formatted straight
// from the column bytes. Knows the archive columns that carry a moment
// (TIME, or the meter clock BOARDDATE + BOARDTIME of current readings) and
// the event columns (TYPE, PARAMETR1..3) that give an event text.
#pragma once

#include "ArchiveMoment.h"
#include "DbfField.h"

#include <optional>
#include <string>
#include <string_view>

class DbfTable;

class RowFormat {
public:
    // decode: TIME as a moment text instead of the count, and an event text
    // column TEXT after the others in an event table.
    RowFormat(const DbfFields& fields, bool decode);

    bool HasMoment() const { return m_time >= 0 || (m_boardDate >= 0 && m_boardTime >= 0); }
    // The row's TIME (the meter clock's, for current readings); none when invalid.
    std::optional<uint32_t> Time(const DbfTable& table) const;

    // "NAME":value,... for every column (no braces); a blank or broken number is null.
    void AppendJsonColumns(std::string& out, const DbfTable& table, ArchiveMoment& moments) const;
    // The row's moment as a JSON string, or null.
    void AppendJsonMoment(std::string& out, const DbfTable& table, ArchiveMoment& moments) const;
    bool HasEventText() const { return m_type >= 0 && m_params[2] >= 0; }
    void AppendEventText(std::string& out, const DbfTable& table) const;  // UTF-8, not quoted

    // The published row object (docs/publish.md): serial, kind, row, moment,
    // every column, and the event text of an event row. `serialJson` is the
    // serial as a JSON string; the format is made with decode off.
    void AppendRowObject(std::string& out, std::string_view serialJson, const char* kind, const DbfTable& table,
                         ArchiveMoment& moments) const;

    void AppendCsvHeader(std::string& out) const;
    void AppendCsvRow(std::string& out, const DbfTable& table, ArchiveMoment& moments) const;

private:
    struct Column {
        std::string jsonName;  // "NAME":
        std::string csvName;
        bool numeric = false;
        bool isTime = false;
    };

    std::vector<Column> m_columns;
    bool m_decode;
    int m_time = -1, m_boardDate = -1, m_boardTime = -1, m_type = -1;
    int m_params[3] = {-1, -1, -1};
};
