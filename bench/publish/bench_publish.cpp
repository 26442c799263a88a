// Publishing and export figures, printed as ratios measured in one run:
// - vgdbf dump of a 200 000-row hourly table (CSV, JSON, JSON with moments)
//   against dbfread reading the same file (the peer) and a plain read of its
//   bytes (the bound);
// - 10 000 hourly rows published to a local mosquitto broker: rows per second
//   until the broker acknowledged the last one;
// - a meter poll at line speed with and without publishing its rows;
// - the PostgreSQL store ("store"): 200 000 hourly rows from the queue into a
//   local server, the queue's own cost per row against the broker sink's;
//   vgdbf load of a 10-year meter archive against the server's own COPY of
//   the same rows from a CSV file; a poll with and without the store's sink.
#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "FreeLoopbackPort.h"
#include "../../publish/tests/PgServer.h"
#include "Publisher.h"
#include "../PacedMeterLine.h"
#include "SimLine.h"
#include "TVgDevice_1WorkBaza.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so that vgdbf runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Wall seconds on the steady clock from `since` to now.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Appends `rows` rows to the table at `path`, committing a batch every 10 000 rows. Each row's
// values come only from its index `done`, so two fresh tables filled with the same count hold the
// same rows. For example, row 5 gets time 602535138 + 18000 and field 1 = 70.125 + 5 × 0.25 =
// 71.375.
void FillHourly(const QString& path, int rows)
{
    DbfTable t(path, DbfTable::Mode::Append);
    // `done` advances in the inner loop, and the outer loop ends once it reaches `rows`. With rows
    // = 0 no batch is begun.
    for (int done = 0; done < rows;) {
        t.BeginBatch();
        for (int i = 0; i < 10000 && done < rows; ++i, ++done) {
            t.Append();
            // The cast makes `done * 3600` a 64-bit product before it is added to the base time.
            t.SetInteger(0, 602535138 + int64_t(done) * 3600);
            t.SetDouble(1, 70.125 + (done % 17) * 0.25);
            t.SetDouble(2, 40.5 + (done % 13) * 0.125);
            t.SetDouble(3, done * 0.00032768);
            t.SetDouble(4, done * 0.0000262144);
            t.SetInteger(5, 3104 + (done % 960) * 10);
            t.Post();
        }
        t.CommitBatch();
    }
}

// Both fields start at 1e9, so std::min over runs keeps the smallest measurement. A spawn that
// fails, or a dbfread output that is not two numbers, leaves 1e9 in both.
struct Times {
    double wall = 1e9;
    double cpu = 1e9;  // user + system: what the machine's other load does not change
};

// vgdbf dump to /dev/null, its wall and CPU times (from wait4).
Times DumpTimes(const QString& path, const QStringList& options)
{
    // The argument vector: program, the `dump` command, the table, then the format options in
    // order.
    std::vector<std::string> args{VG_BIN_DIR "/vgdbf", "dump", path.toStdString()};
    for (const QString& o : options)
        args.push_back(o.toStdString());
    // The char pointers point into `args`' strings, which must stay alive until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // posix_spawn needs a null-terminated argument array.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, so the time covers producing the dump and not
    // a reader of it.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    Times t;
    // Only a successful spawn replaces the 1e9 defaults. Wall time is taken after wait4, so it
    // includes the child's start and exit.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        t.wall = Seconds(start);
        // User plus system CPU seconds of the reaped child, from wait4's rusage.
        t.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    }
    posix_spawn_file_actions_destroy(&actions);
    return t;
}

// Runs the dbfread script, which times itself from inside Python, so the interpreter's start and
// the import are excluded. It prints "wall cpu" on one line.
Times DbfreadTimes(const QString& path)
{
    // The peer's own reading, without its interpreter's start.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import dbfread, sys, time\n"
                                 "w, c = time.perf_counter(), time.process_time()\n"
                                 "rows = [list(r.values()) for r in dbfread.DBF(sys.argv[1])]\n"
                                 "print(time.perf_counter() - w, time.process_time() - c)\n"),
                  path});
    python.waitForFinished(-1);
    // Splits the trimmed output on the single space into the two numbers.
    const QList<QByteArray> parts = python.readAllStandardOutput().trimmed().split(' ');
    return parts.size() == 2 ? Times{parts[0].toDouble(), parts[1].toDouble()} : Times{};
}

