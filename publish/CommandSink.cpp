#include "CommandSink.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

CommandSink::CommandSink(const QStringList& command, int timeoutSeconds, QObject* parent)
    : QObject(parent), m_command(command), m_timeoutMs(timeoutSeconds * 1000)
{
}

void CommandSink::Run(const QString& serial, const std::string& lines)
{
    auto* process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VG_SERIAL"), serial);
    process->setProcessEnvironment(env);
    process->setProgram(m_command.front());
    process->setArguments(m_command.mid(1));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    ++m_running;
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, [process, this] {
        qCWarning(lcQueue).noquote() << QStringLiteral("publish command %1: no end after %2 s, stopped").arg(m_command.front()).arg(m_timeoutMs / 1000);
        process->kill();
    });
    connect(process, &QProcess::finished, this, [this, process, serial](int code, QProcess::ExitStatus status) {
        const bool ok = status == QProcess::NormalExit && code == 0;
        if (!ok)
            qCWarning(lcQueue).noquote() << QStringLiteral("publish command %1 for meter %2: %3")
                                                .arg(m_command.front(), serial,
                                                     status == QProcess::NormalExit ? QStringLiteral("exit code %1").arg(code)
                                                                                    : QStringLiteral("crashed or stopped"));
        --m_running;
        process->deleteLater();
        emit finished(status == QProcess::NormalExit ? code : -1);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, serial](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;  // the others end in finished
        qCWarning(lcQueue).noquote() << QStringLiteral("publish command %1 for meter %2: %3").arg(m_command.front(), serial, process->errorString());
        --m_running;
        process->deleteLater();
        emit finished(-1);
    });
    process->start();
    limit->start(m_timeoutMs);
    // Written before start completes: QProcess keeps it until the pipe takes it.
    process->write(lines.data(), qint64(lines.size()));
    process->closeWriteChannel();
}
