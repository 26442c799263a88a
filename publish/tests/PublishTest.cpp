#include "Broker.h"
#include "PublishedRows.h"
#include "Publisher.h"
#include "RunFixture.h"

#include <QDirIterator>
#include <QFileInfo>
#include <csignal>

namespace {

std::vector<QString> g_log;

void KeepLog(QtMsgType, const QMessageLogContext&, const QString& text) { g_log.push_back(text); }

// Payloads of a JSON-lines file as (no topic, payload).
std::vector<std::pair<QByteArray, QByteArray>> JsonLines(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    std::vector<std::pair<QByteArray, QByteArray>> lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.emplace_back(QByteArray(), line);
    return lines;
}

// Each row's first arrival, in arrival order: at least once means repeats may come.
std::vector<std::pair<QByteArray, QByteArray>> FirstArrivals(const std::vector<std::pair<QByteArray, QByteArray>>& messages)
{
    std::set<std::pair<QString, int>> seen;
    std::vector<std::pair<QByteArray, QByteArray>> first;
    for (const auto& m : messages) {
        const QJsonObject row = QJsonDocument::fromJson(m.second).object();
        if (seen.insert({row.value("kind").toString(), row.value("row").toInt()}).second)
            first.push_back(m);
    }
    return first;
}

}  // namespace

class PublishTest : public RunFixture {
protected:
    void WriteSettings(const QString& lines)
    {
        QFile file(home.filePath("VgNetk57.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Publish]\r\n" + lines).toUtf8());
    }
    // Polls the meter and publishes what the poll appended; returns the rows' ids.
    RowIds PollAndPublish(Publisher& publisher)
    {
        const RowCounts before = RowCounts::Of(dir.path(), meter.serial);
        publisher.BeginPoll(meter.serial, dir.path());
        EXPECT_TRUE(Poll(true));
        publisher.PublishAfterPoll(meter.serial, dir.path());
        return AppendedIds(before, RowCounts::Of(dir.path(), meter.serial));
    }
    qint64 QueueFileSize() const { return QFileInfo(home.filePath("PublishQueue.dat")).size(); }

    QTemporaryDir home;
};

TEST_F(PublishTest, HeadlessPollPublishesExactlyTheAppendedRows)
{
    Broker broker;
    broker.Start();
    Subscriber subscriber(broker, "vg/#");
    WriteSettings(broker.Settings("vg") + "JsonLinesFolder=" + home.path() + "\r\n");
    Publisher publisher(home.path());
    StartLine(Meter("V1.75", 30, 6, 4));

    const RowIds first = PollAndPublish(publisher);
    ASSERT_EQ(first.size(), 1u + 30 + 6 + 4);
    ASSERT_TRUE(subscriber.WaitFor(first.size()));
    ExpectPublishedRows(subscriber.Messages(), dir.path(), meter.serial, first, "vg");
    ExpectPublishedRows(JsonLines(home.filePath(meter.serial + ".jsonl")), dir.path(), meter.serial, first, QString());

    // The next poll appends one row of current readings, and only that row goes out.
    const RowIds second = PollAndPublish(publisher);
    ASSERT_EQ(second, (RowIds{{"current", 2}}));
    ASSERT_TRUE(subscriber.WaitFor(first.size() + 1));
    WaitUntil([] { return false; }, 500);
    const auto all = subscriber.Messages();
    ASSERT_EQ(all.size(), first.size() + 1);
    ExpectPublishedRows({all.back()}, dir.path(), meter.serial, second, "vg");
    EXPECT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 5000));
    EXPECT_EQ(QueueFileSize(), 0);
}

TEST_F(PublishTest, BrokerAwayDuringPollsGetsEveryRowOnceInOrder)
{
    Broker broker;
    broker.Start();
    Subscriber subscriber(broker, "vg/#");
    WriteSettings(broker.Settings("vg"));
    Publisher publisher(home.path());
    StartLine(Meter("V1.75", 20, 4, 3));
    broker.Stop();

    RowIds expected = PollAndPublish(publisher);
    const RowIds second = PollAndPublish(publisher);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(publisher.Queued(), qsizetype(expected.size()));
    EXPECT_GT(QueueFileSize(), 0);

    broker.Start();
    ASSERT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 60000));
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    ExpectPublishedRows(FirstArrivals(subscriber.Messages()), dir.path(), meter.serial, expected, "vg");
    EXPECT_EQ(QueueFileSize(), 0);
}

