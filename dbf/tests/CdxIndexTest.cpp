/*
 * Checks the compound index a writer keeps with two tags, one on a character column and one on a
 * numeric column, against CheckTable and a peer reader. Append writes rows in committed batches.
 * Expected builds the ascending (key, record number) list a reader must see, and
 * ExpectPeerSeesEveryKey compares it with the peer's list for both tags. One test varies append
 * orders and batch sizes; the other damages the index and checks that opening for appending
 * rebuilds it.
 */
#include "DbfCheck.h"
#include "DbfTable.h"
#include "PeerReaders.h"
#include "TempFolder.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

// Two tags in one file: a character key and a numeric key.
const DbfFields kFields = {DbfField::String("ComTime", 8), DbfField::Int32("Time"), DbfField::Float("T1")};
// Each tag is a name and a key expression naming the column as created.
const DbfTags kTags = {{QStringLiteral("COMTIME"), QStringLiteral("ComTime")}, {QStringLiteral("TIME"), QStringLiteral("Time")}};

struct Row {
    QString text;
    int64_t time;
};

void Append(DbfTable& t, const std::vector<Row>& rows, size_t batch)
{
    // Batches of batch rows, the last one possibly shorter: 6000 rows by 24 make 250 commits, 1500
    // by 100 make 15.
    for (size_t i = 0; i < rows.size(); i += batch) {
        t.BeginBatch();
        for (size_t j = i; j < std::min(rows.size(), i + batch); ++j) {
            t.Append();
            // Columns are set by position, in kFields order; T1 gets half the row's position only
            // to be filled.
            t.SetString(0, rows[j].text);
            t.SetInteger(1, rows[j].time);
            t.SetDouble(2, 0.5 * double(j));
            t.Post();
        }
        t.CommitBatch();
    }
}

// What XBase::Index must list: keys ascending, equal keys by record number.
template <typename Key>
std::vector<std::pair<Key, int>> Expected(const std::vector<Row>& rows, Key (*key)(const Row&))
{
    std::vector<std::pair<Key, int>> out;
    for (size_t i = 0; i < rows.size(); ++i)
        out.emplace_back(key(rows[i]), int(i + 1));
    // Pairs sort by key, then by record number, so equal keys keep append order.
    std::sort(out.begin(), out.end());
    return out;
}

void ExpectPeerSeesEveryKey(const QString& dbf, const std::vector<Row>& rows)
{
    const QString cdx = DbfTable::IndexPath(dbf);
    // The peer's character keys are expected without surrounding blanks, so the text is trimmed
    // here.
    auto text = Expected<QString>(rows, [](const Row& r) { return r.text.trimmed(); });
    auto numbers = Expected<int64_t>(rows, [](const Row& r) { return r.time; });
    const auto peerText = PeerReaders::IndexKeys(cdx, QStringLiteral("COMTIME"), false);
    const auto peerNumbers = PeerReaders::IndexKeys(cdx, QStringLiteral("TIME"), true);
    ASSERT_EQ(peerText.size(), rows.size());
    ASSERT_EQ(peerNumbers.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(peerText[i].first, text[i].first) << i;
        EXPECT_EQ(peerText[i].second, text[i].second) << i;
        EXPECT_EQ(peerNumbers[i].first.toLongLong(), numbers[i].first) << i;
        EXPECT_EQ(peerNumbers[i].second, numbers[i].second) << i;
    }
}

