// Damaged, truncated and foreign files give errors naming the file, never a
// crash, a hang or a read out of bounds (this target runs under AddressSanitizer).
#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

// Three columns of widths 8, 11 and 20 (Int32 and Float come out as N(11,0) and N(20,10) in the
// other test file). A record is therefore 1 + 8 + 11 + 20 = 40 bytes, the figure the "wrong record
// length" case expects.
const DbfFields kFields = {DbfField::String("ComTime", 8), DbfField::Int32("Time"), DbfField::Float("T1")};

// Reads the whole file in one go; the cases damage this copy in memory and write it back with
// Write.
QByteArray Read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Truncate matters: when a damage shortens the bytes, the file must become that short too, or the
// tail of the old file would remain.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A table of 600 rows with a three-level TIME tree and a COMTIME tag.
void MakeTable(const QString& path)
{
    // Creates the table with two tags, COMTIME on ComTime and TIME on Time, then appends all 600
    // rows inside one batch ended by CommitBatch.
    DbfTable::Create(path, kFields, {{QStringLiteral("COMTIME"), QStringLiteral("ComTime")}, {QStringLiteral("TIME"), QStringLiteral("Time")}});
    DbfTable t(path, DbfTable::Mode::Append);
    t.BeginBatch();
    for (int i = 0; i < 600; ++i) {
        t.Append();
        // 7919 shares no factor with 1000 or 600. Over i = 0..599 the ComTime texts are therefore
        // 600 distinct numbers, and the Time values are 0..599, each once, in scrambled order: i =
        // 1 gives "919" and 119, i = 2 gives "838" and 238.
        t.SetString(0, QString::number(i * 7919 % 1000));
        t.SetInteger(1, (i * 7919) % 600);
        t.SetDouble(2, i / 3.0);
        t.Post();
    }
    t.CommitBatch();
}

// Everything a user of the tables does with a file; errors are allowed,
// crashes are not.
QStringList Exercise(const QString& path)
{
    // Three steps, each in its own try: reading every cell of every row, the table check, and
    // appending one row. An error in one step does not stop the next, and all messages are
    // collected.
    QStringList errors;
    try {
        DbfTable t(path);
        // Numeric columns are read with AsDouble and the rest with AsString, so both parsers see
        // every cell.
        for (t.First(); !t.Eof(); t.Next())
            for (int f = 0; f < int(t.Fields().size()); ++f)
                t.Fields()[f].IsNumeric() ? void(t.AsDouble(f)) : void(t.AsString(f));
    } catch (const DbfError& e) {
        errors << e.Message();
    }
    const DbfCheckResult check = CheckTable(path);
    errors << check.problems;
    try {
        DbfTable t(path, DbfTable::Mode::Append);
        t.Append();
        // Only TIME is set; the other columns stay as Append leaves them.
        t.SetInteger("TIME", 1);
        t.Post();
    } catch (const DbfError& e) {
        errors << e.Message();
    }
    return errors;
}

// Writes the values one byte each from offset on, skipping any that fall past the end. A patch on
// a cleared or truncated array therefore changes nothing there, rather than writing out of bounds.
void Patch(QByteArray& bytes, int offset, std::initializer_list<uint8_t> values)
{
    for (uint8_t v : values)
        if (offset < bytes.size())
            bytes[offset++] = char(v);
}

}  // namespace

