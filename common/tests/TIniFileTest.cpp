/*
 * Tests TIniFile against how the Windows profile functions read and rewrite profile files. Each
 * test writes raw bytes into a QTemporaryDir, opens a TIniFile on the file, and checks either what
 * the reads return or the exact bytes left on disk. The cases cover Windows-1251 text with CRLF
 * ends, names matched in any case, numbers with their defaults, duplicate sections and keys,
 * quoting, and rewrites that touch one line only. They also cover rereading after another object
 * writes, the Reading::Once mode, refused writes that throw TIniError naming the file, and a
 * writer killed in the middle of a write.
 */
#include "TIniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file never equals non-empty
// expected bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Truncates the file and writes the bytes verbatim, with no encoding or line-end conversion. An
// ASSERT in a void helper returns only from the helper, so the calling test carries on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A register file as the Windows programs write it: Windows-1251, CRLF, mixed case.
const QByteArray kWindowsFile =
    "[Devises]\r\n"
    "1049=\xD2\xE5\xEF\xEB\xEE\xE2\xEE\xE4\xEE\xF1\xF7\xE5\xF2\xF7\xE8\xEA K57\r\n"
    "0123=\xCD\xE5 \xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF2\xE8\xEF \xB9" "5\r\n"
    "\r\n"
    "[Adjustments Main]\r\n"
    "PathBaza=C:\\Program Files\\VgNet\\\\Baza\r\n"
    "NetMasterAddress=240\r\n";

}  // namespace

TEST(TIniFile, ReadsWindowsFileAndRewritesItByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("VgNetk57.ini");
    WriteAll(path, kWindowsFile);

    TIniFile ini(path);
    // Names match in any case: DEVISES and devises both find [Devises].
    EXPECT_EQ(ini.ReadSection("DEVISES"), (QStringList{"1049", "0123"}));
    // The value's bytes are decoded as Windows-1251 into the QString compared here.
    EXPECT_EQ(ini.ReadString("devises", "1049", ""), QStringLiteral("Тепловодосчетчик K57"));
    EXPECT_EQ(ini.ReadString("Devises", "0123", ""), QStringLiteral("Не известный тип №5"));
    // The default is not used. The backslashes, including the doubled one, come back as plain text
    // with no escape processing.
    EXPECT_EQ(ini.ReadString("adjustments main", "pathbaza", "C:"), QStringLiteral("C:\\Program Files\\VgNet\\\\Baza"));
    // Sections are listed in file order, spelled as in the file.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Devises", "Adjustments Main"}));

    // Writing a value that is already there rewrites the file without changing a byte.
    ini.WriteString("DEVISES", "1049", QStringLiteral("Тепловодосчетчик K57"));
    EXPECT_EQ(ReadAll(path), kWindowsFile);

    // A new key goes at the end of its section; the existing key keeps its spelling and place.
    ini.WriteInteger("adjustments main", "netmasteraddress", 7);
    ini.WriteString("Adjustments Main", "New", "x");
    EXPECT_EQ(ini.ReadSection("Adjustments Main"), (QStringList{"PathBaza", "NetMasterAddress", "New"}));
    // 7 replaces 240 on the same line, and the new key's line follows it directly with the file's
    // CRLF ends.
    EXPECT_TRUE(ReadAll(path).contains("NetMasterAddress=7\r\nNew=x\r\n"));
}

