// The k57sim program serving a meter line described in scenario JSON, for
// tests that run the real programs against it; stopped when it goes.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SimProgram {
public:
    explicit SimProgram(const QString& json)
    {
        const QString scenario = m_dir.filePath("line.json");
        QFile f(scenario);
        f.open(QIODevice::WriteOnly);
        f.write(json.toUtf8());
        f.close();
        m_process.start(QStringLiteral(VG_BIN_DIR "/k57sim"), {"--scenario", scenario});
        if (m_process.waitForReadyRead(10000))
            m_path = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~SimProgram()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    SimProgram(const SimProgram&) = delete;
    SimProgram& operator=(const SimProgram&) = delete;

    // The line to open, as the program printed it.
    const QString& Path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_path;
};
