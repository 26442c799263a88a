// The VgWeb_K57 program on a program folder, started for a test on a free
// port, and plain HTTP requests to it through Qt's network access.
#pragma once

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

class WebProgram {
public:
    // Waits until the program says where it serves, or ends.
    explicit WebProgram(const QStringList& args)
    {
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start(QStringLiteral(VG_BIN_DIR "/VgWeb_K57"), args);
        const QRegularExpression serving(QStringLiteral(" on (https?://\\S+/)"));
        for (int i = 0; i < 200 && m_process.state() != QProcess::NotRunning; ++i) {
            m_process.waitForReadyRead(100);
            m_errors += QString::fromUtf8(m_process.readAllStandardError());
            const auto match = serving.match(m_errors);
            if (match.hasMatch()) {
                m_base = match.captured(1);
                return;
            }
        }
        m_process.waitForFinished(5000);
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
    }
    ~WebProgram()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    bool Serving() const { return !m_base.isEmpty(); }
    // "http://127.0.0.1:PORT/"
    const QString& Base() const { return m_base; }
    int Port() const { return QUrl(m_base).port(); }
    qint64 Pid() const { return m_process.processId(); }
    // Asks the program to stop as systemctl does; its exit code, or -1 while it runs on.
    int Terminate()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // The exit code once it ended by itself, and what it said.
    int ExitCode()
    {
        m_process.waitForFinished(10000);
        return m_process.state() == QProcess::NotRunning ? m_process.exitCode() : -1;
    }
    QString Errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

private:
    QProcess m_process;
    QString m_errors;
    QString m_base;
};

struct HttpAnswer {
    int status = 0;  // 0: no HTTP answer
    QByteArray body;
    QByteArray type;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray Header(const char* name) const { return headers.value(QByteArray(name).toLower()); }
    QHash<QByteArray, QByteArray> headers;
    QString Text() const { return QString::fromUtf8(body); }
};

// A GET of a raw address (sent as it is written, so "%2F" and ".." reach the server).
inline HttpAnswer Get(const QString& url, const QByteArray& authorization = {}, bool trustAnyCertificate = false)
{
    // A manager of its own, so no connection (and no trust in a certificate) carries over.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl::fromEncoded(url.toLatin1(), QUrl::StrictMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = manager.get(request);
    if (trustAnyCertificate)
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    a.error = reply->error();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        a.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return a;
}

inline QByteArray BasicLogin(const QString& user, const QString& password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}
