// vgdbf repair on tables damaged the ways a disk, a copy or a person damages
// them: afterwards vgdbf check, dbfread and XBase::Index accept the table,
// every whole record is kept and the damaged index lies beside it.
#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "PeerReaders.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int kRows = 3000;  // a tree of a few levels

// Whole file contents; a file that cannot be opened gives an empty array.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void Resize(const QString& path, qint64 size) { QFile(path).resize(size); }

// The ASSERT returns only from this helper, so the calling test goes on after a failed open.
void Overwrite(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    f.write(bytes);
}

}  // namespace

TEST(Repair, DamagedTablesComeBackWithEveryWholeRecord)
{
    struct Case {
        const char* name;
        // Damages the table or its index in place before vgdbf repair runs.
        std::function<void(const QString& dbf, const QString& cdx)> damage;
        int rows;  // afterwards
        const char* says;
        bool keptAside;
    };
    const std::vector<Case> cases = {
        {"index deleted", [](const QString&, const QString& cdx) { QFile::remove(cdx); }, kRows, "index was missing", false},
        {"index page garbled", [](const QString&, const QString& cdx) { Overwrite(cdx, Bytes(cdx).size() / 2 / 512 * 512, QByteArray(512, '\x5A')); },
         kRows, "index was damaged", true},
        {"index cut", [](const QString&, const QString& cdx) { Resize(cdx, Bytes(cdx).size() / 2); }, kRows, "index was damaged", true},
        {"last record cut", [](const QString& dbf, const QString&) { Resize(dbf, Bytes(dbf).size() - 20); }, kRows - 1,
         "1 counted record(s) cut short", false},
        {"nothing wrong", [](const QString&, const QString&) {}, kRows, "nothing to repair", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        CreateArchiveFiles(dir.dir.path(), QStringLiteral("7"));
        const QString dbf = ArchiveFiles::TablePath(dir.dir.path(), QStringLiteral("7"), ArchiveKind::Hourly);
        const QString cdx = DbfTable::IndexPath(dbf);
        {
            DbfTable t(dbf, DbfTable::Mode::Append);
            t.BeginBatch();
            for (int n = 1; n <= kRows; ++n) {
                t.Append();
                // TIME rises with n, so the last surviving record's TIME is 600000000 plus the row
                // count checked below.
                t.SetInteger("TIME", 600000000 + n);
                t.SetDouble("T1", n / 4.0);
                t.Post();
            }
            t.CommitBatch();
        }
        // Kept so the nothing-wrong case can require the index to stay unchanged byte for byte.
        const QByteArray before = Bytes(cdx);
        c.damage(dbf, cdx);
        // The damaged bytes, which the copy put aside must equal exactly.
        const QByteArray damaged = QFile::exists(cdx) ? Bytes(cdx) : QByteArray();

        const auto [code, out] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), {"repair", dbf}, true);
        EXPECT_EQ(code, 0) << out.toStdString();
        EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
        const QStringList aside = QDir(dir.dir.path()).entryList({"7H.cdx.damaged-*"});
        if (c.keptAside) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(Bytes(dir.File(aside.front())), damaged);
        } else {
            EXPECT_TRUE(aside.isEmpty());
        }
        if (QByteArray(c.name) == "nothing wrong")
            EXPECT_EQ(Bytes(cdx), before);

        // After repair, the table must pass check with no notes, dbfread must read c.rows records
        // ending at the expected TIME, and the TIME index must hold c.rows keys.
        const auto [checked, report] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), {"check", dbf}, true);
        EXPECT_EQ(checked, 0) << report.toStdString();
        EXPECT_FALSE(report.contains("note")) << report.toStdString();
        const QJsonArray records = PeerReaders::DbfRead(dbf).object()["records"].toArray();
        ASSERT_EQ(records.size(), c.rows);
        EXPECT_EQ(records.last().toArray()[0].toInteger(), 600000000 + c.rows);
        const auto keys = PeerReaders::IndexKeys(cdx, QStringLiteral("TIME"), true);
        ASSERT_EQ(keys.size(), size_t(c.rows));
        EXPECT_EQ(keys.back().second, c.rows);
    }
}
