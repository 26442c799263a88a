// One meter's poll on one line as a process of its own:
// `VgNet_K57 --home DIR --poll SERIAL --timeout T`, which loads its own
// plug-in, makes only its own meter's files and queues its rows in the
// program folder's outbox for the daemon to send. Its output goes to the
// daemon's log line by line, each naming the meter; the last line is held
// back until the process ends, since on a line fault it is the reason the
// daemon logs with its back-off. A process still running a while after its
// own time-out is hung: it is killed, and the line is free again.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class LinePoll {
public:
    // How the process ended, from its exit code (HeadlessExit) or its death.
    struct End {
        int exitCode = -1;     // -1: killed or crashed
        bool hung = false;     // killed here after its time-out
        QString notStarted;    // why the process could not be started
        QString lastLine;      // the line held back, without "Прибор SERIAL: "
        QString lastText;      // the last text naming the meter before the end (the plug-in's)
    };

    LinePoll(const QString& line, const QString& serial, std::function<void(const End&)> ended);
    // A process still running is killed (the daemon ends).
    ~LinePoll();
    LinePoll(const LinePoll&) = delete;
    LinePoll& operator=(const LinePoll&) = delete;

    const QString& Line() const { return m_line; }
    const QString& Serial() const { return m_serial; }
    // killAfterMs: how long past its time-out a process may run before it counts as hung.
    void Start(const QString& program, const QString& programFolder, int timeoutSeconds, int killAfterMs);
    // The poll is given up between two exchanges (SIGTERM); the process is
    // killed when it has not ended within graceMs.
    void Stop(int graceMs);

private:
    void Read();
    void Take(const QString& line);
    void Finished(int exitCode, QProcess::ExitStatus status);

    QString m_line;
    QString m_serial;
    QString m_prefix;  // "Прибор SERIAL: "
    std::function<void(const End&)> m_ended;
    QProcess m_process;
    QTimer m_kill;
    QByteArray m_partial;
    QString m_held;
    QStringList m_texts;
    bool m_hung = false;
    bool m_done = false;
    QString m_notStarted;
};
