/*
 * Tests the table layer against its own readers, an independent reader and the table check: number
 * text in fixed-width N columns, column types and Windows-1251 text, grid-style navigation,
 * whole-column reads, error messages, path resolution and batches. Most tests create a table with
 * DbfTable::Create, fill it through AppendRow on an append-mode DbfTable, then read it back
 * through a second DbfTable, CheckTable or PeerReaders. Records are numbered from 1, and RecNo 0
 * means there is no current row. Each test works in its own TempFolder.
 */
#include "DbfCheck.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "NumberText.h"
#include "PeerReaders.h"
#include "TempFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

// Columns C(10), N(20,10), N(11,0) and N(5,0), as the read-back test asserts; a record takes 1 +
// 10 + 20 + 11 + 5 = 47 bytes.
const DbfFields kFields = {DbfField::String("Name", 10), DbfField::Float("Value"), DbfField::Int32("Count"),
                           DbfField::Word("Code")};

// Column names are given in other cases than declared, so each call also checks that names match
// regardless of case. Append opens the row, the Set calls fill it, and Post stores it.
void AppendRow(DbfTable& t, const QString& name, double value, int64_t count, int64_t code)
{
    t.Append();
    t.SetString("name", name);
    t.SetDouble("VALUE", value);
    t.SetInteger("Count", count);
    t.SetInteger("code", code);
    t.Post();
}

}  // namespace