// Reads the whole file in 64 KiB chunks and discards them; the wall time is the bound the other
// readers are compared with.
double ReadBytes(const QString& path)
{
    const auto start = Clock::now();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    std::vector<char> buffer(1 << 16);
    while (f.read(buffer.data(), qint64(buffer.size())) > 0) {
    }
    return Seconds(start);
}

// Rewrites VgNetk57.ini with only a [Publish] section (CRLF line ends) that points at the broker
// on the loopback port given.
void WriteSettings(const QString& home, int port)
{
    QFile ini(home + "/VgNetk57.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Publish]\r\nMqttHost=127.0.0.1\r\nMqttPort=%1\r\nMqttTopicPrefix=bench\r\n").arg(port).toUtf8());
}

// One full poll of a simulated meter at 4800 baud into fresh tables; with a
// publisher, the rows it appended are published as the poller will do.
double PollSeconds(Publisher* publisher, double* publishSeconds)
{
    // A smaller meter than the other benches: 240 hourly and 10 daily records, and 4 events one
    // day apart. With i = 0 the first event is at clock − 4 × 86400, and the last is one day
    // before the clock.
    k57sim::MeterConfig meter;
    meter.clock = 602535138u;
    meter.hourly.count = 240;
    meter.daily.count = 10;
    for (int i = 0; i < 4; ++i)
        meter.events.push_back({2, 602535138u - 86400u * (4 - i), uint8_t(i), 0, 0});
    k57sim::SimLine line(PacedLine(meter));
    TVgNetCommunication link;
    link.SetWorkType(tcK57);
    link.SetNetSlaveAddress(7);
    link.SetTimeOut(1200);
    link.SetRepetition(true);
    link.SetDelay(30);
    link.SetPassword(meter.password);
    link.Open(line.Start());
    QTemporaryDir dir;
    CreateArchiveFiles(dir.path(), meter.serial);
    TVgDevice_1WorkBaza run;
    run.Settings.Version = 1.75;
    run.Settings.Type = meter.typeCode;
    run.Settings.MassSelector = 1;
    // The run sets this to 1 when it ends, which is what WaitUntil below watches for.
    uint8_t netAccess = 0;

    const auto start = Clock::now();
    // BeginPoll before the run, so that PublishAfterPoll publishes the rows the poll appends.
    if (publisher)
        publisher->BeginPoll(meter.serial, dir.path());
    // BeginPoll's own time, added to PublishAfterPoll's to give the publisher's whole part in the
    // poll.
    const double beforeSeconds = Seconds(start);
    run.Prepare({meter.serial, dir.path(), true}, &link, &netAccess, false);
    run.NextStage();
    WaitUntil([&] { return netAccess == 1; }, 600000);
    if (publisher) {
        const auto publishStart = Clock::now();
        publisher->PublishAfterPoll(meter.serial, dir.path());
        *publishSeconds = Seconds(publishStart) + beforeSeconds;
    }
    // The poll's total from before BeginPoll to after PublishAfterPoll. It does not wait for the
    // broker or the store to take the rows.
    const double seconds = Seconds(start);
    link.Close();
    return seconds;
}

