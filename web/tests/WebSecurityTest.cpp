// What the web view refuses: addresses that lead out of the archives or name
// no registered meter, malformed periods, markup in the files, secrets of the
// settings, requests without the login beyond loopback, and plain HTTP where
// TLS is set.
#include "PasswordHash.h"
#include "WebFolder.h"
#include "WebProgram.h"

#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The status of a request line sent exactly as written (no client tidies the path).
int RawStatus(int port, const QByteArray& target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return -1;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    const QList<QByteArray> statusLine = answer.left(answer.indexOf('\r')).split(' ');
    return statusLine.size() > 1 ? statusLine[1].toInt() : 0;
}

}  // namespace

TEST(WebSecurity, RequestsOutsideTheArchivesAndBadValues)
{
    WebFolder folder;
    // A meter registered under a pattern serial, and files a traversal would reach.
    folder.home.AddMeter(QStringLiteral("10?9"));
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/meter/1049/hourly", 200},
        {"/meter/..%2FVgNetk57.ini/hourly", 404},
        {"/meter/..%2F..%2F..%2Fetc%2Fpasswd/hourly", 404},
        {"/meter/../../VgNetk57.ini/hourly", 404},
        {"/meter/%2Fetc%2Fpasswd/hourly", 404},
        {"/meter/10%3F9/hourly", 404},
        {"/meter/10?9/hourly", 404},
        {"/meter/1*/hourly", 404},
        {"/meter/104%2A/hourly/export.csv", 404},
        {"/meter/9999/hourly", 404},
        {"/meter/1049%00/hourly", 404},
        {"/meter/1049/weekly", 404},
        {"/meter/1049/H.dbf", 404},
        {"/meter/1049/events/chart", 404},
        {"/meter/1049/hourly/..%2F..%2FVgNetk57.ini", 404},
        {"/static/..%2F..%2FVgNetk57.ini", 404},
        {"/VgNetk57.ini", 404},
        {"/Baza/1049H.dbf", 404},
        {"/meter/1049/hourly?from=2010-13-01", 400},
        {"/meter/1049/hourly?from=yesterday", 400},
        {"/meter/1049/hourly?from=2010-12-02&to=2010-12-01", 400},
        {"/meter/1049/hourly/export.json?to=2010-12-01T25:00", 400},
        {"/meter/1049/hourly/report.pdf?from=1.12.2010&to=2.12.2010", 400},
        {"/meter/1049/hourly?page=0", 400},
        {"/meter/1049/hourly?page=99999999999", 400},
        {"/meter/1049/hourly?size=7", 400},
        {"/meter/1049/hourly?size=100000", 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RawStatus(web.Port(), c.target), c.status) << c.target;
    const HttpAnswer bad = Get(web.Base() + "meter/1049/hourly?from=yesterday");
    EXPECT_TRUE(bad.Text().contains("from: \"yesterday\" is not a moment")) << bad.Text().toStdString();
}

