// What the web view refuses: addresses that lead out of the archives or name
// no registered meter, malformed periods, markup in the files, secrets of the
// settings, requests without the login beyond loopback, and plain HTTP where
// TLS is set.
#include "PasswordHash.h"
#include "WebFolder.h"
#include "WebProgram.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The whole answer to a request line sent exactly as written (no client
// tidies the path), up to the server's close.
QByteArray RawAnswer(int port, const QByteArray& target, const QByteArray& method = "GET")
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    // A failed connection gives an empty answer, which RawStatus turns into 0.
    if (!socket.waitForConnected(5000))
        return {};
    // Connection: close makes the server close after its answer, so the read loop ends when data
    // stops arriving rather than waiting out the 10 s timeout on a kept-alive connection.
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(10000))
        answer += socket.readAll();
    // Anything that arrived after the last successful wait is still appended.
    return answer + socket.readAll();
}

int RawStatus(int port, const QByteArray& target, const QByteArray& method = "GET")
{
    const QByteArray answer = RawAnswer(port, target, method);
    // The status line "HTTP/1.1 404 Not Found" splits into four words, and the second, "404", is
    // the status; an empty answer gives one empty word and so 0.
    const QList<QByteArray> statusLine = answer.left(answer.indexOf('\r')).split(' ');
    return statusLine.size() > 1 ? statusLine[1].toInt() : 0;
}

