// Table engine figures, printed as ratios measured in one run:
// - append cost against table size (24 rows into 1 000 and 200 000 rows), and
//   what the locks and the checks of a batch (header lock, tail and index
//   check, no rows) cost against it; compare the per-row figure with the same
//   line of an earlier build to see what a change of the commit costs;
// - reading every field of every row of a 200 000-row hourly table (by
//   ReadColumns, and row by row by AsDouble) against dbfread (the peer) and
//   against a plain read of the file's bytes (the bound).
#include "ArchiveFiles.h"
#include "DbfTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// This thread's CPU seconds: what the other load of a shared machine changes least.
double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Times {
    double wall = 0, cpu = 0;
};

template <typename Read>
Times Timed(Read read)
{
    const auto start = Clock::now();
    const double cpu = CpuNow();
    read();
    return {Seconds(start), CpuNow() - cpu};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void AppendHours(DbfTable& t, int rows)
{
    t.BeginBatch();
    for (int i = 0; i < rows; ++i) {
        const int64_t n = t.RecordCount() + 1;
        t.Append();
        t.SetInteger(0, 602535138 + n * 3600);
        t.SetDouble(1, 70.125 + (n % 17) * 0.25);
        t.SetDouble(2, 40.5 + (n % 13) * 0.125);
        t.SetDouble(3, n * 0.00032768);
        t.SetDouble(4, n * 0.0000262144);
        t.SetInteger(5, 3104 + (n % 960) * 10);
        t.Post();
    }
    t.CommitBatch();
}

QString MakeHourly(const QTemporaryDir& dir, const QString& serial, int rows)
{
    CreateArchiveFiles(dir.path(), serial);
    const QString path = ArchiveFiles::TablePath(dir.path(), serial, ArchiveKind::Hourly);
    DbfTable t(path, DbfTable::Mode::Append);
    for (int done = 0; done < rows; done += 10000)
        AppendHours(t, std::min(10000, rows - done));
    return path;
}

// Median seconds per row of batches of `rows` appended rows (0: the batch's
// own cost).
double AppendPerRow(const QString& path, int rows = 24)
{
    DbfTable t(path, DbfTable::Mode::Append);
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        const auto start = Clock::now();
        AppendHours(t, rows);
        times.push_back(Seconds(start) / std::max(rows, 1));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

Times ReadAllFields(const QString& path, double* checksum)
{
    return Timed([&] {
        DbfTable t(path);
        const int fields = int(t.Fields().size());
        double sum = 0;
        for (t.First(); !t.Eof(); t.Next())
            for (int f = 0; f < fields; ++f)
                sum += t.AsDouble(f);
        *checksum = sum;
    });
}

// The same through ReadColumns, a few thousand rows at a time: how the
// readers of whole archives (reports, exports) read.
Times ReadColumns(const QString& path, double* checksum)
{
    return Timed([&] {
        DbfTable t(path);
        std::vector<int> fields(t.Fields().size());
        for (size_t f = 0; f < fields.size(); ++f)
            fields[f] = int(f);
        constexpr uint32_t kRows = 4096;
        std::vector<double> values(kRows * fields.size());
        double sum = 0;
        for (uint32_t first = 1; first <= t.RecordCount(); first += kRows) {
            const uint32_t n = std::min(kRows, t.RecordCount() - first + 1);
            t.ReadColumns(first, n, fields, values.data());
            for (size_t i = 0; i < n * fields.size(); ++i)
                sum += values[i];
        }
        *checksum = sum;
    });
}

Times ReadBytes(const QString& path)
{
    return Timed([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        std::vector<char> buffer(1 << 16);
        while (f.read(buffer.data(), qint64(buffer.size())) > 0) {
        }
    });
}

Times DbfreadTimes(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import dbfread, sys, time\n"
                                 "w, c = time.perf_counter(), time.process_time()\n"
                                 "s = 0.0\n"
                                 "for r in dbfread.DBF(sys.argv[1]):\n"
                                 "    s += sum(r.values())\n"
                                 "print(time.perf_counter() - w, time.process_time() - c)\n"),
                  path});
    python.waitForFinished(-1);
    const QList<QByteArray> parts = python.readAllStandardOutput().trimmed().split(' ');
    return parts.size() == 2 ? Times{parts[0].toDouble(), parts[1].toDouble()} : Times{};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    auto start = Clock::now();
    const QString small = MakeHourly(dir, QStringLiteral("1"), 1000);
    const QString large = MakeHourly(dir, QStringLiteral("2"), 200000);
    std::printf("building a 200 000-row hourly table in batches of 10 000: %.2f s\n", Seconds(start));

    const double smallRow = AppendPerRow(small), largeRow = AppendPerRow(large);
    std::printf("append 24 rows (one batch, fsync at commit): %.1f us/row at 1 000 rows, %.1f us/row at 200 000 rows, "
                "ratio %.2f (aim <= 2)\n", smallRow * 1e6, largeRow * 1e6, largeRow / smallRow);
    const double bigRow = AppendPerRow(large, 300), batch = AppendPerRow(large, 0);
    std::printf("append 300 rows in one batch: %.1f us/row; an empty batch (locks, tail and index check): %.1f us, "
                "%.0f%% of a 24-row batch\n", bigRow * 1e6, batch * 1e6, 100 * batch / (largeRow * 24));

    // Alternated, medians of seven: the machine is shared, and the three
    // readers see the same page cache. CPU time as well as wall time: other
    // programs' load stretches the wall time of all three alike only roughly.
    double checksum = 0, columnChecksum = 0;
    ReadAllFields(large, &checksum);
    std::vector<double> readWall, readCpu, columnWall, columnCpu, byteWall, byteCpu;
    for (int i = 0; i < 7; ++i) {
        const Times read = ReadAllFields(large, &checksum), columns = ReadColumns(large, &columnChecksum), bytes = ReadBytes(large);
        readWall.push_back(read.wall);
        readCpu.push_back(read.cpu);
        columnWall.push_back(columns.wall);
        columnCpu.push_back(columns.cpu);
        byteWall.push_back(bytes.wall);
        byteCpu.push_back(bytes.cpu);
    }
    const Times ours{Median(readWall), Median(readCpu)}, columns{Median(columnWall), Median(columnCpu)};
    const Times bytes{Median(byteWall), Median(byteCpu)};
    const Times peer = DbfreadTimes(large);
    std::printf("read every field of %d rows: ours %.1f ms (CPU %.1f ms) by AsDouble, %.1f ms (CPU %.1f ms) by ReadColumns; "
                "dbfread %.0f ms (CPU %.0f ms), plain byte read %.2f ms (CPU %.2f ms); checksums %.17g, %.17g\n",
                200000 + 15 * 24 + 15 * 300, ours.wall * 1e3, ours.cpu * 1e3, columns.wall * 1e3, columns.cpu * 1e3,
                peer.wall * 1e3, peer.cpu * 1e3, bytes.wall * 1e3, bytes.cpu * 1e3, checksum, columnChecksum);
    std::printf("table read / byte read: by ReadColumns %.2fx by wall time, %.2fx by CPU time (aim <= 3x); by AsDouble %.2fx, %.2fx; "
                "dbfread / table read (ReadColumns): %.0fx by wall time, %.0fx by CPU time (aim >= 100x)\n",
                columns.wall / bytes.wall, columns.cpu / bytes.cpu, ours.wall / bytes.wall, ours.cpu / bytes.cpu,
                peer.wall / columns.wall, peer.cpu / columns.cpu);
    return 0;
}
