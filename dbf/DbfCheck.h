// Consistency of a table and its structural index: header, records, end mark
// and every tag (one key per record, in order, equal to the record's value).
#pragma once

#include <QString>
#include <QStringList>

struct DbfCheckResult {
    QStringList problems;  // each starts with the file it concerns; empty when consistent
    QStringList notes;  // harmless findings, such as an uncounted cut-off append
};

DbfCheckResult CheckTable(const QString& path);