QString TimeText(int seconds)
{
    // Seconds to HH:MM:SS with the hour taken modulo 24: 3725 gives 01:02:05, and 90000 gives
    // 01:00:00.
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Append orders that exercise page splits at the right edge, the left edge,
// the middle, duplicates and a three-level tree.
TEST(CdxIndex, EveryAppendOrderGivesAnIndexThePeerReadsInOrder)
{
    struct Case {
        const char* name;
        int count;
        size_t batch;
        std::vector<Row> (*rows)(int count);
    };
    // Ascending TIME fills the right edge while its text repeats every 24 rows; falling text and
    // TIME from 5 down to -1498995 fill the left edge; the random case mixes blanks, repeats and
    // middle inserts; extremes hit the int32 bounds, a value beyond them, non-Latin text and a
    // single space.
    const Case cases[] = {
        {"hourly, ascending", 6000, 24,
         [](int n) { std::vector<Row> r; for (int i = 0; i < n; ++i) r.push_back({TimeText(i * 3600), 602535138 + int64_t(i) * 3600}); return r; }},
        {"descending, negative", 1500, 100,
         [](int n) { std::vector<Row> r; for (int i = 0; i < n; ++i) r.push_back({TimeText(86399 - i * 7), -int64_t(i) * 1000 + 5}); return r; }},
        {"random with duplicates and blanks", 3000, 7,
         [](int n) {
             // A fixed seed gives the same rows on every run.
             std::mt19937 rng(5);
             std::vector<Row> r;
             for (int i = 0; i < n; ++i)
                 r.push_back({i % 50 == 0 ? QString() : TimeText(int(rng() % 500) * 60), int64_t(rng() % 400) - 200});
             return r;
         }},
        {"extremes", 6, 6,
         [](int) { return std::vector<Row>{{QStringLiteral("z"), 2147483647}, {QStringLiteral("a"), -2147483648LL}, {QString(), 0},
                                           {QStringLiteral("ЯЯ"), 4294967295LL}, {QStringLiteral(" "), -1}, {QStringLiteral("a"), 1}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const QString path = dir.File(QStringLiteral("t.dbf"));
        DbfTable::Create(path, kFields, kTags);
        const std::vector<Row> rows = c.rows(c.count);
        {
            DbfTable t(path, DbfTable::Mode::Append);
            Append(t, rows, c.batch);
        }
        const DbfCheckResult check = CheckTable(path);
        EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(QLatin1Char('\n')).toStdString();
        if (std::string(c.name) == "extremes")
            continue;  // Perl reads character keys through Latin-1 and 4294967295 beyond our int32 column anyway
        ExpectPeerSeesEveryKey(path, rows);
    }
}

// The index is derived data: a writer that finds it out of step rebuilds it.
TEST(CdxIndex, WriterRebuildsAnIndexOutOfStep)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("r.dbf"));
    const QString cdx = DbfTable::IndexPath(path);
    DbfTable::Create(path, kFields, kTags);
    std::vector<Row> rows;
    // 400 rows, with TIME falling from 1000 to 601 and texts one minute apart.
    for (int i = 0; i < 400; ++i)
        rows.push_back({TimeText(i * 60), 1000 - i});
    DbfTable writer(path, DbfTable::Mode::Append);
    Append(writer, {rows.begin(), rows.begin() + 300}, 50);
    // A snapshot of the index after 300 of the 400 rows, used by the first damage.
    ASSERT_TRUE(QFile::copy(cdx, cdx + QStringLiteral(".old")));
    Append(writer, {rows.begin() + 300, rows.end()}, 50);
    writer.Close();

    struct Damage {
        const char* name;
        void (*apply)(const QString& cdx);
    };
    const Damage damages[] = {
        {"an older index (300 keys for 400 records)",
         [](const QString& f) { QFile::remove(f); QFile::copy(f + QStringLiteral(".old"), f); }},
        {"a page overwritten, count unknown", [](const QString& f) {
             QFile file(f);
             file.open(QIODevice::ReadWrite);
             // Clears the eight bytes at offset 0x10 and fills the last 512 bytes with 0x55.
             file.seek(0x10);
             file.write(QByteArray(8, '\0'));
             file.seek(file.size() - 512);
             file.write(QByteArray(512, '\x55'));
         }},
    };
    // The damages apply in turn to the same index: the second one hits the index rebuilt after the
    // first.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        d.apply(cdx);
        const DbfCheckResult damaged = CheckTable(path);  // a stale mark is a note, a broken page a problem
        EXPECT_FALSE(damaged.problems.isEmpty() && damaged.notes.isEmpty());
        // Opening for appending and closing at once is all it takes to rebuild.
        DbfTable reopened(path, DbfTable::Mode::Append);
        reopened.Close();
        const DbfCheckResult check = CheckTable(path);
        EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(QLatin1Char('\n')).toStdString();
        // After the rebuild the peer lists all 400 keys of both tags in order.
        ExpectPeerSeesEveryKey(path, rows);
    }
}
