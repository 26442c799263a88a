// One reading of a command line: the program folder is the folder the parser
// saw last, and the parser's refusals are said in Russian with the option named.
#include "CommandLine.h"
#include "ProgramFolder.h"

#include <QCommandLineParser>
#include <QDir>
#include <gtest/gtest.h>

namespace {

// Records whether parsing passed, the refusal text, the absolute path of the --home value the
// parser kept, and the folder ProgramFolder derives.
struct Parsed {
    bool ok = false;
    QString why, home, folder;
};

// Puts a program name first, because ParseCommandLine and ProgramFolder both read a whole command
// line. The folder is asked for only when parsing succeeded.
Parsed Parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("home"), QStringLiteral("папка"), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("daemon"), QStringLiteral("без окон")});
    Parsed p;
    const QStringList line = QStringList{QStringLiteral("VgNet_K57")} + arguments;
    p.ok = ParseCommandLine(parser, line, &p.why);
    p.home = QDir(parser.value(QStringLiteral("home"))).absolutePath();
    if (p.ok)
        p.folder = ProgramFolder(line);
    return p;
}

TEST(CommandLine, TheLastHomeIsTheOneEveryoneUses)
{
    // Covers the separate and "=" forms in both orders, with another option in between, and a
    // single --home. Every line must end on /b, and ProgramFolder must agree with the parser.
    for (const QStringList& line : {QStringList{"--home", "/a", "--home=/b"}, QStringList{"--home=/a", "--home", "/b"},
                                    QStringList{"--home", "/a", "--daemon", "--home", "/b"}, QStringList{"--home=/b"}}) {
        const Parsed p = Parse(line);
        ASSERT_TRUE(p.ok) << p.why.toStdString();
        EXPECT_EQ(p.home, QStringLiteral("/b")) << line.join(' ').toStdString();
        EXPECT_EQ(p.folder, p.home) << line.join(' ').toStdString();
    }
}

TEST(CommandLine, RefusalsAreRussianAndNameTheOption)
{
    const struct {
        QStringList line;
        const char* why;
    } cases[] = {
        {{"--bogus"}, "неизвестный параметр --bogus"},
        {{"-x"}, "неизвестный параметр -x"},
        {{"--home"}, "после --home не указано значение"},
        {{"--daemon=1"}, "--daemon не принимает значения"},
        {{"--daemon", "extra"}, "лишний аргумент \"extra\""},
    };
    // Each refusal must match exactly. It names the option, or quotes the stray positional
    // argument as given.
    for (const auto& c : cases) {
        const Parsed p = Parse(c.line);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.why, QString::fromUtf8(c.why)) << c.line.join(' ').toStdString();
    }
}

}  // namespace
