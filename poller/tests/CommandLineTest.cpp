// Every program against command lines an operator or a script may type:
// each answers with its work or one line on standard error and the exit
// code its --help lists, never an abort. Run without a display, as from
// cron or a service.
#include "ArchiveFiles.h"
#include "PollerHome.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What a finished run shows: whether it ended normally, its exit code and everything it wrote to
// standard error.
struct Outcome {
    bool normalExit = false;
    int exitCode = -1;
    QString errors;
};

// Starts a built program with no display variables and a private runtime folder, waits up to 60 s,
// kills it if it is still running, and returns its outcome.
Outcome RunProgram(const QString& program, const QStringList& arguments)
{
    // Static, so every run in the test binary shares one folder, removed when the binary exits.
    static QTemporaryDir runtime;  // a session's own, so that Qt has nothing to say about it
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With all three unset, Qt programs find no screen, as under cron or a service, so window
    // modes must refuse.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // Points every program at the shared temporary folder, so each one finds its runtime folder
    // present.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(VG_BIN_DIR "/") + program, arguments);
    // A hung program is killed and the second wait collects it; normalExit is then false and the
    // case fails.
    if (!p.waitForFinished(60000))
        p.kill();
    p.waitForFinished(5000);
    // A crash or a kill gives CrashExit, so normalExit catches the aborts this test forbids.
    return {p.exitStatus() == QProcess::NormalExit, p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

}  // namespace

TEST(CommandLine, EveryProgramAnswersWithOneLineAndItsExitCode)
{
    PollerHome home;
    home.WriteSettings({"1049"}, {"[Ports]", "COM1=/dev/null-line"});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=0"}));
    const QString h = home.Path();
    QTemporaryDir tables;
    CreateArchiveFiles(tables.path(), "1049");
    // A daily table created outside the home, for the vgdbf dump cases.
    const QString daily = ArchiveFiles::TablePath(tables.path(), "1049", "D.dbf");
    // other must stay empty: it is the first of two --home values, and only the last may be used.
    QTemporaryDir other;

    // One invocation and what it must give back; an empty says is contained in any output, so it
    // checks nothing.
    struct Case {
        const char* program;
        QStringList arguments;
        int exitCode;
        QString says;  // part of what it says
        bool refused = true;  // refused in one line, not worked on
    };
    // The settings map COM1 to /dev/null-line, so polling 1049 reaches the line and fails with 4;
    // 9999 is not registered and gives 2, naming the settings file; "--home=" gives 2 for an empty
    // folder, while "--home" with no value gives 1.
    const std::vector<Case> cases = {
        // VgNet_K57 (--help: 1 command line, 2 folder or settings, 4 line, 7 no display)
        {"VgNet_K57", {"--home", h, "--poll=1049"}, 4, "/dev/null-line", false},
        {"VgNet_K57", {"--home=" + h, "--poll", "9999"}, 2, h + "/VgNetk57.ini", false},
        {"VgNet_K57", {"--home"}, 1, "--home"},
        {"VgNet_K57", {"--home="}, 2, "пустое"},
        // The last --home decides, for the check and the folder alike: the first is left untouched.
        {"VgNet_K57", {"--home", other.path(), "--home=" + h, "--poll", "1049"}, 4, "/dev/null-line", false},
        {"VgNet_K57", {"--home", "/nonexistent/dir", "--poll", "1049"}, 2, "/nonexistent/dir"},
        {"VgNet_K57", {"--home=/nonexistent/dir", "--poll", "1049"}, 2, "/nonexistent/dir"},
        {"VgNet_K57", {"--home", "/nonexistent/dir", "--daemon"}, 2, "/nonexistent/dir"},
        {"VgNet_K57", {"--home", "/proc", "--poll", "1049"}, 2, "/proc"},
        {"VgNet_K57", {"--home", "/proc", "--daemon"}, 2, "/proc"},
        {"VgNet_K57", {"--bogus"}, 1, "bogus"},
        {"VgNet_K57", {"--home", h, "--poll"}, 1, "--poll"},
        {"VgNet_K57", {"--home", h, "--poll", "1049", "--timeout", "99999999999"}, 1, "99999999999"},
        {"VgNet_K57", {"--home", h, "--poll", "1049", "--timeout=4294968"}, 1, "4294968"},
        {"VgNet_K57", {"--home", h, "--poll", "1049", "--timeout", "0"}, 1, "--timeout \"0\": нужно целое число секунд"},
        {"VgNet_K57", {"--home", h, "--daemon", "--timeout", "5"}, 1, "--timeout задается только вместе с --poll"},
        {"VgNet_K57", {"--home", h, "--daemon", "--poll", "1049"}, 1, "--poll и --daemon не задаются вместе"},
        {"VgNet_K57", {"--home", h, "--poll="}, 1, "--poll: серийный номер пуст"},
        {"VgNet_K57", {"--home", h, "--daemon", "extra"}, 1, "extra"},
        {"VgNet_K57", {"--home", h}, 7, "нет экрана для окна (DISPLAY не задан)"},
        // VgView_K57 (--help: 1 command line, 2 report not built, 4 no display), in Russian
        {"VgView_K57", {"--bogus"}, 1, "bogus"},
        {"VgView_K57", {"--serial", "1049"}, 4, "DISPLAY"},
        {"VgView_K57", {"--home", h, "--serial=1049"}, 4, "DISPLAY"},
        {"VgView_K57", {"--home"}, 1, "--home"},
        {"VgView_K57", {"--home", "/nonexistent/dir", "--serial", "1049"}, 1, "/nonexistent/dir"},
        {"VgView_K57", {"--home=/nonexistent/dir"}, 1, "/nonexistent/dir"},
        {"VgView_K57", {"--pdf", "/tmp/x.pdf"}, 1, "--report"},
        {"VgView_K57", {"--report=weekly", "--serial=1049", "--pdf=/tmp/x.pdf"}, 1, "--report"},
        {"VgView_K57", {"--home=" + h, "--report=daily", "--serial=1049", "--from=01.01.2010 00:00:00",
                        "--to=02.01.2010 00:00:00", "--pdf=" + tables.filePath("r.pdf")}, 0, "", false},
        // vgdbf (--help: 1 table error, 2 command line)
        {"vgdbf", {"--home=/x"}, 2, "--home"},
        {"vgdbf", {}, 2, "command"},
        {"vgdbf", {"dump"}, 2, "FILE"},
        {"vgdbf", {"dump", daily, "--format=json"}, 0, "", false},
        {"vgdbf", {"dump", daily, "--format=xml"}, 2, "xml"},
        {"vgdbf", {"dump", daily, "--format"}, 2, "--format"},
        {"vgdbf", {"dump", daily, "--from=99999999999"}, 2, "99999999999"},
        {"vgdbf", {"dump", daily, "--bogus"}, 2, "--bogus"},
        {"vgdbf", {"check", "/nonexistent/dir/1049D.dbf"}, 1, "/nonexistent/dir"},
        {"vgdbf", {"check", "/proc"}, 1, "/proc"},
        {"vgdbf", {"info", "/proc"}, 1, "/proc"},
        {"vgdbf", {"create-archive", "/nonexistent/dir", "1049"}, 1, "/nonexistent/dir"},
        {"vgdbf", {"info"}, 2, "info"},
        // k57sim (--help: 1 scenario, log or line unusable, 2 command line)
        {"k57sim", {"--home=/x"}, 2, "home"},
        {"k57sim", {"--tcp"}, 2, "tcp"},
        {"k57sim", {"--tcp=99999999999"}, 2, "99999999999"},
        {"k57sim", {"--scenario=/nonexistent/dir/line.json"}, 1, "/nonexistent/dir"},
        {"k57sim", {"--scenario", "/proc"}, 1, "/proc"},
        {"k57sim", {"--log=/proc/k57sim.log"}, 1, "/proc"},
        {"k57sim", {"extra"}, 2, "extra"},
    };
    // Each case runs in a fresh process, and SCOPED_TRACE prints its command line with any
    // failure.
    for (const Case& c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.program) + " " + c.arguments.join(' ')).toStdString());
        const Outcome o = RunProgram(QString::fromLatin1(c.program), c.arguments);
        EXPECT_TRUE(o.normalExit) << o.errors.toStdString();
        EXPECT_EQ(o.exitCode, c.exitCode) << o.errors.toStdString();
        EXPECT_TRUE(o.errors.contains(c.says)) << o.errors.toStdString();
        // Only refusals must fit on one line; cases that did their work, such as a poll that
        // reached the line, may write more.
        if (c.refused) {
            EXPECT_EQ(o.errors.trimmed().count('\n'), 0) << "one line: " << o.errors.toStdString();
        }
    }    EXPECT_TRUE(QDir(other.path()).isEmpty()) << "a --home given before the last is not used";
}

