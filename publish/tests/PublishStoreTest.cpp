/*
 * Tests publishing into PostgreSQL end to end: each test starts a PgServer and points something at
 * its libpq connection string. That is a Publisher through the ini file's PgConnection, the vgdbf
 * loader, or PgStore itself. Stored reads each table back with psql as the JSON objects that were
 * published, so ExpectPublishedRows can compare them with the meter's archive. The password holds
 * single quotes, backslashes, a double quote and a space, and tests check it never shows in logs
 * or error output.
 */
#include "PgServer.h"
#include "PublishFixture.h"
#include "PgStore.h"
#include "PublishQueue.h"

#include <atomic>
#include <thread>

namespace {

// A password that libpq's quoting and the log must both survive.
const QString kPassword = QStringLiteral(R"(p'w\"q\\x 'y)");

}  // namespace

class PublishStoreTest : public PublishTest {
protected:
    // A site's rows of the meter as the published objects, kind by kind in row order: the store read back.
    std::vector<std::pair<QByteArray, QByteArray>> Stored(PgServer& pg, const QString& site)
    {
        std::vector<std::pair<QByteArray, QByteArray>> rows;
        for (const char* kind : {"current", "hourly", "daily", "events"}) {
            // Columns come back lower-case, so every key but site, serial, row, moment and text is
            // upper-cased to match the published field names, and the kind is added.
            const QString sql = QStringLiteral(
                "SELECT (SELECT jsonb_object_agg(CASE WHEN key IN ('site','serial','row','moment','text') THEN key ELSE upper(key) END, value) "
                "FROM jsonb_each(to_jsonb(stored))) || jsonb_build_object('kind', '%1') FROM vgk57.%1 stored "
                "WHERE site = '%2' AND serial = '%3' ORDER BY \"row\"")
                                    .arg(kind, site, QString(meter.serial).replace("'", "''"));
            for (const QString& line : pg.Query(sql))
                rows.emplace_back(QByteArray(), line.toUtf8());
        }
        // A failed psql only shortens the rows, so the recorded error is checked here.
        EXPECT_EQ(pg.Error(), QString());
        return rows;
    }
};

TEST_F(PublishStoreTest, EveryRowLandsOnceThroughADatabaseStopAndAKilledPoller)
{
    PgServer pg(kPassword);
    ASSERT_EQ(pg.Error(), QString());
    WriteSettings("PgConnection=" + pg.Connection() + "\r\nSite=north\r\n");
    k57sim::MeterConfig m = Meter("V1.75", 30, 4, 3);
    // A quote in the serial carries it through topics and SQL literals.
    m.serial = "10'49";
    StartLine(m);
    const KeptLog log;
    const RowCounts start = RowCounts::Of(dir.path(), meter.serial);
    {
        Publisher publisher(home.path());
        PollAndPublish(publisher);
        ASSERT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 30000));

        // The database away: polls go on, their rows wait.
        pg.Stop();
        PollAndPublish(publisher);
        // The predicate is never true, so this waits the full 1.5 s for the publisher to try the
        // stopped database.
        WaitUntil([] { return false; }, 1500);
        EXPECT_GT(publisher.Queued(), 0);
        pg.Start();
        ASSERT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 60000));
    }
    // A poller killed after its run: the next start stores the rows.
    PollInAProcessThatDies();
    {
        Publisher next(home.path());
        ASSERT_TRUE(WaitUntil([&] { return next.Queued() == 0; }, 30000));
    }
    ExpectPublishedRows(Stored(pg, "north"), dir.path(), meter.serial, AppendedIds(start, RowCounts::Of(dir.path(), meter.serial)), QString());
    // Partitioned by month: the hourly rows of December 2010 are in their month's partition.
    EXPECT_EQ(pg.Query("SELECT count(*) > 0 FROM vgk57.hourly_2010_12"), QStringList{"t"});
    EXPECT_TRUE(log.Count("PostgreSQL 127.0.0.1") > 0);
    // Neither the password nor the connection string's password= key may reach the log.
    for (const QString& line : g_log)
        EXPECT_FALSE(line.contains(kPassword) || line.contains("password=")) << line.toStdString();
}

