// Profile writes that must never lose a setting: a full file system, a
// file-size limit, and several processes writing one file at once.
#include "TIniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Runs body in a child process and gives its exit code (-1 when it died).
int InChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A file as the programs leave it: a few sections with long values.
void FillProfile(TIniFile& ini, int sections)
{
    for (int s = 0; s < sections; ++s)
        for (int k = 0; k < 8; ++k)
            ini.WriteString(QString::number(1000 + s), QString("Key%1").arg(k), QString(100, QChar('a' + k)));
}

// The outcome of a write that cannot fit: it must throw TIniError naming the
// file, and leave the file and its folder as they were.
enum Outcome { Kept = 0, NoError = 1, ErrorWithoutName = 2, FileChanged = 3, TemporaryLeft = 4 };

int WriteThatCannotFit(const QString& path, const QByteArray& before, const QStringList& folderBefore)
{
    int outcome = Kept;
    try {
        TIniFile(path).WriteString("9999", "Big", QString(40000, QLatin1Char('z')));
        outcome = NoError;
    } catch (const TIniError& e) {
        if (!QString::fromStdString(e.what()).contains(path))
            outcome = ErrorWithoutName;
    }
    if (outcome == Kept && ReadAll(path) != before)
        outcome = FileChanged;
    if (outcome == Kept && QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files) != folderBefore)
        outcome = TemporaryLeft;
    return outcome;
}

const char* Describe(int outcome)
{
    switch (outcome) {
    case Kept: return "kept";
    case NoError: return "the write reported no error";
    case ErrorWithoutName: return "the error does not name the file";
    case FileChanged: return "the file changed";
    case TemporaryLeft: return "a temporary file was left behind";
    default: return "the child failed";
    }
}

}  // namespace

// A small tmpfs in a mount namespace of its own, filled up but for a little
// room: enough for part of the new text, so a short file would be renamed over
// the old one if the write were not checked to the last byte.
TEST(TIniFileSafety, FullFileSystemKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString mountPoint = dir.path();
    constexpr int kCannotMount = 77;
    const int outcome = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return kCannotMount;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=256k") != 0)
            return kCannotMount;
        const QString path = mountPoint + "/VgDevices.ini";
        TIniFile ini(path);
        FillProfile(ini, 4);
        const QByteArray before = ReadAll(path);

        QFile filler(mountPoint + "/filler");
        filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.resize(filler.size() - 8192);  // room for two pages of the new file
        filler.close();

        const QStringList folder = QDir(mountPoint).entryList(QDir::Files);
        const int result = WriteThatCannotFit(path, before, folder);
        if (result != Kept)
            return result;
        // With room again the same write goes through: the test can tell the two apart.
        QFile::remove(mountPoint + "/filler");
        ini.WriteString("9999", "Big", "1");
        return ini.ReadString("1000", "Key7", "") == QString(100, QLatin1Char('h')) ? int(Kept) : int(FileChanged);
    });
    if (outcome == kCannotMount)
        GTEST_SKIP() << "cannot mount a tmpfs here; the file-size limit test covers the short write";
    EXPECT_EQ(outcome, Kept) << Describe(outcome);
}

// A file-size limit cuts the write short with EFBIG (SIGXFSZ ignored, as a
// program that handles the error itself does).
TEST(TIniFileSafety, FileSizeLimitKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("VgNetk57.ini");
    TIniFile ini(path);
    FillProfile(ini, 4);
    const QByteArray before = ReadAll(path);
    const QStringList folder = QDir(dir.path()).entryList(QDir::Files);

    const int outcome = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(before.size() + 4096), rlim_t(before.size() + 4096)};
        setrlimit(RLIMIT_FSIZE, &limit);
        return WriteThatCannotFit(path, before, folder);
    });
    EXPECT_EQ(outcome, Kept) << Describe(outcome);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), folder);
}

// Eight processes start writing one file at the same moment, each its own keys
// through one object, some in a shared section and some in its own; no key may
// go missing. The second and third writes of each object also show that it does
// not keep working from a text that another process has replaced since.
TEST(TIniFileSafety, ConcurrentWritersKeepEachOthersKeys)
{
    constexpr int kProcesses = 8, kRounds = 30, kKeys = 3;
    QTemporaryDir dir;
    for (int round = 0; round < kRounds; ++round) {
        const QString path = dir.filePath(QString("round%1.ini").arg(round));
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(start[1]);
                char c;
                (void)!read(start[0], &c, 1);  // returns when the parent closes its end
                int code = 0;
                try {
                    TIniFile ini(path);
                    for (int k = 0; k < kKeys; ++k) {
                        ini.WriteInteger("Shared", QString("p%1k%2").arg(p).arg(k), p * 10 + k);
                        ini.WriteInteger(QString("Own%1").arg(p), QString("k%1").arg(k), k);
                    }
                } catch (...) {
                    code = 1;
                }
                _exit(code);
            }
            children.push_back(child);
        }
        close(start[0]);
        close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadSection("Shared").size(), kProcesses * kKeys) << "round " << round;
        EXPECT_EQ(ini.ReadSections().size(), kProcesses + 1) << "round " << round;
        for (int p = 0; p < kProcesses; ++p)
            for (int k = 0; k < kKeys; ++k) {
                ASSERT_EQ(ini.ReadInteger("Shared", QString("p%1k%2").arg(p).arg(k), -1), p * 10 + k)
                    << "round " << round;
                ASSERT_EQ(ini.ReadInteger(QString("Own%1").arg(p), QString("k%1").arg(k), -1), k) << "round " << round;
            }
    }
}