// One version for every program, the build's.
TEST(CommandLine, EveryProgramSaysTheBuildsVersion)
{
    // --version must print the program name, a space and VG_VERSION on standard output, the same
    // build value for all five programs.
    for (const char* program : {"VgNet_K57", "VgView_K57", "VgWeb_K57", "vgdbf", "k57sim"}) {
        QProcess p;
        p.start(QStringLiteral(VG_BIN_DIR "/") + QString::fromLatin1(program), {"--version"});
        // Unlike RunProgram, these runs keep the caller's environment, and each program gets 10 s
        // to answer.
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << program;
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                  QString::fromLatin1(program) + QStringLiteral(" " VG_VERSION));
    }
}

// Each program's --help names every exit code the table above relies on.
TEST(CommandLine, HelpListsTheExitCodes)
{
    // Texts each help must contain; "  3  другой" picks out the daemon's code 3, which the --poll
    // code 3 line does not start with.
    const std::vector<std::pair<const char*, QStringList>> programs = {
        {"VgNet_K57", {"  4  ", "  7  ", "  3  другой", "Показать эту справку."}},
        {"VgView_K57", {"4 нет экрана"}},
        {"vgdbf", {"2 wrong command line"}},
        {"k57sim", {"2 wrong command line"}},
    };
    // Help exits with 0 and prints to standard output, where the texts are searched.
    for (const auto& [program, texts] : programs) {
        QProcess p;
        p.start(QStringLiteral(VG_BIN_DIR "/") + QString::fromLatin1(program), {"--help"});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << program;
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        for (const QString& text : texts)
            EXPECT_TRUE(help.contains(text)) << program << ": " << text.toStdString() << "\n" << help.toStdString();
    }
}