TEST_F(PublishStoreTest, TwoSitesWithTheSameSerialsShareOneStoreAndARepeatChangesNothing)
{
    PgServer pg(kPassword);
    ASSERT_EQ(pg.Error(), QString());
    QTemporaryDir south;
    WriteSettings("PgConnection=" + pg.Connection() + "\r\nSite=north\r\n");
    QFile ini(south.filePath("VgNetk57.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Publish]\r\nPgConnection=" + pg.Connection() + "\r\nSite=south\r\n").toUtf8());
    ini.close();
    StartLine(Meter("V1.75", 6, 2, 1));
    // other begins before the poll and publishes after it, so both sites publish the same rows of
    // one poll.
    Publisher north(home.path()), other(south.path());
    other.BeginPoll(meter.serial, dir.path());
    const RowIds expected = PollAndPublish(north);
    other.PublishAfterPoll(meter.serial, dir.path());
    ASSERT_TRUE(WaitUntil([&] { return north.Queued() == 0 && other.Queued() == 0; }, 30000));
    for (const char* site : {"north", "south"})
        ExpectPublishedRows(Stored(pg, site), dir.path(), meter.serial, expected, QString());

    // The same rows again (a crash before the queue's head moved): nothing changes.
    PublishQueue::AppendTo(home.path(), PublishQueue::kPostgres, {{meter.serial.toUtf8() + "/current", Stored(pg, "north").front().second}});
    WaitUntil([] { return false; }, 2500);
    EXPECT_EQ(pg.Query("SELECT count(*) FROM vgk57.current"), QStringList{"2"});
}

TEST_F(PublishStoreTest, LoadStoresAMetersWholeArchiveAndARepeatChangesNothing)
{
    PgServer pg(kPassword);
    ASSERT_EQ(pg.Error(), QString());
    StartLine(Meter("V1.75", 40, 5, 3));
    ASSERT_TRUE(Poll(true));
    // Counted from nothing, so every row of the archive is expected.
    const RowIds all = AppendedIds({}, RowCounts::Of(dir.path(), meter.serial));
    for (int run = 0; run < 2; ++run) {
        QProcess load;
        load.start(VG_BIN_DIR "/vgdbf", {"load", dir.path(), meter.serial, "--pg", pg.Connection(), "--site", "west"});
        ASSERT_TRUE(load.waitForFinished(60000));
        EXPECT_EQ(load.exitCode(), 0) << load.readAllStandardError().toStdString();
        // readAll reads standard output here; the password must not be echoed.
        EXPECT_FALSE(load.readAll().contains(kPassword.toUtf8()));
        ExpectPublishedRows(Stored(pg, "west"), dir.path(), meter.serial, all, QString());
    }
    // A wrong password: a clear error naming the server, not the password.
    QProcess refused;
    // An x after the opening quote makes the password wrong while keeping the quoting valid.
    refused.start(VG_BIN_DIR "/vgdbf", {"load", dir.path(), meter.serial, "--pg", QString(pg.Connection()).replace("password='", "password='x"), "--site", "west"});
    ASSERT_TRUE(refused.waitForFinished(60000));
    EXPECT_EQ(refused.exitCode(), 1);
    const QString error = QString::fromUtf8(refused.readAllStandardError());
    EXPECT_TRUE(error.contains("PostgreSQL 127.0.0.1") && error.contains("password")) << error.toStdString();
    EXPECT_FALSE(error.contains(kPassword)) << error.toStdString();
}

TEST_F(PublishStoreTest, TenPollersStartingTogetherOnOneDatabaseStoreAtTheFirstTry)
{
    PgServer pg(kPassword);
    ASSERT_EQ(pg.Error(), QString());
    // Rows of six months: the schema, its tables and six month partitions are each made by whoever comes first.
    std::vector<QByteArray> json;
    // Each row falls in its own month, zero-padded as 2010-03-15 for month 3, so six partitions
    // are needed.
    for (int month = 1; month <= 6; ++month)
        json.push_back(QStringLiteral(R"({"serial":"1049","kind":"hourly","row":%1,"moment":"2010-%2-15T12:00:00+03:00","TIME":%1,"T1":70.5})")
                           .arg(month)
                           .arg(month, 2, 10, QLatin1Char('0'))
                           .toUtf8());
    constexpr int kPollers = 10;
    std::vector<QString> failures(kPollers);
    std::atomic<int> ready{0};
    std::vector<std::thread> pollers;
    for (int i = 0; i < kPollers; ++i)
        pollers.emplace_back([&, i] {
            PgStore store(pg.Connection(), QStringLiteral("vgk57"), QStringLiteral("site%1").arg(i));
            std::vector<PgStore::Row> rows;
            for (const QByteArray& row : json)
                rows.push_back({ArchiveKind::Hourly, row});
            // Each thread counts itself ready and yields until all ten are, so the inserts start
            // together and race to create the schema, tables and partitions.
            for (++ready; ready < kPollers;)
                std::this_thread::yield();
            failures[size_t(i)] = store.Insert(rows);
        });
    for (std::thread& poller : pollers)
        poller.join();
    for (int i = 0; i < kPollers; ++i)
        EXPECT_EQ(failures[size_t(i)], QString()) << "poller " << i;
    // Ten sites of six rows each make 60.
    EXPECT_EQ(pg.Query("SELECT count(*) FROM vgk57.hourly"), QStringList{QString::number(kPollers * 6)});
}
