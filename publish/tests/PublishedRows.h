// Checks published rows against the tables as Debian's dbfread reads them:
// the objects are valid JSON, name exactly the rows appended after `before`,
// in table order, and carry every column's value.
#pragma once

#include "AppendedRows.h"
#include "ArchiveFiles.h"
#include "PeerReaders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

inline QString KindSuffix(const QString& kind)
{
    const QStringList kinds{"current", "hourly", "daily", "events"};
    const int i = int(kinds.indexOf(kind));
    return i < 0 ? QString() : QString::fromLatin1(ArchiveFiles::Tables()[i].suffix);
}

using RowIds = std::vector<std::pair<QString, int>>;  // (kind, row)

// The rows a poll appended, in publishing order.
inline RowIds AppendedIds(const RowCounts& before, const RowCounts& after)
{
    RowIds ids;
    for (int k = 0; k < kArchiveKinds; ++k)
        for (uint32_t r = before.rows[k] + 1; r <= after.rows[k]; ++r)
            ids.emplace_back(QString::fromLatin1(ArchiveFiles::Table(ArchiveKind(k)).name), int(r));
    return ids;
}

// Payloads with their topics; `prefix` is the topic prefix (null for JSON-lines files).
inline void ExpectPublishedRows(const std::vector<std::pair<QByteArray, QByteArray>>& messages, const QString& folder,
                                const QString& serial, const RowIds& expected, const QString& prefix)
{
    RowIds got;

    std::map<QString, QJsonObject> tables;  // dbfread's reading, once per table
    for (const auto& [topic, payload] : messages) {
        QJsonParseError error{};
        const QJsonObject row = QJsonDocument::fromJson(payload, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
        const QString kind = row.value("kind").toString();
        got.emplace_back(kind, row.value("row").toInt());
        EXPECT_EQ(row.value("serial").toString(), serial);
        if (!prefix.isNull()) {
            EXPECT_EQ(QString::fromUtf8(topic), prefix + "/" + serial + "/" + kind);
        }
        const QString path = ArchiveFiles::TablePath(folder, serial, KindSuffix(kind).toLatin1().constData());
        if (!tables.count(path))
            tables[path] = PeerReaders::DbfRead(path).object();
        const QJsonArray fields = tables[path].value("fields").toArray();
        const QJsonArray record = tables[path].value("records").toArray().at(row.value("row").toInt() - 1).toArray();
        ASSERT_EQ(record.size(), fields.size());
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const QString name = fields.at(i).toArray().at(0).toString();
            const QJsonValue want = record.at(i), have = row.value(name);
            if (want.isDouble())
                EXPECT_NEAR(have.toDouble(), want.toDouble(), 1e-9 * std::max(1.0, std::abs(want.toDouble()))) << name.toStdString();
            else
                EXPECT_EQ(have, want) << name.toStdString() << " " << payload.toStdString();
        }
        EXPECT_TRUE(row.contains("moment"));
        if (kind == "events") {
            EXPECT_FALSE(row.value("text").toString().isEmpty());
        }
    }
    EXPECT_EQ(got, expected);
}