// A header's value in a raw answer's head.
QByteArray RawHeader(const QByteArray& answer, const QByteArray& name)
{
    // Only the head, up to the blank line, is searched; lines are split on '\n' and the leftover
    // '\r' is removed by trimmed(); names match without regard to case and the first match wins,
    // so "Content-Type: text/html" asked as "content-type" gives "text/html".
    for (const QByteArray& line : answer.left(answer.indexOf("\r\n\r\n")).split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

}  // namespace

TEST(WebSecurity, RequestsOutsideTheArchivesAndBadValues)
{
    WebFolder folder;
    // A meter registered under a pattern serial, and files a traversal would reach.
    folder.home.AddMeter(QStringLiteral("10?9"));
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    // Each target is sent byte for byte; traversals, unknown meters, wildcards and unknown kinds
    // or files expect 404, while malformed or out-of-range query values expect 400.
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
    // The failing target is printed with the mismatch so one bad case does not hide the others.
    for (const auto& c : cases)
        EXPECT_EQ(RawStatus(web.Port(), c.target), c.status) << c.target;
    // The refusal is read through Get only for its body text.
    const HttpAnswer bad = Get(web.Base() + "meter/1049/hourly?from=yesterday");
    // The rejected value comes back inside a Russian message with its quotes escaped as &quot;.
    EXPECT_TRUE(bad.Text().contains("«с»: &quot;yesterday&quot; — не дата и время архива")) << bad.Text().toStdString();
}

TEST(WebSecurity, MarkupShowsAsTextAndSecretsStayHome)
{
    WebFolder folder;
    // Markup put into the registry's "PC Port" value must come back escaped on the meter list,
    // which the last checks confirm.
    folder.home.SetRegister(QStringLiteral("1049"), QStringLiteral("PC Port"), QStringLiteral("<script>alert(1)</script>"));
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    // The empty path is the meter list; the "q" values carry markup that a search box could echo
    // back.
    const char* paths[] = {"", "?q=%3Cscript%3E", "?q=%22%3E%3Cimg%20src%3Dx%3E", "meter/1049/hourly", "meter/1049/current",
                           "meter/1049/hourly?from=2010-12-01T05:00", "meter/1049/current/export.json",
                           "meter/1049/current/export.csv", "meter/1049/state", "meter/1049/daily/chart",
                           "meter/1049/daily/chart.json"};
    for (const char* path : paths) {
        const HttpAnswer a = Get(web.Base() + QString::fromLatin1(path));
        ASSERT_EQ(a.status, 200) << path;
        EXPECT_FALSE(a.Text().contains("<script>alert")) << path;
        EXPECT_FALSE(a.Text().contains("<img src=x>")) << path;
        // Neither of the two secret strings may appear in any of these answers, JSON and CSV
        // exports included.
        EXPECT_FALSE(a.Text().contains(kSecretPassword)) << path;
        EXPECT_FALSE(a.Text().contains(kBrokerPassword)) << path;
        // Every answer must tell the browser not to guess a different content type.
        EXPECT_EQ(a.Header("x-content-type-options"), "nosniff") << path;
    }
    EXPECT_TRUE(Get(web.Base()).Text().contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    // The search text is echoed only escaped, inside the input's value attribute.
    EXPECT_TRUE(Get(web.Base() + "?q=%3Cscript%3E").Text().contains("value=\"&lt;script&gt;\""));
}

TEST(WebSecurity, LoginBeyondLoopbackAndTls)
{
    WebFolder folder;
    // The program reads the password from standard input and prints one "PasswordHash=" line on
    // standard output.
    QProcess hasher;
    hasher.start(VG_BIN_DIR "/VgWeb_K57", {"--hash-password"});
    hasher.write("s3cret word\n");
    hasher.closeWriteChannel();
    ASSERT_TRUE(hasher.waitForFinished(60000));
    const QString line = QString::fromUtf8(hasher.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(line.startsWith("PasswordHash=pbkdf2-sha256$")) << line.toStdString();
    // section('=', 1) keeps everything after the first '=', so any '=' inside the hash stays part
    // of it.
    EXPECT_TRUE(PasswordHash::Matches("s3cret word", line.section('=', 1)));

    {  // Beyond loopback without a login: refused at start.
        // Listening on every interface without a configured login must end the program with exit
        // code 2 before it serves.
        WebProgram refused({"--home", folder.Path(), "--listen", "0.0.0.0:0"});
        EXPECT_FALSE(refused.Serving());
        EXPECT_EQ(refused.ExitCode(), 2);
        EXPECT_TRUE(refused.Errors().contains("needs User and PasswordHash")) << refused.Errors().toStdString();
    }
    // The login is written only after the refused run, so the next program started finds User and
    // PasswordHash.
    TIniFile ini(folder.home.File("VgNetk57.ini"));
    ini.WriteString("Web", "User", "clerk");
    ini.WriteString("Web", "PasswordHash", line.section('=', 1));
    // Expected statuses in order: no header 401; right password 200 twice; a wrong guess 401 and
    // an immediate second one 429; the right password still 200 right after; then, after pauses of
    // 1100 ms, a user name differing only in case, an empty password and a malformed header each
    // 401, and a Bearer header 401.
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
        // Requests go to loopback on the reported port rather than to the base the program printed
        // for 0.0.0.0.
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(open.Port());
        for (const auto& l : logins) {
            QThread::msleep(l.pauseMs);
            const HttpAnswer a = Get(base + "meter/1049/hourly", l.login);
            EXPECT_EQ(a.status, l.status) << l.login.toStdString();
            // Every 401 must carry a Basic challenge so a browser offers a login prompt.
            if (a.status == 401) {
                EXPECT_TRUE(a.Header("www-authenticate").startsWith("Basic ")) << l.login.toStdString();
            }
        }
        // Static files are behind the login too.
        EXPECT_EQ(Get(base + "static/app.js").status, 401);
    }

    // TLS with a certificate of the test's own.
    QTemporaryDir keys;
    QProcess openssl;
    // A self-signed certificate for localhost, valid two days, with an unencrypted key (-nodes) so
    // the server can load it without a passphrase.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                              "-keyout", keys.filePath("key.pem"), "-out", keys.filePath("cert.pem")});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    ini.WriteString("Web", "CertFile", keys.filePath("cert.pem"));
    ini.WriteString("Web", "KeyFile", keys.filePath("key.pem"));
    // The same loopback listen now serves HTTPS because CertFile and KeyFile are set.
    WebProgram tls({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(tls.Serving()) << tls.Errors().toStdString();
    ASSERT_TRUE(tls.Base().startsWith("https://")) << tls.Base().toStdString();
    // The last argument makes Get ignore certificate errors, accepting the self-signed
    // certificate.
    const HttpAnswer overTls = Get(tls.Base() + "meter/1049/hourly", BasicLogin("clerk", "s3cret word"), true);
    EXPECT_EQ(overTls.status, 200);
    EXPECT_TRUE(overTls.Header("strict-transport-security").startsWith("max-age=")) << "HSTS with TLS";
    // TLS does not replace the login: without it the answer is still 401.
    EXPECT_EQ(Get(tls.Base() + "meter/1049/hourly", {}, true).status, 401);
    // Status 0 means no HTTP answer at all; with certificate errors not ignored, the handshake
    // fails.
    EXPECT_EQ(Get(tls.Base() + "meter/1049/hourly", BasicLogin("clerk", "s3cret word"), false).status, 0)
        << "an unknown certificate is not trusted by a careful client";
    // Copied because replace() changes the string in place and Base() returns a const reference.
    QString plain = tls.Base();
    EXPECT_EQ(Get(plain.replace("https://", "http://") + "meter/1049/hourly", BasicLogin("clerk", "s3cret word")).status, 0)
        << "no plain HTTP on the TLS port";

    // A key file that does not exist must stop the start with exit code 2 and an error naming the
    // file.
    ini.WriteString("Web", "KeyFile", keys.filePath("missing.pem"));
    WebProgram broken({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    EXPECT_FALSE(broken.Serving());
    EXPECT_EQ(broken.ExitCode(), 2);
    EXPECT_TRUE(broken.Errors().contains("missing.pem")) << broken.Errors().toStdString();
}

// Every answer, found or not, refused or not, carries the same headers; HEAD
// is a GET without the body; other methods are 405 with Allow; refusals are
// Russian pages of the site that show no path of the server.
TEST(WebSecurity, EveryAnswerTheSameHeadersAndProperRefusals)
{
    WebFolder folder;
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const struct {
        const char* target;
        int status;
        const char* says;  // in the body
    } cases[] = {
        {"/", 200, "Приборы"},
        {"/nothing", 404, "Не найдено"},
        {"/meter/9999/hourly", 404, "Не найдено"},
        {"/meter/1049", 302, "/meter/1049/hourly"},
        {"/static/app.js", 200, "use strict"},
        {"/meter/1049/hourly/chart.json", 200, "labels"},
        {"/meter/1049/hourly/export.json", 200, "\"serial\""},
        {"/meter/1049/hourly/report.pdf?from=2010-12-01", 400, "Для отчета нужны оба конца периода"},
        {"/meter/1049/hourly?from=2010-12-02&to=2010-12-01", 400, "Конец периода (01.12.2010 00:00:00) раньше его начала (02.12.2010 00:00:00)."},
        {"/meter/1049/hourly?from=01.12.2010%2005:00&to=01.12.2010%2009:00", 200, "data-rec=\"10\""},
    };
    for (const auto& c : cases) {
        // RawAnswer and RawStatus each send their own request, so every case is asked twice.
        const QByteArray get = RawAnswer(web.Port(), c.target);
        const QByteArray body = get.mid(get.indexOf("\r\n\r\n") + 4);
        EXPECT_EQ(RawStatus(web.Port(), c.target), c.status) << c.target;
        EXPECT_TRUE(QString::fromUtf8(body).contains(QString::fromUtf8(c.says))) << c.target << body.left(400).toStdString();
        // These four headers must be present on every answer, the 302 and the 404s included.
        for (const char* header : {"x-content-type-options", "x-frame-options", "content-security-policy", "cache-control"})
            EXPECT_FALSE(RawHeader(get, header).isEmpty()) << c.target << " " << header;
        // Refusals are HTML pages of the site, recognisable by the link to its stylesheet.
        if (c.status >= 400) {
            EXPECT_TRUE(RawHeader(get, "content-type").startsWith("text/html")) << c.target;
            EXPECT_TRUE(body.contains("/static/style.css")) << c.target << ": a page of the site";
        }
        // HEAD must give the same status and Content-Type as GET and end right after the blank
        // line of the head.
        const QByteArray head = RawAnswer(web.Port(), c.target, "HEAD");
        EXPECT_EQ(RawStatus(web.Port(), c.target, "HEAD"), c.status) << c.target;
        EXPECT_TRUE(head.endsWith("\r\n\r\n")) << c.target << ": HEAD has no body";
        EXPECT_EQ(RawHeader(head, "content-type"), RawHeader(get, "content-type")) << c.target;
        EXPECT_EQ(RawHeader(head, "x-frame-options"), "DENY") << c.target;
    }
    // Every other method gets 405, an Allow header listing GET and HEAD, and the same nosniff
    // header.
    for (const char* method : {"POST", "PUT", "OPTIONS", "DELETE", "PATCH"}) {
        const QByteArray a = RawAnswer(web.Port(), "/meter/1049/hourly", method);
        EXPECT_EQ(RawStatus(web.Port(), "/meter/1049/hourly", method), 405) << method;
        EXPECT_EQ(RawHeader(a, "allow"), "GET, HEAD") << method;
        EXPECT_EQ(RawHeader(a, "x-content-type-options"), "nosniff") << method;
    }

    // A damaged table: the answers say which file, never where it lies.
    QFile daily(folder.home.Table(QStringLiteral("1049"), "D.dbf"));
    // Overwriting the first 32 bytes, the fixed part of a dBase header, makes the daily table
    // unreadable.
    ASSERT_TRUE(daily.open(QIODevice::ReadWrite));
    daily.write(QByteArray(32, '\xff'));
    daily.close();
    for (const char* target : {"/meter/1049/daily", "/meter/1049/daily/chart.json", "/meter/1049/daily/export.csv"}) {
        const QByteArray a = RawAnswer(web.Port(), target);
        EXPECT_TRUE(a.contains("D.dbf")) << target << a.left(600).toStdString();
        // The answers may name D.dbf but must not show the absolute folder path, nor any path
        // under /tmp/.
        EXPECT_FALSE(a.contains(QDir(folder.Path()).absolutePath().toUtf8())) << target;
        EXPECT_FALSE(a.contains("/tmp/")) << target;
    }
}

// Names, serials and request values holding %1..%9 or reserved characters
// are shown and linked as they are.
TEST(WebSecurity, UserTextsAreNeverFormatArguments)
{
    WebFolder folder;
    // FirstDevice holds %1..%9 markers that would be replaced if the name were used as a format
    // string; the list must show them exactly as written.
    folder.home.SetDevice1(QStringLiteral("1049"), QStringLiteral("Channel"), QStringLiteral("2"));
    folder.home.SetDevice1(QStringLiteral("1049"), QStringLiteral("FirstDevice"), QStringLiteral("%1 %2 %3 %9"));
    // A serial made of characters that are reserved in URLs and in HTML.
    const QString odd = QStringLiteral("7,1+2:3;4<5>6");
    folder.home.AddMeter(odd);
    folder.home.CreateTables(odd);
    WebProgram web({"--home", folder.Path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const QString list = Get(web.Base()).Text();
    EXPECT_TRUE(list.contains("Первый канал №%1 %2 %3 %9</td><td>Прибор K57</td><td>COM1</td>"
                              "<td class=\"when\">02.12.2010 18:04:00</td>"))
        << qPrintable(list);
    // In the link, each reserved character of the serial is percent-encoded.
    EXPECT_TRUE(list.contains("href=\"/meter/7%2C1%2B2%3A3%3B4%3C5%3E6/hourly\"")) << qPrintable(list);
    // In the link's text, only < and > are escaped as entities.
    EXPECT_TRUE(list.contains(">7,1+2:3;4&lt;5&gt;6</a>")) << qPrintable(list);
    EXPECT_EQ(Get(web.Base() + "meter/7%2C1%2B2%3A3%3B4%3C5%3E6/hourly").status, 200);
    // A NUL byte after the page number makes it a bad value, not page 1.
    EXPECT_EQ(RawStatus(web.Port(), "/meter/1049/hourly?page=1%00"), 400);
    const QByteArray page = RawAnswer(web.Port(), "/meter/1049/hourly?page=1%00");
    EXPECT_FALSE(page.contains("11000000")) << page.toStdString();
    // The refusal gives the allowed page range as "(1..1000000)".
    EXPECT_TRUE(page.contains("(1..1000000)")) << page.toStdString();
}
