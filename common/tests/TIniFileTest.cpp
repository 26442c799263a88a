#include "TIniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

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
    EXPECT_EQ(ini.ReadSection("DEVISES"), (QStringList{"1049", "0123"}));
    EXPECT_EQ(ini.ReadString("devises", "1049", ""), QStringLiteral("Тепловодосчетчик K57"));
    EXPECT_EQ(ini.ReadString("Devises", "0123", ""), QStringLiteral("Не известный тип №5"));
    EXPECT_EQ(ini.ReadString("adjustments main", "pathbaza", "C:"), QStringLiteral("C:\\Program Files\\VgNet\\\\Baza"));
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Devises", "Adjustments Main"}));

    // Writing a value that is already there rewrites the file without changing a byte.
    ini.WriteString("DEVISES", "1049", QStringLiteral("Тепловодосчетчик K57"));
    EXPECT_EQ(ReadAll(path), kWindowsFile);

    // A new key goes at the end of its section; the existing key keeps its spelling and place.
    ini.WriteInteger("adjustments main", "netmasteraddress", 7);
    ini.WriteString("Adjustments Main", "New", "x");
    EXPECT_EQ(ini.ReadSection("Adjustments Main"), (QStringList{"PathBaza", "NetMasterAddress", "New"}));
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
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInteger("s", c.key, 99), c.value) << c.key;

    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "point", 0), 1.75);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "comma", 0), 1.75);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "word", -1), -1);
    EXPECT_TRUE(ini.ReadBool("S", "dec", false));
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
    EXPECT_TRUE(ini.ValueExists("S", "EMPTY"));
    EXPECT_FALSE(ini.ValueExists("S", "missing"));
    EXPECT_FALSE(ini.SectionExists("T"));

    ini.WriteFloat("S", "f", 1.75);
    ini.WriteBool("S", "b", true);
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
    EXPECT_FALSE(QFile::exists(path));

    ini.WriteString("1049", "DeviceSerial", "1049");
    ini.WriteString("2000", "Version", "1.75");
    EXPECT_EQ(ReadAll(path), QByteArray("[1049]\r\nDeviceSerial=1049\r\n\r\n[2000]\r\nVersion=1.75\r\n"));

    ini.DeleteKey("1049", "deviceserial");
    EXPECT_FALSE(ini.ValueExists("1049", "DeviceSerial"));
    ini.EraseSection("2000");
    EXPECT_FALSE(ini.SectionExists("2000"));
    EXPECT_FALSE(ReadAll(path).contains("Version"));
}

TEST(TIniFile, SeesAnotherWritersChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    TIniFile first(path), second(path);
    first.WriteInteger("S", "k", 1);
    EXPECT_EQ(second.ReadInteger("S", "k", 0), 1);
    second.WriteInteger("S", "k", 2);
    EXPECT_EQ(first.ReadInteger("S", "k", 0), 2);
}

TEST(TIniFile, UnwritableFileIsAnErrorNamingIt)
{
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
    const QString bigA(4000, QLatin1Char('a')), bigB(4000, QLatin1Char('b'));
    {
        TIniFile ini(path);
        ini.WriteString("S", "k", bigA);
    }
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TIniFile ini(path);
            for (int i = 0;; ++i)
                ini.WriteString("S", "k", i % 2 ? bigA : bigB);
        }
        usleep(2000 + round * 1500);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        TIniFile ini(path);
        const QString value = ini.ReadString("S", "k", "");
        ASSERT_TRUE(value == bigA || value == bigB) << "round " << round << " length " << value.size();
    }
}
