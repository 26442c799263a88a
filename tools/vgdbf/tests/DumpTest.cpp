// vgdbf dump against Debian's dbfread reading the same table, both through
// Python: the JSON parses with Python's json module, the CSV with its csv
// module, and every value matches.
#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "PeerReaders.h"
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Python check run by SameAsDbfread. It loads the table with dbfread and the dump in the given
// form, then asserts equal row counts, the same column order per row, and equal values. CSV
// numbers are parsed back to float, and empty CSV cells stand for None. Numbers must match within
// 1e-12, relative or absolute. It prints "same" only when every assertion passes.
const char* kCompare = R"(
import csv, dbfread, io, json, math, sys
path, form, dump = sys.argv[1], sys.argv[2], open(sys.argv[3], encoding='utf-8').read()
table = list(dbfread.DBF(path))
if form == 'json':
    rows = json.loads(dump)
else:
    lines = list(csv.reader(io.StringIO(dump, newline='')))
    rows = [dict(zip(lines[0], line)) for line in lines[1:]]
assert len(rows) == len(table), (len(rows), len(table))
for got, want in zip(rows, table):
    assert list(got) == list(want), (list(got), list(want))
    for name, value in want.items():
        have = got[name]
        if isinstance(value, (int, float)) and form == 'csv':
            have = float(have)
        if value is None and form == 'csv':
            have = None if have == '' else have
        if isinstance(value, (int, float)):
            assert math.isclose(have, value, rel_tol=1e-12, abs_tol=1e-12), (name, have, value)
        else:
            assert have == value, (name, have, value)
print('same')
)";

// Runs the built vgdbf with "dump" and the given arguments, stores the exit code when asked, and
// returns stdout decoded as UTF-8.
QString Dump(const QStringList& args, int* code = nullptr)
{
    const auto [exit, out] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), QStringList{"dump"} + args);
    if (code)
        *code = exit;
    return QString::fromUtf8(out);
}

// Writes the dump to a file in the temporary folder and passes that path to the Python check; the
// trimmed output is "same" on a match.
QByteArray SameAsDbfread(const TempFolder& folder, const QString& table, const QString& form)
{
    QFile out(folder.File("dump.txt"));
    out.open(QIODevice::WriteOnly);
    out.write(Dump({table, "--format", form}).toUtf8());
    out.close();
    return PeerReaders::Run("/usr/bin/python3", {"-c", kCompare, table, form, out.fileName()}, true).second.trimmed();
}

class DumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Serial 1049 gets its archive files. H, M and C then get rows, while D is left as
        // CreateArchiveFiles makes it, so an unfilled table is dumped too.
        CreateArchiveFiles(folder.dir.path(), "1049");
        DbfTable hourly(Path("H.dbf"), DbfTable::Mode::Append);
        // Covers negative, zero, more digits than a double keeps, and large and tiny exponents. EV
        // gets the same values in reverse order.
        const double values[] = {70.25, -0.5, 0, 123456789.0123456789, 1.5e25, -3.0e-9};
        for (int i = 0; i < 6; ++i) {
            hourly.Append();
            hourly.SetInteger("TIME", 602532000 + 3600 * i);
            hourly.SetDouble("T1", values[i]);
            hourly.SetDouble("EV", values[5 - i]);
            hourly.SetInteger("PFLASH", 4096 + 16 * i);
            hourly.Post();
        }
        DbfTable events(Path("M.dbf"), DbfTable::Mode::Append);
        // The row with TIME -5 and TYPE 130 is the one the decode test expects without a moment.
        for (const auto& [time, type, p1] : {std::tuple{599700600, 2, 0}, {599704200, 1, 133}, {-5, 130, 1}}) {
            events.Append();
            events.SetInteger("TIME", time);
            events.SetInteger("TYPE", type);
            events.SetInteger("PARAMETR1", p1);
            events.SetInteger("PARAMETR2", 0);
            events.SetInteger("PARAMETR3", 0);
            events.SetInteger("PFLASH", 0);
            events.Post();
        }
        DbfTable current(Path("C.dbf"), DbfTable::Mode::Append);
        current.Append();
        // The comma and double quotes inside this text make CSV quoting and escaping matter for
        // Python's csv reader.
        current.SetString("CONDITION", QStringLiteral("Авар,\"ия\""));
        current.SetString("BOARDDATE", "02.12.2010");
        current.SetString("BOARDTIME", "18:52:18");
        current.SetDouble("V", 3.6);
        current.Post();
    }
    QString Path(const char* suffix) const { return ArchiveFiles::TablePath(folder.dir.path(), "1049", suffix); }

    TempFolder folder;
};

}  // namespace