TEST(TIniFile, NumbersAndDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    WriteAll(path, "[S]\r\ndec=42\r\nneg=-5\r\nhex=0x1F\r\nHEX2=0XfF\r\nbad=12abc\r\nempty=\r\n"
                   "spaced= 17 \r\npoint=1.75\r\ncomma=1,75\r\nword=abc\r\nzero=0\r\n");
    TIniFile ini(path);
    const struct {
        const char* key;
        int value;
    } ints[] = {{"dec", 42}, {"neg", -5}, {"hex", 31}, {"hex2", 255}, {"bad", 99},
                {"empty", 99}, {"spaced", 17}, {"point", 99}, {"missing", 99}};
    // Section 's' finds [S], and key 'hex2' finds HEX2.
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInteger("s", c.key, 99), c.value) << c.key;

    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "point", 0), 1.75);
    // A comma is accepted as the decimal separator as well as a point.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "comma", 0), 1.75);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "word", -1), -1);
    // A non-zero number reads true and 0 reads false.
    EXPECT_TRUE(ini.ReadBool("S", "dec", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
    // A key with an empty value still exists.
    EXPECT_TRUE(ini.ValueExists("S", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("S", "missing"));
    EXPECT_FALSE(ini.SectionExists("T"));

    ini.WriteFloat("S", "f", 1.75);
    ini.WriteBool("S", "b", true);
    // WriteFloat stores 1.75 as the text 1.75, and WriteBool stores true as 1.
    EXPECT_EQ(ini.ReadString("S", "f", ""), "1.75");
    EXPECT_EQ(ini.ReadString("S", "b", ""), "1");
}

TEST(TIniFile, MissingFileReadsEmptyAndIsCreatedAtFirstWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Device_1.ini");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("1049", "Version", "0"), "0");
    EXPECT_TRUE(ini.ReadSection("1049").isEmpty());
    // Reads from a missing file give defaults and empty lists and do not create the file.
    EXPECT_FALSE(QFile::exists(path));

    ini.WriteString("1049", "DeviceSerial", "1049");
    ini.WriteString("2000", "Version", "1.75");
    // Sections follow in write order, separated by a blank line, and a new file gets CRLF ends.
    EXPECT_EQ(ReadAll(path), QByteArray("[1049]\r\nDeviceSerial=1049\r\n\r\n[2000]\r\nVersion=1.75\r\n"));

    // The key is matched for deletion in any case.
    ini.DeleteKey("1049", "deviceserial");
    EXPECT_FALSE(ini.ValueExists("1049", "DeviceSerial"));
    ini.EraseSection("2000");
    EXPECT_FALSE(ini.SectionExists("2000"));
    // EraseSection removes the section's lines from the file itself, not only from reads.
    EXPECT_FALSE(ReadAll(path).contains("Version"));
}

TEST(TIniFile, SeesAnotherWritersChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    TIniFile first(path), second(path);
    first.WriteInteger("S", "k", 1);
    // Each read sees the file as it is now, not as it was when the object was made.
    EXPECT_EQ(second.ReadInteger("S", "k", 0), 1);
    second.WriteInteger("S", "k", 2);
    EXPECT_EQ(first.ReadInteger("S", "k", 0), 2);
}

TEST(TIniFile, ReadOnceKeepsTheFirstReadTextAndItsOwnWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    TIniFile other(path);
    other.WriteInteger("S", "k", 1);
    const TIniFile live(path);
    // Reading::Once keeps the text of its first read, while live rereads the file.
    TIniFile once(path, TIniFile::Reading::Once);
    EXPECT_EQ(once.ReadInteger("S", "k", 0), 1);
    other.WriteInteger("S", "k", 2);
    other.WriteInteger("T", "n", 5);
    // Changes made by another object after that first read stay hidden from once.
    EXPECT_EQ(once.ReadInteger("S", "k", 0), 1);
    EXPECT_FALSE(once.SectionExists("T"));
    EXPECT_EQ(live.ReadInteger("S", "k", 0), 2);
    once.WriteInteger("S", "m", 3);  // written to the file as it is now, and read back from it
    // After its own write, once sees other's k=2 and section [T], so a write rereads the file and
    // replaces the kept text.
    EXPECT_EQ(once.ReadInteger("S", "k", 0), 2);
    EXPECT_EQ(once.ReadInteger("S", "m", 0), 3);
    EXPECT_EQ(once.ReadInteger("T", "n", 0), 5);
}

// Every edit moves the lines of the sections after it: each later read must
// find them where they are now, duplicates included.
TEST(TIniFile, FindsSectionsAfterEditsMoveThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // [a] repeats [A] in another case, and only the first of the two is read.
        f.write("[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nx=9\r\nw=8\r\n[C]\r\nz=3\r\n");
    }
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("B", "y", 0), 2);
    // Each new key in [A] shifts [B], [a] and [C] one line down.
    ini.WriteInteger("A", "v", 4);
    ini.WriteInteger("A", "u", 6);
    EXPECT_EQ(ini.ReadInteger("B", "y", 0), 2);
    EXPECT_EQ(ini.ReadInteger("C", "z", 0), 3);
    EXPECT_EQ(ini.ReadInteger("A", "u", 0), 6);
    ini.DeleteKey("A", "x");
    EXPECT_EQ(ini.ReadInteger("A", "x", 0), 0);  // gone from the first [A]; the duplicate's key never showed
    EXPECT_EQ(ini.ReadInteger("B", "y", 0), 2);
    // Erasing [B] moves [a] and [C] up.
    ini.EraseSection("B");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ReadInteger("C", "z", 0), 3);
    ini.EraseSection("A");  // every [A], so none of the duplicate's keys shows through
    EXPECT_EQ(ini.ReadInteger("A", "w", 0), 0);
    EXPECT_EQ(ini.ReadInteger("C", "z", 0), 3);
    ini.WriteInteger("D", "q", 7);
    EXPECT_EQ(ini.ReadInteger("D", "q", 0), 7);
    // Only C and D remain: EraseSection("A") took both [A] and [a], and D was appended.
    EXPECT_EQ(ini.ReadSections(), QStringList({"C", "D"}));
}