// The text of N columns: decimals kept where the width allows, integer part never cut.
TEST(NumberText, FormatsAndParses)
{
    // width and decimals describe the column; text is the exact padded output.
    struct Case {
        double value;
        int width, decimals;
        const char* text;  // nullptr: does not fit
    };
    // The integer part wins over decimals. 1234567890.5 has 10 integer digits, so with the point
    // only 9 decimals fit in 20 characters. -1.5e25 is too large even then and switches to
    // exponent form. 100000 does not fit in width 5 at all, and NaN and infinity never fit.
    const Case cases[] = {
        {0.1, 20, 10, "        0.1000000000"},
        {-0.5, 20, 10, "       -0.5000000000"},
        {12345.678901234567, 20, 10, "    12345.6789012346"},
        {1e-10, 20, 10, "        0.0000000001"},
        {-0.0, 20, 10, "        0.0000000000"},
        {123456789.123, 20, 10, "123456789.1229999959"},  // every digit of the double
        {1234567890.5, 20, 10, "1234567890.500000000"},  // 10 integer digits: 9 decimals
        {1234567890123456789.0, 20, 10, " 1234567890123456768"},
        {-1.5e25, 20, 10, "-1.5000000000000E+25"},
        {2147483647, 11, 0, " 2147483647"},
        {-2147483648.0, 11, 0, "-2147483648"},
        {65535, 5, 0, "65535"},
        {100000, 5, 0, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), 20, 10, nullptr},
        {std::numeric_limits<double>::infinity(), 20, 10, nullptr},
    };
    for (const Case& c : cases) {
        // Zeroed and wider than any width used; the comparison takes exactly width characters.
        char out[32] = {};
        const bool ok = NumberText::FormatDouble(c.value, c.width, c.decimals, out);
        ASSERT_EQ(ok, c.text != nullptr) << c.value;
        if (!ok)
            continue;
        EXPECT_EQ(std::string(out, c.width), c.text) << c.value;
        double back = 0;
        ASSERT_TRUE(NumberText::Parse(out, c.width, &back));
        // Round trip within 1e-15 relative plus 1e-10, the step of the tenth decimal.
        EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-15 + 1e-10) << c.text;
    }
    // Blank text parses as 0; a stray character, as in " 1*2 " or a field of stars, is refused.
    double v = 7;
    EXPECT_TRUE(NumberText::Parse("     ", 5, &v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(NumberText::Parse(" 1*2 ", 5, &v));
    EXPECT_FALSE(NumberText::Parse("*****", 5, &v));
}

// Our rows as an independent reader sees them: types, widths, values,
// Windows-1251 text chosen by the language-driver byte.
TEST(DbfTable, RowsReadBackByDbfread)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("t.dbf"));
    DbfTable::Create(path, kFields, {{QStringLiteral("VALUE"), QStringLiteral("Value")}});
    {
        DbfTable t(path, DbfTable::Mode::Append);
        t.BeginBatch();
        // The rows hit the edges: both Int32 extremes in COUNT, 0 and 65535 in CODE, and a name
        // longer than 10 characters.
        AppendRow(t, QStringLiteral("Ошибка"), 12345.678901234567, std::numeric_limits<int32_t>::min(), 0);
        AppendRow(t, QStringLiteral("Ёж, ёлка"), -0.0000012345, std::numeric_limits<int32_t>::max(), 65535);
        AppendRow(t, QStringLiteral("длинный текст"), 987654321012.25, 0, 1);
        t.CommitBatch();
    }
    // DbfRead returns the independent reader's view as JSON: the encoding, fields as [name, type,
    // width, decimals], and records as arrays.
    const QJsonObject doc = PeerReaders::DbfRead(path).object();
    EXPECT_EQ(doc[QStringLiteral("encoding")].toString(), QStringLiteral("cp1251"));
    const QJsonArray fields = doc[QStringLiteral("fields")].toArray();
    ASSERT_EQ(fields.size(), 4);
    const char* expected[] = {"[\"NAME\",\"C\",10,0]", "[\"VALUE\",\"N\",20,10]", "[\"COUNT\",\"N\",11,0]",
                              "[\"CODE\",\"N\",5,0]"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QJsonDocument(fields[i].toArray()).toJson(QJsonDocument::Compact), QByteArray(expected[i]));
    const QJsonArray rows = doc[QStringLiteral("records")].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("Ошибка"));
    // 12345.678901234567 comes back rounded to the column's 10 decimals.
    EXPECT_DOUBLE_EQ(rows[0][1].toDouble(), 12345.6789012346);
    EXPECT_EQ(rows[0][2].toInteger(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(rows[1][0].toString(), QStringLiteral("Ёж, ёлка"));
    EXPECT_DOUBLE_EQ(rows[1][1].toDouble(), -0.0000012345);
    EXPECT_EQ(rows[1][2].toInteger(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(rows[1][3].toInteger(), 65535);
    EXPECT_EQ(rows[2][0].toString(), QStringLiteral("длинный те"));  // cut to the width
    EXPECT_DOUBLE_EQ(rows[2][1].toDouble(), 987654321012.25);

    // The same rows through DbfTable; Go takes a 1-based record number, so 2 is the second row.
    DbfTable t(path);
    ASSERT_EQ(t.RecordCount(), 3u);
    t.Go(2);
    EXPECT_EQ(t.AsString("NAME"), QStringLiteral("Ёж, ёлка"));
    EXPECT_DOUBLE_EQ(t.AsDouble("value"), -0.0000012345);
    EXPECT_EQ(t.AsInteger("code"), 65535);
    // AsString on a numeric column gives the text without padding; the 11-wide field holds one
    // leading space before the 10 digits.
    EXPECT_EQ(t.AsString("Count"), QStringLiteral("2147483647"));
    EXPECT_TRUE(CheckTable(path).problems.isEmpty()) << CheckTable(path).problems.join(QLatin1Char('\n')).toStdString();
}

TEST(DbfTable, NavigationLikeTheGrids)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("n.dbf"));
    DbfTable::Create(path, kFields);
    DbfTable t(path, DbfTable::Mode::Append);
    // On an empty table, First sets both Eof and Bof, RecNo is 0, and reading a value throws.
    t.First();
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 0u);
    EXPECT_THROW(t.AsDouble("VALUE"), DbfError);
    for (int i = 1; i <= 3; ++i)
        AppendRow(t, QString::number(i), i, i, i);
    EXPECT_EQ(t.RecNo(), 3u);  // the posted row is current
    std::vector<int64_t> seen;
    for (t.First(); !t.Eof(); t.Next())
        seen.push_back(t.AsInteger("COUNT"));
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(t.RecNo(), 3u);  // Eof stays on the last row
    // Last and two Priors reach row 1 without Bof; a third Prior sets Bof and stays on row 1.
    t.Last();
    t.Prior();
    t.Prior();
    EXPECT_FALSE(t.Bof());
    t.Prior();
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 1u);
    // Only 3 records exist, so record 4 is out of range.
    EXPECT_THROW(t.Go(4), DbfError);

    // A reader opened before the appends sees them at First/Last.
    DbfTable reader(path);
    AppendRow(t, QStringLiteral("4"), 4, 4, 4);
    EXPECT_EQ(reader.RecordCount(), 3u);  // a snapshot until Refresh, First or Last
    reader.Refresh();
    EXPECT_EQ(reader.RecordCount(), 4u);
    // Last alone picks up this fifth row, with no Refresh before it.
    AppendRow(t, QStringLiteral("5"), 5, 5, 5);
    reader.Last();
    EXPECT_EQ(reader.RecNo(), 5u);
    EXPECT_EQ(reader.AsInteger("CODE"), 5);

    // Empty drops every row; the reader sees that at its next First.
    t.Empty();
    EXPECT_EQ(t.RecordCount(), 0u);
    EXPECT_TRUE(t.Eof());
    reader.First();
    EXPECT_TRUE(reader.Eof());
    AppendRow(t, QStringLiteral("again"), 1, 1, 1);
    // After Empty and one new row, the file holds the 32-byte header, four 32-byte descriptors, 2
    // more bytes, one 47-byte record and the 1-byte end mark: 32 + 128 + 2 + 47 + 1 = 210.
    EXPECT_EQ(QFile(path).size(), 32 + 4 * 32 + 2 + 1 + 10 + 20 + 11 + 5 + 1);
    EXPECT_TRUE(CheckTable(path).problems.isEmpty());
}