TEST_F(DumpTest, JsonAndCsvMatchDbfread)
{
    // Every table in both forms; a failing suffix and form are printed with the mismatch.
    for (const char* suffix : {"H.dbf", "M.dbf", "C.dbf", "D.dbf"})
        for (const QString form : {"json", "csv"})
            EXPECT_EQ(SameAsDbfread(folder, Path(suffix), form).toStdString(), "same") << suffix << " " << form.toStdString();
}

TEST_F(DumpTest, DecodeGivesMomentsAndEventTextsAndFiltersByMoment)
{
    // TZ is set before any dump in this test runs, so the moments checked below do not depend on
    // the machine's zone setting.
    qputenv("TZ", "UTC");
    const QString events = Dump({Path("M.dbf"), "--decode"});
    EXPECT_EQ(events.split('\n').value(0), "TIME,TYPE,PARAMETR1,PARAMETR2,PARAMETR3,PFLASH,TEXT");
    EXPECT_TRUE(events.contains("2010-10-31T00:30:00+01:00,2,0,0,0,0,Старт(рестарт) системы\n"));
    EXPECT_TRUE(events.contains("2010-10-31T00:30:00Z,1,133,0,0,0,Труба вновь наполнена жидкостью (возврат к рабочему циклу)\n"));
    EXPECT_TRUE(events.contains("Ошибка,130,1,0,0,0,Ошибка измерения напряжения батарей прибора 1\n"));

    // Both ends included; a broken TIME has no moment and is left out.
    const QString json = Dump({Path("H.dbf"), "--format", "json", "--decode", "--from", "2010-12-02T19:00", "--to", "2010-12-02 21:00:00"});
    const QJsonArray rows = QJsonDocument::fromJson(json.toUtf8()).array();
    ASSERT_EQ(rows.size(), 3) << json.toStdString();
    EXPECT_EQ(rows.at(0).toObject().value("TIME").toString(), "2010-12-02T19:00:00Z");
    EXPECT_EQ(rows.at(2).toObject().value("TIME").toString(), "2010-12-02T21:00:00Z");
    // The first 00:30 of the night summer time ends is still summer time: before midnight of standard time.
    EXPECT_EQ(Dump({Path("M.dbf"), "--from", "2010-10-31"}).count('\n'), 2);
    // C.dbf's moment comes from BOARDDATE and BOARDTIME, 18:52:18, so a --to one second earlier
    // drops its only row.
    EXPECT_EQ(Dump({Path("C.dbf"), "--to", "2010-12-02T18:52:17"}).count('\n'), 1);  // the header only
}

TEST_F(DumpTest, BadArgumentsAreRefused)
{
    // A format other than csv or json, a date not in YYYY-MM-DD form, --to without a value, an
    // unknown option, and no arguments at all: each must exit 2 with nothing on stdout.
    for (const QStringList& args : {QStringList{Path("H.dbf"), "--format", "xml"}, {Path("H.dbf"), "--from", "02.12.2010"},
                                    {Path("H.dbf"), "--to"}, {Path("H.dbf"), "--bogus"}, {}}) {
        int code = 0;
        EXPECT_TRUE(Dump(args, &code).isEmpty());
        EXPECT_EQ(code, 2) << args.join(' ').toStdString();
    }
    int code = 0;
    // A well-formed command on a missing file is a table error with exit 1, not a command-line
    // error.
    Dump({folder.File("missing.dbf"), "--format", "json"}, &code);
    EXPECT_EQ(code, 1);
}

// The serial names files inside DIR and nowhere else.
TEST(CreateArchive, SerialLeadingOutOfTheFolderIsRefused)
{
    TempFolder folder;
    const QString dir = folder.File("Baza");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Parent-relative paths, an absolute path, a wildcard, a leading dot and a leading blank.
    for (const QString& serial : {QString("../1049"), QString("sub/../../1049"), folder.File("1049"), QString("10?9"),
                                  QString(".1049"), QString(" 1049")}) {
        const auto [code, out] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), {"create-archive", dir, serial});
        EXPECT_EQ(code, 2) << serial.toStdString();
    }
    // Refused serials must leave no file in either folder; only after that does a plain serial
    // create 1049C.dbf inside DIR.
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList());
    const auto [code, out] = PeerReaders::Run(QStringLiteral(VG_BIN_DIR "/vgdbf"), {"create-archive", dir, "1049"});
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFile::exists(dir + "/1049C.dbf"));
}