TEST(TIniFile, UnwritableFileIsAnErrorNamingIt)
{
    // The folder does not exist, so the write cannot create the file, and the message must contain
    // the path.
    TIniFile ini("/nonexistent-dir/x.ini");
    try {
        ini.WriteString("S", "k", "v");
        FAIL() << "no error";
    } catch (const TIniError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x.ini"), std::string::npos);
    }
}

// A writer killed at any moment leaves either the old or the new file, never a mix.
TEST(TIniFile, KilledWriterLeavesAWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    // With 4000-character values, each rewrite is several kilobytes, which gives a kill room to
    // land inside one.
    const QString bigA(4000, QLatin1Char('a')), bigB(4000, QLatin1Char('b'));
    {
        TIniFile ini(path);
        ini.WriteString("S", "k", bigA);
    }
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child writes forever, alternating bigB and bigA, and ends only by the kill.
        if (child == 0) {
            TIniFile ini(path);
            for (int i = 0;; ++i)
                ini.WriteString("S", "k", i % 2 ? bigA : bigB);
        }
        // The delay grows by 1.5 ms each round, from 2 ms to 30.5 ms, so the kills land at
        // different points of the write cycle.
        usleep(2000 + round * 1500);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        TIniFile ini(path);
        const QString value = ini.ReadString("S", "k", "");
        // A mix would have a different length or both letters, so only a whole old or whole new
        // value passes.
        ASSERT_TRUE(value == bigA || value == bigB) << "round " << round << " length " << value.size();
    }
}

namespace {

// Answers of the Windows profile functions for hand-made files; where Windows
// leaves a case open, the comment says which reading we chose.
struct ReadCase {
    const char* what;
    // Raw bytes written as the file for this case.
    QByteArray file;
    const char* section;
    const char* key;
    const char* expected;  // nullptr: the reader's default
};

}  // namespace