// Fills a 200 000-row hourly table for meter 1049, then times dbfread and the plain byte read once
// each. Each vgdbf format is timed best of three, and the ratios are printed.
void BenchDump(const QTemporaryDir& dir)
{
    CreateArchiveFiles(dir.path(), "1049");
    const QString table = ArchiveFiles::TablePath(dir.path(), "1049", ArchiveKind::Hourly);
    FillHourly(table, 200000);
    const Times peer = DbfreadTimes(table);
    double bytes = 1e9;
    // The best of three byte reads, the fastest being the least disturbed by other load.
    for (int i = 0; i < 3; ++i)
        bytes = std::min(bytes, ReadBytes(table));
    std::printf("vgdbf dump of 200 000 hourly rows (%.1f MB), whole process; dbfread reading them %.2f s (CPU %.2f s); "
                "plain byte read %.1f ms\n",
                QFile(table).size() / 1e6, peer.wall, peer.cpu, bytes * 1000);
    // Three dump variants: CSV, JSON, and JSON with --decode.
    for (const QStringList& options : {QStringList{"--format", "csv"}, QStringList{"--format", "json"},
                                       QStringList{"--format", "json", "--decode"}}) {
        Times ours;
        for (int i = 0; i < 3; ++i) {  // best of three: the machine is shared
            const Times t = DumpTimes(table, options);
            ours.wall = std::min(ours.wall, t.wall);
            ours.cpu = std::min(ours.cpu, t.cpu);
        }
        // peer/ours gives the speed-up over dbfread, and ours/bytes the cost over the plain read.
        std::printf("  %-22s %.3f s (CPU %.3f s): %.0fx faster than dbfread by wall time, %.0fx by CPU time "
                    "(aim >= 40x); %.0fx the byte read\n",
                    qPrintable(options.join(' ')), ours.wall, ours.cpu, peer.wall / ours.wall, peer.cpu / ours.cpu,
                    ours.wall / bytes);
    }
    std::fflush(stdout);
}

}  // namespace

