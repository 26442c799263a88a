// A real mosquitto broker on a free loopback port, and a mosquitto_sub
// subscriber whose received messages the tests read. The broker keeps its
// sessions on disk, so a subscriber's QoS 1 session outlives a broker restart.
#pragma once

#include "FreeLoopbackPort.h"
#include "WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

class Broker {
public:
    // With a user, the broker admits only that user with that password.
    explicit Broker(const QString& user = {}, const QString& password = {}) : port(FreeLoopbackPort())
    {
        if (!user.isEmpty()) {
            const QString passwords = dir.filePath(QStringLiteral("passwords"));
            QFile(passwords).open(QIODevice::WriteOnly);
            QProcess tool;
            tool.start(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), passwords, user, password});
            tool.waitForFinished();
            EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
            m_access = QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
        }
        WriteConfig();
    }
    // TLS only, with a server certificate for 127.0.0.1 signed by a fresh
    // CA (ca.crt); other-ca.crt is a CA that signed nothing of this broker.
    void UseTls()
    {
        const auto openssl = [&](const QStringList& args) {
            QProcess tool;
            tool.setWorkingDirectory(dir.path());
            tool.setProcessChannelMode(QProcess::MergedChannels);
            tool.start(QStringLiteral("openssl"), args);
            tool.waitForFinished(60000);
            EXPECT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
        };
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=test-ca"});
        openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "other-ca.key", "-out", "other-ca.crt", "-days", "2", "-subj", "/CN=other-ca"});
        openssl(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
        QFile ext(dir.filePath("server.ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                 "server.crt", "-days", "2", "-extfile", "server.ext"});
        m_tls = QStringLiteral("cafile %1/ca.crt\ncertfile %1/server.crt\nkeyfile %1/server.key\n").arg(dir.path());
        WriteConfig();
    }
    ~Broker() { Stop(); }

    void Start()
    {
        process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), dir.filePath(QStringLiteral("mosquitto.conf"))});
        ASSERT_TRUE(process->waitForStarted());
        // Listening once a client can connect.
        ASSERT_TRUE(WaitUntil([&] { return Accepts(); }, 10000)) << process->readAll().toStdString();
    }
    void Stop()
    {
        if (!process)
            return;
        process->terminate();  // a clean end writes the sessions to disk
        process->waitForFinished(10000);
        process.reset();
    }
    bool Accepts() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }
    // Settings lines of section "Publish" for this broker.
    QString Settings(const QString& prefix) const
    {
        return QStringLiteral("MqttHost=127.0.0.1\r\nMqttPort=%1\r\nMqttTopicPrefix=%2\r\n").arg(port).arg(prefix);
    }

    QTemporaryDir dir;
    int port;
    std::unique_ptr<QProcess> process;

private:
    void WriteConfig()
    {
        // Started by root, the broker would switch to its own user and lose
        // the test folder; it stays the user that runs the tests.
        const QString config = QStringLiteral("listener %1 127.0.0.1\n%2persistence true\npersistence_location %3/\nuser %4\n%5")
                                   .arg(port).arg(m_tls, dir.path(), QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name),
                                        m_access.isEmpty() ? QStringLiteral("allow_anonymous true\n") : m_access);
        QFile file(dir.filePath(QStringLiteral("mosquitto.conf")));
        file.open(QIODevice::WriteOnly);
        file.write(config.toUtf8());
    }

    QString m_access;
    QString m_tls;
};

// mosquitto_sub with a QoS 1 session of its own: "topic TAB payload" per message.
class Subscriber {
public:
    Subscriber(const Broker& broker, const QString& topics, const QStringList& login = {})
    {
        QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(broker.port),
                         QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("-i"),
                         QStringLiteral("test-subscriber"), QStringLiteral("-F"), QStringLiteral("%t\t%p"), QStringLiteral("-t"), topics,
                         QStringLiteral("-t"), QStringLiteral("probe")};
        args += login;
        m_login = login;
        m_port = broker.port;
        process.start(QStringLiteral("mosquitto_sub"), args);
        EXPECT_TRUE(process.waitForStarted());
        // Subscribed once a probe comes back.
        EXPECT_TRUE(WaitUntil([&] {
            Probe();
            return WaitUntil([&] { return Read(), m_sawProbe; }, 300);
        }, 15000));
    }
    ~Subscriber()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    // Messages other than probes, as (topic, payload).
    const std::vector<std::pair<QByteArray, QByteArray>>& Messages()
    {
        Read();
        return m_messages;
    }
    bool WaitFor(size_t count, int limitMs = 30000)
    {
        return WaitUntil([&] { return Messages().size() >= count; }, limitMs);
    }

    QProcess process;

private:
    void Probe()
    {
        QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                         QStringLiteral("-t"), QStringLiteral("probe"), QStringLiteral("-m"), QStringLiteral("probe")};
        QProcess pub;
        pub.setStandardOutputFile(QProcess::nullDevice());
        pub.setStandardErrorFile(QProcess::nullDevice());  // "connection refused" until the broker listens
        pub.start(QStringLiteral("mosquitto_pub"), args + m_login);
        pub.waitForFinished(5000);
    }
    void Read()
    {
        m_pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            const qsizetype tab = line.indexOf('\t');
            const QByteArray topic = line.left(tab);
            if (topic == "probe")
                m_sawProbe = true;
            else
                m_messages.emplace_back(topic, line.mid(tab + 1));
        }
    }

    QStringList m_login;
    int m_port = 0;
    QByteArray m_pending;
    bool m_sawProbe = false;
    std::vector<std::pair<QByteArray, QByteArray>> m_messages;
};
