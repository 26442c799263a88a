// The rows a poll appended to a meter's four archive tables, as the JSON
// objects that are published (layout in docs/publish.md).
#pragma once

#include "ArchiveFiles.h"
#include "ArchiveMoment.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Rows of each table, in the order C, H, D, M; a missing table counts 0.
struct RowCounts {
    std::array<uint32_t, kArchiveKinds> rows{};
    static RowCounts Of(const QString& archiveFolder, const QString& serial);
    bool operator==(const RowCounts&) const = default;
};

struct PublishedRow {
    ArchiveKind kind;
    uint32_t recNo;
    std::string json;  // one object, UTF-8, no line end
};

// The rows past `before`, table by table, in record order. A table that
// cannot be read is left out and named in `errors`.
std::vector<PublishedRow> AppendedRows(const QString& archiveFolder, const QString& serial, const RowCounts& before,
                                       ArchiveMoment& moments, QStringList* errors);
