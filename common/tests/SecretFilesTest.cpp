// Profile files with a password are written for their owner only, and one
// that others can read is pointed out in the log.
#include "SecretFiles.h"
#include "TIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Keeps only the permission bits, dropping the file type and the setuid, setgid and sticky bits. A
// failed stat is reported as a test failure and yields 0.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

// Collects each message while Collect is the installed handler, so the test can count warnings and
// read their text.
QStringList g_log;

void Collect(QtMsgType, const QMessageLogContext&, const QString& text) { g_log << text; }

}  // namespace

TEST(SecretFiles, SecretsAreFoundByKeyName)
{
    // A password key counts in any letter case and with spaces before '='. A key that only
    // resembles it, the word in a value, or a line starting with ';' does not count.
    EXPECT_TRUE(HoldsSecret("[Publish]\r\nMqttPassword=x\r\n"));
    EXPECT_TRUE(HoldsSecret("[1049]\npassword=40617395\n"));
    EXPECT_TRUE(HoldsSecret("[Publish]\nMqttPASSword=x\n"));
    EXPECT_TRUE(HoldsSecret("[Adjustments Main]\nDefaultPassword = 1\n"));
    EXPECT_FALSE(HoldsSecret("[1049]\nPassworted=1\nName=Password\n"));
    EXPECT_FALSE(HoldsSecret("; Password=1\n[Ports]\nCOM1=/dev/ttyS0\n"));
}

// A write keeps the file's mode, or tightens it to the owner's bits when the
// text holds a password; a new file gets the umask's mode or 0600.
TEST(SecretFiles, ProfileWritesKeepOrTightenTheMode)
{
    // Fixing the umask at 022 makes a new plain file come out 0644. A new file with a secret still
    // gets 0600. The old mask is restored at the end.
    const mode_t oldMask = ::umask(022);
    struct Case {
        const char* name;
        int before;  // -1: no file yet
        const char* key;
        int after;
    } const cases[] = {
        {"new secret", -1, "MqttPassword", 0600},
        {"new plain", -1, "PathBaza", 0644},
        {"readable gets a secret", 0644, "DefaultPassword", 0600},
        {"group-readable gets a secret", 0660, "Password", 0600},
        {"plain keeps its mode", 0640, "PathBaza", 0640},
        {"tight stays tight", 0600, "PathBaza", 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("VgNetk57.ini");
        if (c.before >= 0) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Adjustments Main]\r\nPathLib=/opt/Lib\r\n");
            f.close();
            // chmod sets the exact starting mode after the write, because the mode a file is
            // created with passes through the umask.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.before)), 0);
        }
        // Writes one key through a temporary object. Keys naming a password make the text a
        // secret, which tightens the mode.
        TIniFile(path).WriteString("Adjustments Main", c.key, "secret");
        EXPECT_EQ(ModeOf(path), mode_t(c.after));
    }
    ::umask(oldMask);
}

TEST(SecretFiles, ReadableSecretsAreWarnedAbout)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath("VgNetk57.ini"), plain = dir.filePath("VgDevices.ini");
    for (const auto& [path, text] : {std::pair{secret, "[Publish]\nMqttPassword=x\n"}, std::pair{plain, "[Devises]\n1=1\n"}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    // The readable secret is warned about. The readable plain file is not, and the missing file is
    // passed over, so the count is 1. After chmod 0600 the same file gives 0.
    EXPECT_EQ(WarnAboutReadableSecrets({secret, plain, dir.filePath("missing.ini")}), 1);
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    EXPECT_EQ(WarnAboutReadableSecrets({secret}), 0);
    // Restored before the ASSERT below, which would otherwise return early with Collect still
    // installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(g_log.size(), 1);
    // The single warning starts with the file's path and shows its mode in octal.
    EXPECT_TRUE(g_log[0].startsWith(secret + " хранит пароль")) << g_log[0].toStdString();
    EXPECT_TRUE(g_log[0].contains("644")) << g_log[0].toStdString();
}
