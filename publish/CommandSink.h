// The command of the settings, started once per poll with the poll's rows on
// its standard input, one JSON object per line. It is started directly
// (program and argument list, no shell), so nothing of a row can become part
// of a command line; the meter's serial is in the environment as VG_SERIAL.
// It runs beside the poller: a slow or failing command is stopped after its
// time limit and logged, and never holds up a poll.
#pragma once

#include <QObject>
#include <QStringList>
#include <string>

class CommandSink : public QObject {
    Q_OBJECT
public:
    CommandSink(const QStringList& command, int timeoutSeconds, QObject* parent = nullptr);
    void Run(const QString& serial, const std::string& lines);
    int Running() const { return m_running; }

signals:
    void finished(int exitCode);  // -1 when it crashed, could not start or was stopped

private:
    QStringList m_command;
    int m_timeoutMs;
    int m_running = 0;
};