// Whole columns at once give what AsDouble gives row by row: across blocks,
// in a layout of its own and with a sign (the general parser's), in rows of
// an open batch; the current row stays. A text that is no number names its row.
TEST(DbfTable, ColumnsReadAsAsDoubleReadsThem)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("c.dbf"));
    DbfTable::Create(path, kFields);
    DbfTable t(path, DbfTable::Mode::Append);
    t.BeginBatch();
    for (int i = 1; i <= 3000; ++i)  // over two blocks of rows
        AppendRow(t, QString::number(i), i * 0.37 - 500, int64_t(i) * 1000003, i % 65536);
    t.CommitBatch();
    t.BeginBatch();
    // Row 3001 is posted inside an open batch, yet ReadColumns still reads it.
    AppendRow(t, QStringLiteral("pending"), 1e12, -1, 7);
    t.Go(5);
    // Fields come out in the order given, not table order, and the output is row by row. Row r's
    // slot i lands at (r - 1) * 3 + i, so row 2's Count, slot 2, is at index 5.
    const std::vector<int> fields = {3, 1, 2};
    std::vector<double> columns(3001 * fields.size());
    t.ReadColumns(1, 3001, fields, columns.data());
    EXPECT_EQ(t.RecNo(), 5u);
    for (uint32_t row = 1; row <= 3001; ++row) {
        t.Go(row);
        for (size_t i = 0; i < fields.size(); ++i)
            ASSERT_EQ(columns[(row - 1) * fields.size() + i], t.AsDouble(fields[i])) << row << " " << fields[i];
    }
    double one = 0;
    // Start 3001, count 1: the pending row's Count of -1.
    t.ReadColumns(3001, 1, {2}, &one);
    EXPECT_EQ(one, -1);
    t.CommitBatch();

    // Start 0 is before the first record, and 3001 plus 2 rows runs one past the end. Field 4 does
    // not exist among fields 0 to 3, and field 0 is text.
    EXPECT_THROW(t.ReadColumns(0, 1, {1}, &one), DbfError);
    EXPECT_THROW(t.ReadColumns(3001, 2, {1}, &one), DbfError);
    EXPECT_THROW(t.ReadColumns(1, 1, {4}, &one), DbfError);
    EXPECT_THROW(t.ReadColumns(1, 1, {0}, &one), DbfError);  // text
    t.Close();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    // Count is 11 wide, so 2000006 is stored as four spaces and seven digits; a star inside makes
    // it no number.
    const qsizetype at = bytes.indexOf("    2000006");
    ASSERT_GT(at, 0);
    file.seek(at);
    file.write("    20*0006");
    file.close();
    DbfTable reader(path);
    std::vector<double> out(3);
    try {
        // The whole read throws, naming the file, the 1-based record and the column.
        reader.ReadColumns(1, 3, {2}, out.data());
        ADD_FAILURE() << "a broken number was read";
    } catch (const DbfError& e) {
        EXPECT_EQ(e.Message(), path + QStringLiteral(": record 2, column COUNT: \"    20*0006\" is not a number"));
    }
}