TEST(WebSecurity, MarkupShowsAsTextAndSecretsStayHome)
{
    WebFolder folder;
    folder.home.SetRegister(QStringLiteral("1049"), QStringLiteral("PC Port"), QStringLiteral("<script>alert(1)</script>"));
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const char* paths[] = {"", "?q=%3Cscript%3E", "?q=%22%3E%3Cimg%20src%3Dx%3E", "meter/1049/hourly", "meter/1049/current",
                           "meter/1049/hourly?from=2010-12-01T05:00", "meter/1049/current/export.json",
                           "meter/1049/current/export.csv", "meter/1049/state", "meter/1049/daily/chart",
                           "meter/1049/daily/chart.json"};
    for (const char* path : paths) {
        const HttpAnswer a = Get(web.Base() + QString::fromLatin1(path));
        ASSERT_EQ(a.status, 200) << path;
        EXPECT_FALSE(a.Text().contains("<script>alert")) << path;
        EXPECT_FALSE(a.Text().contains("<img src=x>")) << path;
        EXPECT_FALSE(a.Text().contains(kSecretPassword)) << path;
        EXPECT_FALSE(a.Text().contains(kBrokerPassword)) << path;
        EXPECT_EQ(a.Header("x-content-type-options"), "nosniff") << path;
    }
    EXPECT_TRUE(Get(web.Base()).Text().contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(Get(web.Base() + "?q=%3Cscript%3E").Text().contains("value=\"&lt;script&gt;\""));
}

TEST(WebSecurity, LoginBeyondLoopbackAndTls)
{
    WebFolder folder;
    QProcess hasher;
    hasher.start(VG_BIN_DIR "/VgWeb_K57", {"--hash-password"});
    hasher.write("s3cret word\n");
    hasher.closeWriteChannel();
    ASSERT_TRUE(hasher.waitForFinished(60000));
    const QString line = QString::fromUtf8(hasher.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(line.startsWith("PasswordHash=pbkdf2-sha256$")) << line.toStdString();
    EXPECT_TRUE(PasswordHash::Matches("s3cret word", line.section('=', 1)));

    {  // Beyond loopback without a login: refused at start.
        WebProgram refused({"--home", folder.Path(), "--listen", "0.0.0.0:0"});
        EXPECT_FALSE(refused.Serving());
        EXPECT_EQ(refused.ExitCode(), 2);
        EXPECT_TRUE(refused.Errors().contains("needs User and PasswordHash")) << refused.Errors().toStdString();
    }
    TIniFile ini(folder.home.File("VgNetk57.ini"));
    ini.WriteString("Web", "User", "clerk");
    ini.WriteString("Web", "PasswordHash", line.section('=', 1));
    const struct {
        QByteArray login;
        int status;
        int pauseMs;  // before the request
    } logins[] = {
        {{}, 401, 0},
        {BasicLogin("clerk", "s3cret word"), 200, 0},
        {BasicLogin("clerk", "s3cret word"), 200, 0},  // known now: not hashed again
        {BasicLogin("clerk", "s3cret wor"), 401, 0},
        {BasicLogin("clerk", "s3cret wo"), 429, 0},  // a second guess at once is not even hashed
        {BasicLogin("clerk", "s3cret word"), 200, 0},  // a known login is not held up
        {BasicLogin("Clerk", "s3cret word"), 401, 1100},
        {BasicLogin("clerk", ""), 401, 1100},
        {"Basic !!!", 401, 1100},
        {"Bearer s3cret word", 401, 0},
    };
    {
        WebProgram open({"--home", folder.Path(), "--listen", "0.0.0.0:0"});
        ASSERT_TRUE(open.Serving()) << open.Errors().toStdString();
        EXPECT_TRUE(open.Errors().contains("without TLS")) << "a warning in the log";
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(open.Port());
        for (const auto& l : logins) {
            QThread::msleep(l.pauseMs);
            const HttpAnswer a = Get(base + "meter/1049/hourly", l.login);
            EXPECT_EQ(a.status, l.status) << l.login.toStdString();
            if (a.status == 401) {
                EXPECT_TRUE(a.Header("www-authenticate").startsWith("Basic ")) << l.login.toStdString();
            }
        }
        EXPECT_EQ(Get(base + "static/app.js").status, 401);
    }

    // TLS with a certificate of the test's own.
    QTemporaryDir keys;
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                              "-keyout", keys.filePath("key.pem"), "-out", keys.filePath("cert.pem")});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    ini.WriteString("Web", "CertFile", keys.filePath("cert.pem"));
    ini.WriteString("Web", "KeyFile", keys.filePath("key.pem"));
    WebProgram tls({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(tls.Serving()) << tls.Errors().toStdString();
    ASSERT_TRUE(tls.Base().startsWith("https://")) << tls.Base().toStdString();
    EXPECT_EQ(Get(tls.Base() + "meter/1049/hourly", BasicLogin("clerk", "s3cret word"), true).status, 200);
    EXPECT_EQ(Get(tls.Base() + "meter/1049/hourly", {}, true).status, 401);
    EXPECT_EQ(Get(tls.Base() + "meter/1049/hourly", BasicLogin("clerk", "s3cret word"), false).status, 0)
        << "an unknown certificate is not trusted by a careful client";
    QString plain = tls.Base();
    EXPECT_EQ(Get(plain.replace("https://", "http://") + "meter/1049/hourly", BasicLogin("clerk", "s3cret word")).status, 0)
        << "no plain HTTP on the TLS port";

    ini.WriteString("Web", "KeyFile", keys.filePath("missing.pem"));
    WebProgram broken({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    EXPECT_FALSE(broken.Serving());
    EXPECT_EQ(broken.ExitCode(), 2);
    EXPECT_TRUE(broken.Errors().contains("missing.pem")) << broken.Errors().toStdString();
}