TEST(CorruptInput, EachDamageGivesAnErrorNamingTheFile)
{
    struct Case {
        // inIndex chooses whether the damage goes to the table or to the file at
        // DbfTable::IndexPath.
        const char* name;
        bool inIndex;
        void (*damage)(QByteArray&);
        const char* expected;  // part of the first error
    };
    // Table offsets follow its layout: a 32-byte header, then one 32-byte descriptor per column.
    // 32 + 3 * 32 is the byte after the three descriptors, and 32 + 16 is the width byte of the
    // first. "records cut off" leaves fewer bytes than 600 records of 40 need. An empty expected
    // text matches any message, so "index truncated" only asks for some problem that names the
    // file.
    const Case cases[] = {
        {"empty file", false, [](QByteArray& b) { b.clear(); }, "truncated"},
        {"truncated header", false, [](QByteArray& b) { b.truncate(20); }, "truncated"},
        {"header cut inside the descriptors", false, [](QByteArray& b) { b.truncate(70); }, "truncated"},
        {"wrong record length", false, [](QByteArray& b) { Patch(b, 10, {41, 0}); }, "record length 41 in the header, the columns need 40"},
        {"header length too small", false, [](QByteArray& b) { Patch(b, 8, {40, 0}); }, "header length 40"},
        {"no descriptor end", false, [](QByteArray& b) { Patch(b, 32 + 3 * 32, {'X'}); }, "header length"},
        {"zero-width column", false, [](QByteArray& b) { Patch(b, 32 + 16, {0}); }, "width 0"},
        {"records cut off", false, [](QByteArray& b) { b.truncate(b.size() - 100); }, "truncated: 600 records"},
        {"foreign file", false, [](QByteArray& b) { b = QByteArray("%PDF-1.4 not a table at all, just some text.........."); }, "not a FoxPro table"},
        {"number that is not one", false, [](QByteArray& b) { Patch(b, 32 + 3 * 32 + 2 + 1 + 8, {'*', '*'}); }, "is not a number"},
        {"index root past the end", true, [](QByteArray& b) { Patch(b, 0x600, {0x00, 0xFE, 0xFF, 0x7F}); }, "is not a page"},
        {"index root not a page", true, [](QByteArray& b) { Patch(b, 0x600, {0x01, 0x0A, 0, 0}); }, "is not a page"},
        {"index truncated", true, [](QByteArray& b) { b.truncate(1500); }, ""},
        {"index directory points past the end", true, [](QByteArray& b) { Patch(b, 0, {0, 0, 0, 0x40}); }, "is not a page"},
        {"index leaf with impossible packing", true, [](QByteArray& b) { Patch(b, 0x400 + 23, {0}); }, "entry packing"},
        {"index page with 9999 keys", true, [](QByteArray& b) { Patch(b, b.size() - 512 + 2, {0x0F, 0x27}); }, "corrupt"},
        {"index key expression outside its header", true, [](QByteArray& b) { Patch(b, 0x600 + 0x1FE, {0xFF, 0x7F}); }, "lies outside its header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh folder and table, so no damage carries over.
        TempFolder dir;
        const QString path = dir.File(QStringLiteral("c.dbf"));
        MakeTable(path);
        // The damage goes to target, but the check and Exercise always get the table path; the
        // first problem must still start with the damaged file's path.
        const QString target = c.inIndex ? DbfTable::IndexPath(path) : path;
        QByteArray bytes = Read(target);
        c.damage(bytes);
        Write(target, bytes);
        const DbfCheckResult check = CheckTable(path);
        ASSERT_FALSE(check.problems.isEmpty());
        EXPECT_TRUE(check.problems.front().startsWith(target)) << check.problems.front().toStdString();
        EXPECT_TRUE(check.problems.front().contains(QLatin1String(c.expected))) << check.problems.front().toStdString();
        // Its messages are ignored here; only a crash or a sanitizer report fails this step.
        Exercise(path);
    }
}

// A loop in the tree must not hang a reader.
TEST(CorruptInput, IndexLoopIsFound)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("l.dbf"));
    MakeTable(path);
    const QString cdx = DbfTable::IndexPath(path);
    QByteArray bytes = Read(cdx);
    // The TIME tag's root is interior: point its first child back at the root.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    uint32_t tagHeader = 0;
    // Walks 512-byte steps from 0x600, stopping 1024 bytes short of the end. It keeps the last
    // block whose bytes 12 and 14 hold 8 and 0x60, taken as the TIME tag's header.
    for (uint32_t offset = 0x600; offset + 1024 <= uint32_t(bytes.size()); offset += 512)
        if (p[offset + 14] == 0x60 && p[offset + 12] == 8)
            tagHeader = offset;
    ASSERT_NE(tagHeader, 0u);
    // The header's first four bytes are read least significant first as the root's file offset.
    const uint32_t root = p[tagHeader] | p[tagHeader + 1] << 8 | p[tagHeader + 2] << 16 | uint32_t(p[tagHeader + 3]) << 24;
    ASSERT_EQ(p[root] & 2, 0) << "root is a leaf";
    // The child pointer lies 24 bytes into the root. The patch writes it most significant byte
    // first, unlike the header's pointer, and gives it the root's own offset.
    const int child = int(root) + 12 + 8 + 4;
    Patch(bytes, child, {uint8_t(root >> 24), uint8_t(root >> 16), uint8_t(root >> 8), uint8_t(root)});
    Write(cdx, bytes);
    // Only CheckTable runs; the "loops back" problem shows the walk stopped instead of descending
    // forever.
    const DbfCheckResult check = CheckTable(path);
    ASSERT_FALSE(check.problems.isEmpty());
    EXPECT_TRUE(check.problems.front().contains(QLatin1String("loops back"))) << check.problems.front().toStdString();
}