TEST(DbfTable, ErrorsNameTheFileAndWhatWasExpected)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("e.dbf"));
    DbfTable::Create(path, kFields);
    DbfTable t(path, DbfTable::Mode::Append);
    // Runs the action and returns the DbfError's message, or an empty string when nothing is
    // thrown.
    auto message = [](auto&& action) {
        try {
            action();
        } catch (const DbfError& e) {
            return e.Message();
        }
        return QString();
    };
    // The message upper-cases the name: PFlash is reported as PFLASH.
    EXPECT_EQ(message([&] { t.FieldIndex(QStringLiteral("PFlash")); }), path + QStringLiteral(": column PFLASH not found"));
    // Name exists and Time does not, so the error names TIME, the missing one.
    EXPECT_EQ(message([&] { t.RequireFields({QStringLiteral("name"), QStringLiteral("Time")}); }),
              path + QStringLiteral(": column TIME not found"));
    t.Append();
    // 100000 needs six digits, and CODE is N(5,0).
    EXPECT_EQ(message([&] { t.SetInteger(QStringLiteral("code"), 100000); }),
              path + QStringLiteral(": column CODE: 100000 does not fit N(5,0)"));
    EXPECT_TRUE(message([&] { t.SetDouble(QStringLiteral("Value"), NAN); }).contains(QStringLiteral("does not fit N(20,10)")));
    EXPECT_TRUE(message([&] { t.SetDouble(QStringLiteral("Name"), 1); }).contains(QStringLiteral("NAME is text")));
    EXPECT_TRUE(message([] { DbfTable(QStringLiteral("/nonexistent/x.dbf")); }).startsWith(QStringLiteral("/nonexistent/x.dbf: cannot open")));
    DbfTable reader(path);
    // A table opened in the default mode refuses Append.
    EXPECT_TRUE(message([&] { reader.Append(); }).contains(QStringLiteral("needs the table opened for appending")));
    EXPECT_TRUE(message([] { DbfTable::Create(QStringLiteral("/nonexistent/y.dbf"), kFields); }).startsWith(QStringLiteral("/nonexistent/y.dbf")));
    // Create throws for a tag named 1A and for a tag whose expression names no column.
    EXPECT_THROW(DbfTable::Create(dir.File(QStringLiteral("z.dbf")), kFields, {{QStringLiteral("1A"), QStringLiteral("Name")}}), DbfError);
    EXPECT_THROW(DbfTable::Create(dir.File(QStringLiteral("z.dbf")), kFields, {{QStringLiteral("X"), QStringLiteral("Nope")}}), DbfError);
}

// Windows finds "1049H.DBF" when the file is "1049H.dbf"; so do we.
TEST(DbfTable, FileNamesMatchWithoutRegardToCase)
{
    TempFolder dir;
    DbfTable::Create(dir.File(QStringLiteral("1049H.dbf")), kFields, {{QStringLiteral("NAME"), QStringLiteral("Name")}});
    // The upper-case extension still opens the existing file, and Path reports the name as spelled
    // on disk.
    DbfTable t(dir.File(QStringLiteral("1049H.DBF")), DbfTable::Mode::Append);
    AppendRow(t, QStringLiteral("x"), 1, 1, 1);
    EXPECT_EQ(t.Path(), dir.File(QStringLiteral("1049H.dbf")));
    EXPECT_TRUE(CheckTable(dir.File(QStringLiteral("1049h.dbf"))).problems.isEmpty());
}

// A name is matched, never expanded: a pattern must not reach another meter's table.
TEST(DbfTable, FileNamesAreNotPatterns)
{
    TempFolder dir;
    DbfTable::Create(dir.File(QStringLiteral("1049H.dbf")), kFields, {{QStringLiteral("NAME"), QStringLiteral("Name")}});
    for (const char* pattern : {"10?9H.dbf", "*H.dbf", "1049[H].dbf", "10?9h.DBF"}) {
        const QString path = dir.File(QString::fromLatin1(pattern));
        // No file has these literal names, though each pattern would match 1049H.dbf. ResolvePath
        // therefore returns each one unchanged, and opening for appending fails.
        EXPECT_EQ(DbfTable::ResolvePath(path), path) << pattern;
        EXPECT_THROW(DbfTable(path, DbfTable::Mode::Append), DbfError) << pattern;
    }
}

