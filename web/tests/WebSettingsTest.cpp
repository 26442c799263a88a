// The web view's start rules without a server: listen addresses, the settings
// that refuse a start or warn, and the password hash.
#include "PasswordHash.h"
#include "TIniFile.h"
#include "WebSettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(WebSettings, ListenAddresses)
{
    const struct {
        const char* text;
        const char* address;  // nullptr: refused
        quint16 port;
    } cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080}, {"[::1]:81", "::1", 81},       {"localhost:9000", "127.0.0.1", 9000},
        {"0.0.0.0:0", "0.0.0.0", 0},           {"10.1.2.3", "10.1.2.3", 8057}, {"[::1]", "::1", 8057},
        {"127.0.0.1:65536", nullptr, 0},       {"127.0.0.1:x", nullptr, 0},   {"example.org:80", nullptr, 0},
        {"[::1:80", nullptr, 0},               {"", nullptr, 0},              {"1.2.3.4:80:90", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseListen(QString::fromLatin1(c.text));
        // ASSERT stops a case whose parse disagrees, so parsed is dereferenced below only when it
        // holds a value.
        ASSERT_EQ(parsed.has_value(), c.address != nullptr) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->first, QHostAddress(QString::fromLatin1(c.address))) << c.text;
            EXPECT_EQ(parsed->second, c.port) << c.text;
        }
    }
}

TEST(WebSettings, BeyondLoopbackOnlyWithALogin)
{
    // Made once and reused by every case that needs a valid hash.
    const QString hash = PasswordHash::Make("secret", 1000);
    // A listen address outside loopback, from the ini or from the command line, needs User and
    // PasswordHash. It starts with a warning unless CertFile and KeyFile are both set. A lone User
    // or a lone CertFile is refused, and so is a plain password in place of a hash.
    const struct {
        QStringList web;  // key=value lines of section Web
        QString listen;
        bool starts;
        bool warns;
        const char* said;  // part of the error text
    } cases[] = {
        {{}, {}, true, false, ""},
        {{"Listen=0.0.0.0:8057"}, {}, false, false, "needs User and PasswordHash"},
        {{}, "0.0.0.0:8057", false, false, "needs User and PasswordHash"},
        {{"User=clerk", "PasswordHash=" + hash}, "0.0.0.0:8057", true, true, ""},
        {{"User=clerk", "PasswordHash=" + hash, "CertFile=/c.pem", "KeyFile=/k.pem"}, "0.0.0.0:8057", true, false, ""},
        {{"User=clerk"}, "0.0.0.0:8057", false, false, "go together"},
        {{"User=clerk", "PasswordHash=secret"}, "0.0.0.0:8057", false, false, "not a hash"},
        {{"User=clerk", "PasswordHash=" + hash, "CertFile=/c.pem"}, "0.0.0.0:8057", false, false, "go together"},
        {{"Listen=127.0.0.1:99999"}, {}, false, false, "is not ADDRESS:PORT"},
    };
    for (const auto& c : cases) {
        // A fresh home for each case, so lines written for one case never reach the next.
        QTemporaryDir home;
        TIniFile ini(QDir(home.path()).filePath("VgNetk57.ini"));
        for (const QString& line : c.web)
            ini.WriteString("Web", line.section('=', 0, 0), line.section('=', 1));
        const WebSettingsResult r = LoadWebSettings(home.path(), c.listen);
        const std::string what = (c.web.join(' ') + " / " + c.listen).toStdString();
        EXPECT_EQ(r.settings.has_value(), c.starts) << what << ": " << r.error.toStdString();
        EXPECT_EQ(!r.warnings.isEmpty(), c.warns) << what;
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.said))) << what << ": " << r.error.toStdString();
    }
}

TEST(PasswordHash, SaltedAndChecked)
{
    // The same password and count give different hashes, because each hash gets its own salt.
    const QString a = PasswordHash::Make("correct horse", 1000), b = PasswordHash::Make("correct horse", 1000);
    EXPECT_NE(a, b) << "each hash has its own salt";
    EXPECT_TRUE(a.startsWith("pbkdf2-sha256$1000$"));
    EXPECT_TRUE(PasswordHash::Matches("correct horse", a));
    EXPECT_FALSE(PasswordHash::Matches("correct hors", a));
    EXPECT_FALSE(PasswordHash::Matches("", a));
    // Refused: an empty string, a bare password, another algorithm name, the first three '$'
    // fields without the last one, zero iterations and an iteration count far above 1000.
    for (const QString& bad : {QString(), QString("correct horse"), QString(a).replace("pbkdf2-sha256", "md5"),
                               a.section('$', 0, 2), QString(a).replace("$1000$", "$0$"),
                               QString(a).replace("$1000$", "$99999999$")})
        EXPECT_FALSE(PasswordHash::IsWellFormed(bad)) << bad.toStdString();
    // Without a count, Make writes kIterations into the hash.
    EXPECT_TRUE(PasswordHash::Make("x").contains(QStringLiteral("$%1$").arg(PasswordHash::kIterations)));
}