TEST(TIniFile, ReadsAsWindowsDoes)
{
    // x and X in [A] are the same key, and [a] repeats [A] with x=9 and z=3.
    const QByteArray dup = "[A]\r\nx=1\r\nX=2\r\n[B]\r\ny=1\r\n[a]\r\nx=9\r\nz=3\r\n";
    // Covers a value that is a single quote, an empty pair, unmatched quotes, and quotes within or
    // around the text.
    const QByteArray quotes = "[Q]\r\nd=\"  a b  \"\r\ns='q'\r\nmixed=\"x'\r\none=\"\r\nempty=\"\"\r\n"
                              "inside=a \"b\" c\r\nboth=\"a\"b\"\r\n";
    const ReadCase cases[] = {
        {"first duplicate key wins", dup, "A", "x", "1"},
        {"second duplicate section is never read", dup, "a", "z", nullptr},
        {"matching double quotes stripped", quotes, "Q", "d", "  a b  "},
        {"matching single quotes stripped", quotes, "Q", "s", "q"},
        {"unmatched quotes kept", quotes, "Q", "mixed", "\"x'"},
        {"a lone quote is the value", quotes, "Q", "one", "\""},
        {"empty quotes", quotes, "Q", "empty", ""},
        {"quotes inside kept", quotes, "Q", "inside", "a \"b\" c"},
        {"only the outer pair goes", quotes, "Q", "both", "a\"b"},
        {"# starts a key", "[S]\r\n#b=2\r\n;c=3\r\n", "S", "#b", "2"},
        {"; starts a comment", "[S]\r\n#b=2\r\n;c=3\r\n", "S", ";c", nullptr},
        {"; inside a value is text", "[S]\r\np=1 ; not a comment\r\n", "S", "p", "1 ; not a comment"},
        {"spaces around = and the value trimmed", "[S]\r\n \t key \t= \t value \t\r\n", "s", "KEY", "value"},
        {"spaces inside the brackets trimmed (chosen)", "[ S ]\r\nk=v\r\n", "S", "k", "v"},
        {"name runs to the last ]", "[a]b] ; c\r\nk=v\r\n", "a]b", "k", "v"},
        {"Cyrillic section folded", "[\xAF\xB2\xAA\xA5\xA1]\r\nk=1\r\n", "\xD1\x97\xD1\x96\xD1\x94\xD2\x91\xD1\x9E", "k", "1"},
        {"Cyrillic key folded", "[S]\r\n\xA8\xE6=1\r\n", "S", "\xD1\x91\xD0\x96", "1"},
        {"line without = is no key (chosen)", "[S]\r\nnoequals\r\n", "S", "noequals", nullptr},
        {"keys before the first section belong to none (chosen)", "x=1\r\n[S]\r\ny=2\r\n", "", "x", nullptr},
        {"[] is a section named empty (chosen)", "x=1\r\n[]\r\nk=1\r\n", "", "k", "1"},
        {"UTF-8 byte order mark skipped (chosen)", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "v"},
        {"LF line ends", "[S]\nk=v\n", "S", "k", "v"},
        {"last line without a line end", "[S]\r\nk=v", "S", "k", "v"},
        {"empty value exists", "[S]\r\nk=\r\n", "S", "k", ""},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    // Each case gets a fresh file and object. ValueExists must be true exactly when a value is
    // expected, even an empty one.
    for (const ReadCase& c : cases) {
        WriteAll(path, c.file);
        TIniFile ini(path);
        // Lookup names are UTF-8, while the Cyrillic cases hold single-byte names in the file, so
        // a match needs both decoding and case folding.
        const QString section = QString::fromUtf8(c.section), key = QString::fromUtf8(c.key);
        // A null expected means the key is not found, so the reader returns the default it was
        // given.
        const QString expected = c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<default>");
        EXPECT_EQ(ini.ReadString(section, key, "<default>"), expected) << c.what;
        EXPECT_EQ(ini.ValueExists(section, key), c.expected != nullptr) << c.what;
    }
}

TEST(TIniFile, ListsFirstSpellingsOfDuplicatesOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    // [A] holds x and X, and [a] repeats [A] with z.
    WriteAll(path, "[A]\r\nx=1\r\nX=2\r\ny=0\r\n[B]\r\n[a]\r\nz=3\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadSections(), (QStringList{"A", "B"}));
    // x appears once, in its first spelling, and z from the repeated [a] is left out.
    EXPECT_EQ(ini.ReadSection("a"), (QStringList{"x", "y"}));
}

namespace {

struct RewriteCase {
    const char* what;
    QByteArray before;
    // Edits applied to a TIniFile opened on before. after is the exact byte content expected.
    std::function<void(TIniFile&)> change;
    QByteArray after;
};

// Converts the cases' UTF-8 literals, Cyrillic names included, to QString.
void Write(TIniFile& ini, const char* section, const char* key, const char* value)
{
    ini.WriteString(QString::fromUtf8(section), QString::fromUtf8(key), QString::fromUtf8(value));
}

}  // namespace

// A write changes its own line and nothing else, as the Windows profile
// functions do: people and Windows programs edit these files too.
TEST(TIniFile, RewritesOnlyTheLineWritten)
{
    const QByteArray dup = "[A]\r\nx=1\r\nX=2\r\n\r\n[a]\r\nx=9\r\nz=3\r\n";
    // Has a comment at the top, one above k, a stray line without '=', and a comment after the
    // last key.
    const QByteArray commented = "; header\r\n[S]\r\n; about k\r\nk=1\r\n\r\nstray line\r\nm=2\r\n; trailer\r\n";
    const RewriteCase cases[] = {
        {"new key: duplicates kept", dup, [](TIniFile& i) { Write(i, "a", "y", "5"); },
         "[A]\r\nx=1\r\nX=2\r\ny=5\r\n\r\n[a]\r\nx=9\r\nz=3\r\n"},
        {"changed key: the first one only", dup, [](TIniFile& i) { Write(i, "a", "X", "7"); },
         "[A]\r\nx=7\r\nX=2\r\n\r\n[a]\r\nx=9\r\nz=3\r\n"},
        {"changed key among comments and stray lines", commented, [](TIniFile& i) { Write(i, "S", "k", "3"); },
         "; header\r\n[S]\r\n; about k\r\nk=3\r\n\r\nstray line\r\nm=2\r\n; trailer\r\n"},
        {"new key after the section's last line, before a trailing comment", commented,
         [](TIniFile& i) { Write(i, "S", "n", "4"); },
         "; header\r\n[S]\r\n; about k\r\nk=1\r\n\r\nstray line\r\nm=2\r\nn=4\r\n; trailer\r\n"},
        {"deleted key keeps the comment above it", commented, [](TIniFile& i) { i.DeleteKey("s", "K"); },
         "; header\r\n[S]\r\n; about k\r\n\r\nstray line\r\nm=2\r\n; trailer\r\n"},
        {"blank lines inside a section", "[S]\r\na=1\r\n\r\nb=2\r\n\r\n[T]\r\nc=3\r\n",
         [](TIniFile& i) { Write(i, "S", "new", "1"); }, "[S]\r\na=1\r\n\r\nb=2\r\nnew=1\r\n\r\n[T]\r\nc=3\r\n"},
        {"keys before the first section: no [] invented", "x=1\r\n; c\r\n", [](TIniFile& i) { Write(i, "S", "k", "v"); },
         "x=1\r\n; c\r\n\r\n[S]\r\nk=v\r\n"},
        {"untouched lines keep their spaces; the written one is key=value", "[S]\r\n  a = 1 \r\n  b = 2 \r\n",
         [](TIniFile& i) { Write(i, "S", "B", "3"); }, "[S]\r\n  a = 1 \r\nb=3\r\n"},
        {"same value: nothing rewritten", "[S]\r\nd = \"x\"\r\n", [](TIniFile& i) { Write(i, "S", "d", "x"); },
         "[S]\r\nd = \"x\"\r\n"},
        {"values that would not read back are quoted", "[S]\r\n",
         [](TIniFile& i) {
             // Padding and outer quotes would be stripped on reading, so these values are written
             // inside quotes. A lone quote reads back as itself and stays bare.
             Write(i, "S", "pad", "  a  ");
             Write(i, "S", "q", "\"q\"");
             Write(i, "S", "one", "'");
         },
         "[S]\r\npad=\"  a  \"\r\nq=\"\"q\"\"\r\none='\r\n"},
        {"a last line without a line end gets one", "[S]\r\nk=v", [](TIniFile& i) { Write(i, "S", "m", "1"); },
         "[S]\r\nk=v\r\nm=1\r\n"},
        {"LF file stays LF", "[S]\nk=v\n", [](TIniFile& i) { Write(i, "T", "m", "1"); }, "[S]\nk=v\n\n[T]\nm=1\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[S]\r\nk=v\r\n", [](TIniFile& i) { Write(i, "S", "k", "w"); },
         "\xEF\xBB\xBF[S]\r\nk=w\r\n"},
        {"# line is a key", "[S]\r\n#b=2\r\n;c=3\r\n", [](TIniFile& i) { Write(i, "S", "#b", "5"); },
         "[S]\r\n#b=5\r\n;c=3\r\n"},
        {"Cyrillic names: the file's spelling stays", "[\xAF\xB2\xAA\xA5\xA1]\r\n\xEA=1\r\n",
         [](TIniFile& i) { Write(i, "\xD1\x97\xD1\x96\xD1\x94\xD2\x91\xD1\x9E", "\xD0\x9A", "2"); }, "[\xAF\xB2\xAA\xA5\xA1]\r\n\xEA=2\r\n"},
        {"erased section: every duplicate goes, the comment before the next stays",
         "[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\n\r\n[a]\r\nz=3\r\n", [](TIniFile& i) { i.EraseSection("a"); },
         "; about B\r\n[B]\r\ny=2\r\n"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    // Each case starts from its own before bytes. An error is recorded rather than left to
    // propagate, so the byte comparison still runs.
    for (const RewriteCase& c : cases) {
        WriteAll(path, c.before);
        TIniFile ini(path);
        try {
            c.change(ini);
        } catch (const TIniError& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
        EXPECT_EQ(ReadAll(path), c.after) << c.what;
    }
}

TEST(TIniFile, ReadsBackExactlyWhatItWrote)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("a.ini"));
    // Blanks, quotes, '=', a leading ';', Cyrillic text and a trailing tab, each of which a
    // reading rule could alter.
    const QStringList values{"", " ", "  a  ", "\"", "\"\"", "'x'", "\"x'", "a=b", "; c", "Тепло №5", "x\t"};
    for (int i = 0; i < values.size(); ++i)
        ini.WriteString("S", QString("k%1").arg(i), values[i]);
    // A new object on the same file, so every value comes back from the written file.
    TIniFile fresh(ini.FileName());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(fresh.ReadString("S", QString("k%1").arg(i), "<default>"), values[i]) << i;
}

// A line break or a key name the file could not hold as one line would turn
// into other lines, read back as other keys or sections.
TEST(TIniFile, RefusesWhatOneLineCannotHold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    const QByteArray before = "[S]\r\nk=1\r\n";
    WriteAll(path, before);
    TIniFile ini(path);
    // A value with line breaks, a section name ending in a newline, and key names with '=', a
    // leading ';' or '[', or only a blank.
    const std::function<void()> writes[] = {
        [&] { ini.WriteString("S", "k", "1\r\n[T]\r\nx=2"); },
        [&] { ini.WriteString("S\n", "k", "1"); },
        [&] { ini.WriteString("S", "a=b", "1"); },
        [&] { ini.WriteString("S", ";k", "1"); },
        [&] { ini.WriteString("S", "[k", "]"); },
        [&] { ini.WriteString("S", " ", "1"); },
    };
    // Every write must throw an error naming the path and leave the file as it was, byte for byte.
    for (size_t i = 0; i < std::size(writes); ++i) {
        try {
            writes[i]();
            ADD_FAILURE() << "no error for write " << i;
        } catch (const TIniError& e) {
            EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadAll(path), before) << i;
    }
}

// Writing what the file already holds touches nothing, so it works where the
// folder cannot be written (no lock file, no temporary file).
TEST(TIniFile, ChangeTheFileAlreadyHasWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    WriteAll(path, "[S]\r\nk=1\r\n");
    // The folder is made read-and-enter only, so creating any lock or temporary file would fail.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    TIniFile ini(path);
    // The same value under a differently cased name, a delete of an absent key and an erase of an
    // absent section all count as no change.
    ini.WriteInteger("s", "K", 1);
    ini.DeleteKey("S", "missing");
    ini.EraseSection("missing");
    // Only the original file is present, so nothing was created.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.ini"});
    // Restores write permission so QTemporaryDir can remove the folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