// Seconds a whole program takes, its output dropped.
double ProgramSeconds(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    // Output is dropped, but standard error is kept for the failure message below.
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = Clock::now();
    process.start(program, args);
    process.waitForFinished(-1);
    const double seconds = Seconds(start);
    // A failed program still returns its seconds, after printing its standard error.
    if (process.exitCode() != 0)
        std::printf("  %s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return seconds;
}

// Rows per second from a publisher's queues, until the last one was taken.
double Delivery(Publisher& publisher, const QString& archive, int rows, double* takeSeconds)
{
    // BeginPoll runs before FillHourly, so every one of the `rows` rows counts as the poll's.
    CreateArchiveFiles(archive, "2001");
    publisher.BeginPoll("2001", archive);
    FillHourly(ArchiveFiles::TablePath(archive, "2001", ArchiveKind::Hourly), rows);
    const auto start = Clock::now();
    // `takeSeconds` is PublishAfterPoll alone: the rows turned into queue entries, not their
    // delivery.
    publisher.PublishAfterPoll("2001", archive);
    *takeSeconds = Seconds(start);
    // Waits up to 30 minutes for the queue to empty. The rate is measured from PublishAfterPoll's
    // start to the drain (or the timeout); 200 000 rows in 10 s give 20 000 rows/s.
    WaitUntil([&] { return publisher.Queued() == 0; }, 1800000);
    return rows / Seconds(start);
}

// `without` and `with` start high for std::min. `publishSeconds` starts at 0 for std::max, so it
// reports the largest publisher part seen.
struct PollFigures {
    double without = 1e9, with = 1e9, publishSeconds = 0;
};

// Alternating, best of two each: the line's pacing varies with the machine's load.
PollFigures ComparePolls(Publisher& publisher)
{
    // Two rounds, each a plain poll then a publishing poll, each on a fresh simulated line and
    // fresh tables.
    PollFigures f;
    for (int i = 0; i < 2; ++i) {
        double part = 0;
        f.without = std::min(f.without, PollSeconds(nullptr, nullptr));
        f.with = std::min(f.with, PollSeconds(&publisher, &part));
        f.publishSeconds = std::max(f.publishSeconds, part);
    }
    // Lets the queue drain (up to a minute) before the publisher is used further or destroyed.
    WaitUntil([&] { return publisher.Queued() == 0; }, 60000);
    return f;
}

// Compares the PostgreSQL sink with the broker sink on 200 000 queued rows. It then times vgdbf
// load against server COPY, and finally polls with and without the store's sink. It returns early,
// printing the reason, when no PostgreSQL server could be started.
void BenchStore(const QString& brokerSettings)
{
    const QString password = QStringLiteral("bench");
    PgServer pg(password);
    if (!pg.Error().isEmpty()) {
        std::printf("store: no PostgreSQL server: %s\n", qPrintable(pg.Error()));
        return;
    }
    // QueueLimit is raised to 1 000 000 so that the 200 000 rows fit in the queue at once.
    const QString settings = QStringLiteral("[Publish]\r\nPgConnection=%1\r\nSite=bench\r\nQueueLimit=1000000\r\n").arg(pg.Connection());
    // Overwrites the home's VgNetk57.ini with `text`.
    const auto write = [](const QString& home, const QString& text) {
        QFile ini(home + "/VgNetk57.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write(text.toUtf8());
    };
    constexpr int kRows = 200000;
    double pgTake = 0, brokerTake = 0, pgRate = 0, brokerRate = 0;
    {
        // Each sink gets its own home, archive and publisher in its own scope, so the first is
        // destroyed before the second starts.
        QTemporaryDir home, archive;
        write(home.path(), settings);
        Publisher publisher(home.path());
        pgRate = Delivery(publisher, archive.path(), kRows, &pgTake);
    }
    {
        QTemporaryDir home, archive;
        // The broker's settings text ends with CRLF, so the QueueLimit line appends cleanly to the
        // [Publish] section.
        write(home.path(), brokerSettings + "QueueLimit=1000000\r\n");
        Publisher publisher(home.path());
        WaitUntil([&] { return publisher.BrokerConnected(); }, 10000);
        brokerRate = Delivery(publisher, archive.path(), kRows, &brokerTake);
    }
    // The last figure is pgTake/brokerTake, the store queue's cost per row against the broker
    // queue's.
    std::printf("200 000 hourly rows into the local PostgreSQL: %.0f rows/s (aim >= 20 000); to the local broker %.0f rows/s; "
                "the queue's own cost (rows to JSON, queued and synced) %.2f us/row for the store, %.2f us/row for the broker (%.2fx)\n",
                pgRate, brokerRate, pgTake * 1e6 / kRows, brokerTake * 1e6 / kRows, pgTake / brokerTake);
    std::fflush(stdout);

    // Ten years of one meter: vgdbf load against COPY of the same rows from CSV.
    QTemporaryDir archive;
    CreateArchiveFiles(archive.path(), "3001");
    // 87 600 = 10 × 8 760 hourly rows, and below 3 650 = 10 × 365 daily rows, both filled with the
    // same generated columns.
    FillHourly(ArchiveFiles::TablePath(archive.path(), "3001", ArchiveKind::Hourly), 87600);
    FillHourly(ArchiveFiles::TablePath(archive.path(), "3001", ArchiveKind::Daily), 3650);
    double load = 1e9;
    for (const char* site : {"load1", "load2"})  // best of two, each into a site of its own
        load = std::min(load, ProgramSeconds(VG_BIN_DIR "/vgdbf", {"load", archive.path(), "3001", "--pg", pg.Connection(), "--site", site}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", password);
    // The argument list ends with -c, so each COPY statement appended after it is run as one
    // command.
    const QStringList psql{"-h", "127.0.0.1", "-p", QString::number(pg.port), "-U", "postgres", "-d", "postgres", "-v", "ON_ERROR_STOP=1", "-c"};
    // A file path pattern whose %1 is filled with "hourly" or "daily".
    const QString csv = QDir::tempPath() + "/vg-bench-copy-%1.csv";
    // The server itself writes load1's rows to the CSV files, with the literal 'copy' as each
    // row's first value. Only the COPY back in, below, is timed.
    for (const char* kind : {"hourly", "daily"})
        pg.Query(QStringLiteral("COPY (SELECT 'copy', serial, \"row\", moment, \"time\", t1, t2, muv, ev, pflash FROM vgk57.%1 "
                                "WHERE site = 'load1') TO '%2' CSV").arg(kind, csv.arg(kind)));
    // The COPY time is the sum of the hourly and daily imports, each a whole psql process.
    double copy = 0;
    for (const char* kind : {"hourly", "daily"})
        copy += ProgramSeconds("psql", psql + QStringList{QStringLiteral("COPY vgk57.%1 FROM '%2' CSV").arg(kind, csv.arg(kind))}, env);
    for (const char* kind : {"hourly", "daily"})
        QFile::remove(csv.arg(kind));
    // load/copy is the ratio against the aim. Any server error is appended in brackets.
    std::printf("vgdbf load of a 10-year meter archive (87 600 hourly, 3 650 daily rows), whole process: %.2f s; "
                "the server's COPY of the same rows from CSV %.2f s: %.2fx (aim <= 2x)%s\n",
                load, copy, load / copy, pg.Error().isEmpty() ? "" : qPrintable(" [" + pg.Error() + "]"));
    std::fflush(stdout);

    // A fresh home whose publisher has only the store's sink, for the poll comparison.
    QTemporaryDir home;
    write(home.path(), settings);
    Publisher publisher(home.path());
    const auto [without, with, publishSeconds] = ComparePolls(publisher);
    std::printf("poll at 4800 baud with the store's sink: without %.2f s, with %.2f s (%+.1f %%, aim < 1 %%); "
                "the sink's own part in the poll at most %.1f ms = %.2f %%\n",
                without, with, 100 * (with / without - 1), publishSeconds * 1000, 100 * publishSeconds / without);
}

// Runs the parts named on the command line, or all four if none are named. A local mosquitto is
// started only when broker, poll or store is asked for, and is terminated at the end.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Parts to run: dump, broker, poll, store (all by default).
    const QStringList parts = app.arguments().size() > 1 ? app.arguments().mid(1) : QStringList{"dump", "broker", "poll", "store"};
    QTemporaryDir dir;

    if (parts.contains("dump"))
        BenchDump(dir);
    // With only "dump" asked for, no broker is started.
    if (!parts.contains("broker") && !parts.contains("poll") && !parts.contains("store"))
        return 0;

    // Broker.
    const int port = FreeLoopbackPort();
    // The broker listens on the free loopback port, accepts anonymous clients, and runs as the
    // current user.
    QFile config(dir.filePath("mosquitto.conf"));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nuser %2\n")
                     .arg(port).arg(QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name)).toUtf8());
    config.close();
    QProcess broker;
    broker.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config.fileName()});
    broker.waitForStarted();
    // Tries a TCP connect every check, for up to 10 s, until the broker accepts.
    WaitUntil([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return listening;
    }, 10000);
    QTemporaryDir home;
    WriteSettings(home.path(), port);
    // Publishes 10 000 rows and waits up to 10 minutes for the queue to empty. `queued` is the
    // poll's own part, and `total` runs until the broker has acknowledged the rows.
    if (parts.contains("broker")) {
        Publisher publisher(home.path());
        QTemporaryDir archive;
        WaitUntil([&] { return publisher.BrokerConnected(); }, 10000);
        // Marked before the rows are there: all 10 000 are the run's.
        CreateArchiveFiles(archive.path(), "2001");
        publisher.BeginPoll("2001", archive.path());
        FillHourly(ArchiveFiles::TablePath(archive.path(), "2001", ArchiveKind::Hourly), 10000);
        const auto start = Clock::now();
        publisher.PublishAfterPoll("2001", archive.path());
        const double queued = Seconds(start);
        // False if rows were still queued when the wait timed out; the line then says so.
        const bool drained = WaitUntil([&] { return publisher.Queued() == 0; }, 600000);
        const double total = Seconds(start);
        std::printf("10 000 hourly rows to the local broker (QoS 1): %s in %.2f s, %.0f rows/s; "
                    "the poll's part (rows to JSON, queue written and synced) %.1f ms\n",
                    drained ? "acknowledged" : "NOT all acknowledged", total, 10000 / total, queued * 1000);
    }
    std::fflush(stdout);
    // A publisher on the broker settings, connected first so that its publishing polls include
    // delivery setup.
    if (parts.contains("poll")) {
        Publisher publisher(home.path());
        WaitUntil([&] { return publisher.BrokerConnected(); }, 10000);
        const auto [without, with, publishSeconds] = ComparePolls(publisher);
        std::printf("poll at 4800 baud (240 hourly, 10 daily, 4 events): without publishing %.2f s, with %.2f s (%+.1f %%); "
                    "publishing's own part at most %.1f ms = %.2f %% of the poll (aim < 5 %%)\n",
                    without, with, 100 * (with / without - 1), publishSeconds * 1000, 100 * publishSeconds / without);
    }
    // The same [Publish] text WriteSettings writes, handed to BenchStore for its broker
    // comparison.
    if (parts.contains("store"))
        BenchStore(QStringLiteral("[Publish]\r\nMqttHost=127.0.0.1\r\nMqttPort=%1\r\nMqttTopicPrefix=bench\r\n").arg(port));
    // Stops the broker and waits for it to exit before main returns.
    broker.terminate();
    broker.waitForFinished();
    return 0;
}
