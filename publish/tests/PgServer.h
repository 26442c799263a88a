// A real PostgreSQL server of Debian's on a free loopback port, in a
// temporary folder: initdb with a password for the user postgres, pg_ctl to
// start and stop it. The server refuses to run as root, so a root test runs
// both as the user postgres. For tests and benchmarks: a failure is kept in
// Error() (the first one), for the caller to check.
#pragma once

#include "FreeLoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

// Sets up, starts and stops a throwaway PostgreSQL cluster for tests: the constructor picks a
// server build, writes a password file, runs initdb and then calls Start, and the destructor calls
// Stop. Every tool goes through Run, which under root wraps the tool in runuser for the user
// postgres, except chown, which must stay root to hand files over. Nothing throws; Fail keeps only
// the first message, so a caller checks Error() after construction and after Query. Stop only
// issues pg_ctl stop while m_running is set, so an explicit Stop followed by the destructor stops
// the server once.
class PgServer {
public:
    // Members initialise before the body runs, so m_dir already exists and port is already chosen
    // when the body uses them.
    explicit PgServer(const QString& password) : m_password(password), port(FreeLoopbackPort())
    {
        const QStringList found = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (found.isEmpty())
            Fail(QStringLiteral("no PostgreSQL server installed (scripts/install-deps.sh)"));
        // With nothing installed the path becomes "/usr/lib/postgresql//bin/", so later runs fail
        // too, but Error() still reports the first message, the missing server.
        m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(found.isEmpty() ? QString() : found.last());
        // Under root the server runs as postgres, which must be able to write the data folder and
        // the socket that -k puts in this folder.
        if (::getuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (!user || ::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0)
                Fail(QStringLiteral("cannot give %1 to the user postgres").arg(m_dir.path()));
        }
        // initdb reads the superuser's password from this one-line file through --pwfile.
        QFile pw(m_dir.filePath(QStringLiteral("pw")));
        pw.open(QIODevice::WriteOnly);
        pw.write(password.toUtf8() + "\n");
        pw.close();
        // Run leaves chown unwrapped, so this runs as root and hands the file to postgres, which
        // can then read it.
        if (::getuid() == 0)
            Run(QStringLiteral("chown"), {QStringLiteral("postgres:"), pw.fileName()});
        // Under scram-sha-256 every connection, loopback included, needs the password; --no-sync
        // skips flushing the new cluster to disk.
        Run(m_bin + QStringLiteral("initdb"), {QStringLiteral("-D"), Data(), QStringLiteral("-U"), QStringLiteral("postgres"),
                                               QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--pwfile=") + pw.fileName(),
                                               QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")});
        Start();
    }
    ~PgServer() { Stop(); }

    void Start()
    {
        Run(m_bin + QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), Data(), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("-o"),
             QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(port).arg(m_dir.path()), QStringLiteral("start")});
        // This is set even when pg_ctl failed; that failure is already in Error().
        m_running = true;
    }
    void Stop()
    {
        // Fast mode ends open sessions instead of waiting for clients; -w returns only once the
        // server is down.
        if (m_running)
            Run(m_bin + QStringLiteral("pg_ctl"), {QStringLiteral("-D"), Data(), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
        m_running = false;
    }
    // A libpq connection string, the password quoted as libpq wants it.
    QString Connection() const
    {
        QString quoted = m_password;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=postgres password='%2'").arg(port).arg(quoted);
    }
    // One psql command's result lines (unaligned, tuples only).
    QStringList Query(const QString& sql)
    {
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password reaches psql only through its environment, never its arguments.
        env.insert(QStringLiteral("PGPASSWORD"), m_password);
        psql.setProcessEnvironment(env);
        psql.start(QStringLiteral("psql"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                                            QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
                                            QStringLiteral("-At"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
        // Waits up to ten minutes; whatever output there is is still returned after a failure.
        if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
            Fail(QStringLiteral("psql: ") + QString::fromUtf8(psql.readAllStandardError()));
        // SkipEmptyParts drops the piece after the final newline, and also any row whose value
        // prints as an empty line.
        return QString::fromUtf8(psql.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString Data() const { return m_dir.filePath(QStringLiteral("data")); }
    void Run(const QString& program, const QStringList& args)
    {
        QProcess tool;
        // Merged channels put both stdout and stderr into the failure message.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.setWorkingDirectory(m_dir.path());
        // chown is the one tool kept as root, since only root can give files away.
        if (::getuid() == 0 && program != QLatin1String("chown"))
            tool.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
        else
            tool.start(program, args);
        // A timeout after two minutes or a nonzero exit records the program and its output.
        if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
            Fail(program + QStringLiteral(": ") + QString::fromLocal8Bit(tool.readAll()));
    }
    void Fail(const QString& error)
    {
        if (m_error.isEmpty())
            m_error = error;
    }

    // The destructor body stops the server before this folder is removed with the other members.
    QTemporaryDir m_dir;
    QString m_password;
    QString m_bin;
    bool m_running = false;

public:
    // Chosen once at construction, so it survives Stop and Start and goes into both -p and
    // Connection().
    int port;
    const QString& Error() const { return m_error; }

private:
    QString m_error;
};