// Random bytes anywhere in either file.
TEST(CorruptInput, RandomDamageNeverCrashes)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("r.dbf"));
    MakeTable(path);
    const QString cdx = DbfTable::IndexPath(path);
    const QByteArray table = Read(path), index = Read(cdx);
    // A fixed seed makes the 300 rounds the same on every run, so a failing round can be
    // reproduced.
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the pristine bytes of both files; odd rounds damage the index,
        // even rounds the table.
        QByteArray t = table, i = index;
        QByteArray& target = round % 2 ? i : t;
        const int flips = 1 + int(rng() % 8);
        // Headers and page headers are where parsers go wrong: aim there half the time.
        for (int f = 0; f < flips; ++f) {
            // Half the flips fall in the first 64 bytes of the table or of a random 512-byte block
            // of the index, the rest anywhere. The modulo below keeps the position in range even
            // on a small file.
            const int at = rng() % 2 ? int(rng() % 64) + (round % 2 ? int(rng() % (target.size() / 512)) * 512 : 0)
                                     : int(rng() % target.size());
            target[at % target.size()] = char(rng());
        }
        // One round in ten also cuts the damaged file short, possibly to zero bytes.
        if (rng() % 10 == 0)
            target.truncate(int(rng() % target.size()));
        // Both files are written every round, so the undamaged one is restored from its pristine
        // copy.
        Write(path, t);
        Write(cdx, i);
        Exercise(path);
    }
}

// Names and paths are substituted into messages whole: a "%1" or "%2" in
// them is text, never a place for the next number.
TEST(CorruptInput, PercentSignsInNamesComeOutVerbatim)
{
    struct Case {
        const char* name;
        void (*damage)(QByteArray& table);
        bool aboutIndex;       // the message names the index, not the table
        const char* expected;  // start of a message after "<file>: "
    };
    // Case one: the first descriptor's 11 name bytes become A%2B%1 padded with zeros, and its type
    // byte becomes 'X'; the width stays ComTime's 8. Case two: bytes 8 and 9 give the header
    // length, least significant first, so that patch starts at the first record: a blank, then 999
    // over the start of its ComTime.
    const Case cases[] = {
        {"column name holding %2 and %1, of a foreign type",
         [](QByteArray& b) { Patch(b, 32, {'A', '%', '2', 'B', '%', '1', 0, 0, 0, 0, 0, 'X'}); }, false,
         "column A%2B%1: type 'X' width 8 is not a C, N, F, D or L column"},
        // Record 1 holds the smallest COMTIME key, "0": made the largest behind the index's back.
        {"index in a folder holding %1 and %2, out of step with its table",
         [](QByteArray& b) { Patch(b, uint8_t(b[8]) | uint8_t(b[9]) << 8, {' ', '9', '9', '9'}); }, true,
         "tag COMTIME, key 1 points to record 1, expected record "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        // The folder name holds %1 and %2, so every message about either file carries them in its
        // path.
        ASSERT_TRUE(QDir(dir.File(QString())).mkdir(QStringLiteral("a%1 b%2")));
        const QString path = dir.File(QStringLiteral("a%1 b%2/c.dbf"));
        MakeTable(path);
        QByteArray bytes = Read(path);
        c.damage(bytes);
        Write(path, bytes);
        // A message must start with the path unchanged, then ": ", then the expected text.
        const QString start = (c.aboutIndex ? DbfTable::IndexPath(path) : path) + QStringLiteral(": ") + QLatin1String(c.expected);
        // Messages from the check and from Exercise are pooled; one match anywhere is enough.
        const QStringList messages = CheckTable(path).problems + Exercise(path);
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return m.startsWith(start); }))
            << messages.join(QLatin1Char('\n')).toStdString();
    }
}