TEST_F(PublishTest, KilledPublisherSendsItsQueueAfterRestart)
{
    Broker broker;  // not started yet
    WriteSettings(broker.Settings("vg"));
    StartLine(Meter("V1.75", 12, 3, 2));
    const auto host = [&](const QStringList& more) {
        auto process = std::make_unique<QProcess>();
        process->start(VG_TESTS_DIR "/vg_publish_host",
                       QStringList{"--home", home.path(), "--archive", dir.path(), "--serial", meter.serial, "--wait-ms", "60000"} + more);
        return process;
    };
    ASSERT_TRUE(host({"--begin"})->waitForFinished());
    ASSERT_TRUE(Poll(true));
    const RowIds expected = AppendedIds({}, RowCounts::Of(dir.path(), meter.serial));

    auto first = host({});
    ASSERT_TRUE(WaitUntil([&] { return first->canReadLine(); }, 20000));
    EXPECT_EQ(first->readLine().trimmed(), "queued " + QByteArray::number(qsizetype(expected.size())));
    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished();

    broker.Start();
    Subscriber subscriber(broker, "vg/#");
    auto second = host({});  // nothing new: only the kept queue goes
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    ExpectPublishedRows(FirstArrivals(subscriber.Messages()), dir.path(), meter.serial, expected, "vg");
    EXPECT_EQ(QueueFileSize(), 0);
}

TEST_F(PublishTest, MetacharactersInPasswordAndSerialNeitherInjectNorBreakJson)
{
    const QString password = R"(p"w'$(touch PWNED_PW);`touch PWNED_BT`\{}%s)";
    const QString wrong = R"(x"';$(touch PWNED_WRONG)\)";
    Broker broker("poller", password);
    broker.Start();
    Subscriber subscriber(broker, "vg/#", {"-u", "poller", "-P", password});
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepLog);

    k57sim::MeterConfig m = Meter("V1.75", 5, 2, 2);
    m.serial = R"(10"49'$(touch PWNED_SN))";
    StartLine(m);
    const QString commandOut = home.filePath("command.out");
    const QString common = broker.Settings("vg") + "MqttUser=poller\r\nJsonLinesFolder=" + home.path() +
                           "\r\nCommand=cp /dev/stdin " + commandOut + "\r\n";
    {
        // A refused login is logged without the password.
        WriteSettings(common + "MqttPassword=" + wrong + "\r\n");
        Publisher refused(home.path());
        WaitUntil([] { return std::any_of(g_log.begin(), g_log.end(), [](const QString& s) { return s.contains("refused"); }); }, 10000);
    }
    WriteSettings(common + "MqttPassword=" + password + "\r\n");
    Publisher publisher(home.path());
    const RowIds expected = PollAndPublish(publisher);
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    ASSERT_TRUE(WaitUntil([&] { return publisher.CommandsRunning() == 0; }, 10000));
    qInstallMessageHandler(previous);

    ExpectPublishedRows(subscriber.Messages(), dir.path(), meter.serial, expected, "vg");
    ExpectPublishedRows(JsonLines(home.filePath(meter.serial + ".jsonl")), dir.path(), meter.serial, expected, QString());
    ExpectPublishedRows(JsonLines(commandOut), dir.path(), meter.serial, expected, QString());
    EXPECT_TRUE(std::any_of(g_log.begin(), g_log.end(), [](const QString& s) { return s.contains("refused"); }));
    for (const QString& line : g_log) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
    }
    for (const QString& folder : {home.path(), dir.path(), QDir::currentPath()}) {
        QDirIterator it(folder, {"PWNED*"}, QDir::Files);
        EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
    }
}

TEST_F(PublishTest, TlsBrokerGetsRowsOnlyWhenItsCaVouchesForIt)
{
    Broker broker;
    broker.UseTls();
    broker.Start();
    Subscriber subscriber(broker, "vg/#", {"--cafile", broker.dir.filePath("ca.crt")});
    StartLine(Meter("V1.75", 3, 1, 1));
    RowIds expected;
    {
        // A CA that did not sign the broker's certificate: no connection, the rows stay queued.
        WriteSettings(broker.Settings("vg") + "MqttCaFile=" + broker.dir.filePath("other-ca.crt") + "\r\n");
        Publisher untrusting(home.path());
        expected = PollAndPublish(untrusting);
        WaitUntil([] { return false; }, 3000);
        EXPECT_FALSE(untrusting.BrokerConnected());
        EXPECT_EQ(untrusting.Queued(), qsizetype(expected.size()));
        EXPECT_TRUE(subscriber.Messages().empty());
    }
    WriteSettings(broker.Settings("vg") + "MqttCaFile=" + broker.dir.filePath("ca.crt") + "\r\n");
    Publisher publisher(home.path());
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    ExpectPublishedRows(FirstArrivals(subscriber.Messages()), dir.path(), meter.serial, expected, "vg");
    EXPECT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 5000));
}