// A table planted as a symbolic link is not appended through.
TEST(DbfTable, LinkedTableIsNotOpenedForWriting)
{
    TempFolder dir;
    const QString victim = dir.File(QStringLiteral("victim.dbf"));
    DbfTable::Create(victim, kFields);
    ASSERT_TRUE(QFile::link(victim, dir.File(QStringLiteral("1049H.dbf"))));
    QFile before(victim);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    // Either the open or the append must throw; reaching ADD_FAILURE means a row went through the
    // link.
    try {
        DbfTable t(dir.File(QStringLiteral("1049H.dbf")), DbfTable::Mode::Append);
        AppendRow(t, QStringLiteral("x"), 1, 1, 1);
        ADD_FAILURE() << "appended through a link";
    } catch (const DbfError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("1049H.dbf: is a symbolic link"))) << e.what();
    }
    // The target's bytes must equal those read before the attempt.
    before.seek(0);
    EXPECT_EQ(before.readAll(), bytes);
}

// A failed append ends the batch: whether the caller then closes the table,
// commits or just lets it go, the table stays as it was.
TEST(DbfTable, FailedAppendRollsTheBatchBack)
{
    struct Case {
        const char* name;
        void (*end)(std::unique_ptr<DbfTable>& t);
    };
    const Case cases[] = {
        {"destroyed", [](std::unique_ptr<DbfTable>& t) { t.reset(); }},
        {"closed", [](std::unique_ptr<DbfTable>& t) { t->Close(); }},
        {"committed", [](std::unique_ptr<DbfTable>& t) { EXPECT_THROW(t->CommitBatch(), DbfError); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const QString path = dir.File(QStringLiteral("f.dbf"));
        DbfTable::Create(path, kFields, {{QStringLiteral("VALUE"), QStringLiteral("Value")}});
        {
            DbfTable t(path, DbfTable::Mode::Append);
            // One row committed outside any batch is the state that must survive.
            AppendRow(t, QStringLiteral("kept"), 1, 1, 1);
        }
        // Table and index together, so a change to either one shows.
        auto bytes = [&] {
            QFile table(path), index(DbfTable::IndexPath(path));
            table.open(QIODevice::ReadOnly);
            index.open(QIODevice::ReadOnly);
            return table.readAll() + index.readAll();
        };
        const QByteArray before = bytes();
        auto t = std::make_unique<DbfTable>(path, DbfTable::Mode::Append);
        t->BeginBatch();
        // A row already posted in the batch is dropped along with the failed one.
        AppendRow(*t, QStringLiteral("posted"), 2, 2, 2);
        t->Append();
        // The failing SetInteger ends the batch; the "committed" case then expects CommitBatch to
        // throw.
        EXPECT_THROW(t->SetInteger("CODE", 100000), DbfError);
        c.end(t);
        // Resets again so every case ends with the object destroyed; in the "destroyed" case this
        // does nothing.
        t.reset();
        EXPECT_EQ(bytes(), before);
    }
}

// Other programs' appends leave no end mark: every reader, the writer and
// the check take such a table as it is.
TEST(DbfTable, MissingEndMarkIsANote)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("m.dbf"));
    DbfTable::Create(path, kFields, {{QStringLiteral("VALUE"), QStringLiteral("Value")}});
    {
        DbfTable t(path, DbfTable::Mode::Append);
        AppendRow(t, QStringLiteral("one"), 1, 1, 1);
    }
    QFile file(path);
    // Dropping the last byte removes the end mark written after the one row.
    file.resize(file.size() - 1);
    const DbfCheckResult check = CheckTable(path);
    EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(check.notes.size(), 1);
    EXPECT_TRUE(check.notes.front().contains(QLatin1String("no end mark"))) << check.notes.front().toStdString();
    // The vgdbf tool's check command must also exit with 0.
    const auto [code, out] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), {QStringLiteral("check"), path});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(PeerReaders::DbfRead(path).object()[QStringLiteral("records")].toArray().size(), 1);
    // Appending to the table without the mark works and writes the mark again, so the check's note
    // is gone.
    DbfTable t(path, DbfTable::Mode::Append);
    AppendRow(t, QStringLiteral("two"), 2, 2, 2);
    EXPECT_EQ(t.RecordCount(), 2u);
    EXPECT_TRUE(CheckTable(path).notes.isEmpty());
}
