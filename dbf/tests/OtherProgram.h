// Another FoxPro-compatible program sharing a table (other_program.py), driven
// one command at a time.
#pragma once

#include <QProcess>
#include <QString>

// Runs the other program under python3 on the table and talks to it one line each way: Send writes
// a command and waits for its answer, and the destructor closes its input and waits up to ten
// seconds for it to exit.
class OtherProgram {
public:
    explicit OtherProgram(const QString& table)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VG_OTHER_PROGRAM), table});
        m_process.waitForStarted();
    }
    ~OtherProgram()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }

    // The program's one-line answer.
    QString Send(const QString& command)
    {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten();
        // Each wait lasts at most 30 seconds, and a program that stays silent yields "no answer"
        // in place of a reply.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(30000))
                return QStringLiteral("no answer");
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};
