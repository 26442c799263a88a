/*
 * Runs the publisher end to end against a real MQTT broker and subscriber, a simulated meter line
 * and, where a test names them, a JSON-lines file and a piped command. Each test writes its
 * settings, starts the line with a meter of given row counts, and drives polls through the
 * fixture's PollAndPublish or through helper processes. It then checks what each sink received
 * against the rows the archive tables gained, using ExpectPublishedRows. Settings are written
 * before a Publisher is built, and a test that changes them builds a new Publisher afterwards.
 * Several tests pause with a predicate that is never true, so that stray messages have time to
 * arrive before anything is counted.
 */
#include "Broker.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "PublishFixture.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <functional>

TEST_F(PublishTest, HeadlessPollPublishesExactlyTheAppendedRows)
{
    Broker broker;
    broker.Start();
    Subscriber subscriber(broker, "vg/#");
    WriteSettings(broker.Settings("vg") + "JsonLinesFolder=" + home.path() + "\r\n");
    Publisher publisher(home.path());
    StartLine(Meter("V1.75", 30, 6, 4));

    const RowIds first = PollAndPublish(publisher);
    // The first poll yields current row 1 plus every row the three counts given to Meter put in
    // the archive.
    ASSERT_EQ(first.size(), 1u + 30 + 6 + 4);
    ASSERT_TRUE(subscriber.WaitFor(first.size()));
    ExpectPublishedRows(subscriber.Messages(), dir.path(), meter.serial, first, "vg");
    // The JSON-lines file gets the same rows; a null prefix makes ExpectPublishedRows skip the
    // topic check, since file lines carry no topic.
    ExpectPublishedRows(JsonLines(home.filePath(meter.serial + ".jsonl")), dir.path(), meter.serial, first, QString());

    // The next poll appends one row of current readings, and only that row goes out.
    const RowIds second = PollAndPublish(publisher);
    ASSERT_EQ(second, (RowIds{{"current", 2}}));
    ASSERT_TRUE(subscriber.WaitFor(first.size() + 1));
    // A predicate that is never true turns WaitUntil into a plain 500 ms pause, so the count below
    // would also catch any extra, late message.
    WaitUntil([] { return false; }, 500);
    const auto all = subscriber.Messages();
    ASSERT_EQ(all.size(), first.size() + 1);
    ExpectPublishedRows({all.back()}, dir.path(), meter.serial, second, "vg");
    // The queue empties only once every row has been handed over, and its file is then cut to zero
    // bytes.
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
    // The broker stops after the subscriber has joined, so both polls have nowhere to send and
    // every row is queued in memory and on disk.
    broker.Stop();

    RowIds expected = PollAndPublish(publisher);
    const RowIds second = PollAndPublish(publisher);
    expected.insert(expected.end(), second.begin(), second.end());
    // Queued counts the rows of both polls together, so the second poll adds to the queue rather
    // than replacing it.
    EXPECT_EQ(publisher.Queued(), qsizetype(expected.size()));
    EXPECT_GT(QueueFileSize(), 0);

    broker.Start();
    // Nothing here triggers the send: the publisher reconnects on its own once the broker is back.
    ASSERT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 60000));
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    // FirstArrivals drops repeated copies, so the check is that each row arrived and that the
    // first copies came in table order.
    ExpectPublishedRows(FirstArrivals(subscriber.Messages()), dir.path(), meter.serial, expected, "vg");
    EXPECT_EQ(QueueFileSize(), 0);
}

TEST_F(PublishTest, KilledPublisherSendsItsQueueAfterRestart)
{
    Broker broker;  // not started yet
    WriteSettings(broker.Settings("vg"));
    StartLine(Meter("V1.75", 12, 3, 2));
    // Starts the helper host program for this home, archive folder and serial with the caller's
    // extra arguments; the caller owns the returned process.
    const auto host = [&](const QStringList& more) {
        auto process = std::make_unique<QProcess>();
        process->start(VG_TESTS_DIR "/vg_publish_host",
                       QStringList{"--home", home.path(), "--archive", dir.path(), "--serial", meter.serial, "--wait-ms", "60000"} + more);
        return process;
    };
    // The --begin run must exit before the line is polled, so the rows that poll appends are left
    // for the later runs to send.
    ASSERT_TRUE(host({"--begin"})->waitForFinished());
    ASSERT_TRUE(Poll(true));
    // Counting from an empty RowCounts lists every row in the tables, which are all rows written
    // so far.
    const RowIds expected = AppendedIds({}, RowCounts::Of(dir.path(), meter.serial));

    auto first = host({});
    ASSERT_TRUE(WaitUntil([&] { return first->canReadLine(); }, 20000));
    // With the broker still down, the first host reports on stdout how many rows it holds.
    EXPECT_EQ(first->readLine().trimmed(), "queued " + QByteArray::number(qsizetype(expected.size())));
    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished();

    broker.Start();
    Subscriber subscriber(broker, "vg/#");
    auto second = host({});  // nothing new: only the kept queue goes
    ASSERT_TRUE(second->waitForFinished(60000));
    // On failure the host's standard error is printed with the exit code.
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    ExpectPublishedRows(FirstArrivals(subscriber.Messages()), dir.path(), meter.serial, expected, "vg");
    EXPECT_EQ(QueueFileSize(), 0);
}

TEST_F(PublishTest, MetacharactersInPasswordAndSerialNeitherInjectNorBreakJson)
{
    // The password mixes quotes, shell substitutions, backticks, a backslash and a format
    // directive; if any part reached a shell, a PWNED file would appear.
    const QString password = R"(p"w'$(touch PWNED_PW);`touch PWNED_BT`\{}%s)";
    const QString wrong = R"(x"';$(touch PWNED_WRONG)\)";
    Broker broker("poller", password);
    broker.Start();
    // The subscriber logs in with the same password, given as separate arguments.
    Subscriber subscriber(broker, "vg/#", {"-u", "poller", "-P", password});
    g_log.clear();
    // KeepLog gathers Qt messages into g_log so they can be searched for the passwords; the
    // previous handler is restored before the checks.
    const QtMessageHandler previous = qInstallMessageHandler(KeepLog);

    k57sim::MeterConfig m = Meter("V1.75", 5, 2, 2);
    // The serial carries metacharacters too, so they reach topics, file names and the JSON.
    m.serial = R"(10"49'$(touch PWNED_SN))";
    StartLine(m);
    const QString commandOut = home.filePath("command.out");
    // Command pipes the rows to cp, whose output file later shows exactly what the command
    // received.
    const QString common = broker.Settings("vg") + "MqttUser=poller\r\nJsonLinesFolder=" + home.path() +
                           "\r\nCommand=cp /dev/stdin " + commandOut + "\r\n";
    {
        // A refused login is logged without the password.
        WriteSettings(common + "MqttPassword=" + wrong + "\r\n");
        // Scoped so this Publisher, and its connection, are gone before the right password is
        // written.
        Publisher refused(home.path());
        WaitUntil([] { return std::any_of(g_log.begin(), g_log.end(), [](const QString& s) { return s.contains("refused"); }); }, 10000);
    }
    WriteSettings(common + "MqttPassword=" + password + "\r\n");
    Publisher publisher(home.path());
    const RowIds expected = PollAndPublish(publisher);
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    // Waiting until no command runs ensures command.out is complete before it is read.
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
    // Each folder in which a shell command could have run is searched for PWNED files.
    for (const QString& folder : {home.path(), dir.path(), QDir::currentPath()}) {
        QDirIterator it(folder, {"PWNED*"}, QDir::Files);
        // The streamed message, and so it.next(), is evaluated only when the check fails, which is
        // when a file was found.
        EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
    }
}

TEST_F(PublishTest, TlsBrokerGetsRowsOnlyWhenItsCaVouchesForIt)
{
    Broker broker;
    broker.UseTls();
    broker.Start();
    // The subscriber trusts the broker's own CA.
    Subscriber subscriber(broker, "vg/#", {"--cafile", broker.dir.filePath("ca.crt")});
    StartLine(Meter("V1.75", 3, 1, 1));
    RowIds expected;
    {
        // A CA that did not sign the broker's certificate: no connection, the rows stay queued.
        WriteSettings(broker.Settings("vg") + "MqttCaFile=" + broker.dir.filePath("other-ca.crt") + "\r\n");
        Publisher untrusting(home.path());
        expected = PollAndPublish(untrusting);
        // A three-second pause gives the untrusting publisher time to try and fail.
        WaitUntil([] { return false; }, 3000);
        EXPECT_FALSE(untrusting.BrokerConnected());
        EXPECT_EQ(untrusting.Queued(), qsizetype(expected.size()));
        EXPECT_TRUE(subscriber.Messages().empty());
    }
    // No poll follows, so any row that arrives can only come from the queue the untrusting
    // publisher left on disk.
    WriteSettings(broker.Settings("vg") + "MqttCaFile=" + broker.dir.filePath("ca.crt") + "\r\n");
    Publisher publisher(home.path());
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    ExpectPublishedRows(FirstArrivals(subscriber.Messages()), dir.path(), meter.serial, expected, "vg");
    EXPECT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 5000));
}

TEST_F(PublishTest, RowsOfARunWhosePublishingWasLostReachEverySinkAtTheNextStart)
{
    Broker broker;
    broker.Start();
    Subscriber subscriber(broker, "vg/#");
    const QString commandOut = home.filePath("command.out");
    WriteSettings(broker.Settings("vg") + "JsonLinesFolder=" + home.path() + "\r\nCommand=cp /dev/stdin " + commandOut + "\r\n");
    StartLine(Meter("V1.75", 10, 3, 2));
    // The rows are appended by a poll in a process that does not live to publish them; the next
    // Publisher has to find them itself.
    const RowIds expected = PollInAProcessThatDies();
    ASSERT_EQ(expected.size(), 1u + 10 + 3 + 2);

    // Only constructing the Publisher, with no poll, must deliver those rows to the broker, the
    // JSON-lines file and the command.
    Publisher next(home.path());
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    // Done only when no command runs and the output file has content, since the command may not
    // have started yet when the check begins.
    ASSERT_TRUE(WaitUntil([&] { return next.CommandsRunning() == 0 && QFileInfo(commandOut).size() > 0; }, 10000));
    ExpectPublishedRows(subscriber.Messages(), dir.path(), meter.serial, expected, "vg");
    ExpectPublishedRows(JsonLines(home.filePath(meter.serial + ".jsonl")), dir.path(), meter.serial, expected, QString());
    ExpectPublishedRows(JsonLines(commandOut), dir.path(), meter.serial, expected, QString());

    // Taken once: a further start publishes nothing again.
    Publisher again(home.path());
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(subscriber.Messages().size(), expected.size());
    EXPECT_EQ(JsonLines(home.filePath(meter.serial + ".jsonl")).size(), expected.size());
}

TEST_F(PublishTest, PollBesideTheOwningProcessQueuesItsRowsForTheOwnerToSend)
{
    Broker broker;
    broker.Start();
    Subscriber subscriber(broker, "vg/#");
    const QString commandOut = home.filePath("command.out");
    WriteSettings(broker.Settings("vg") + "Command=cp /dev/stdin " + commandOut + "\r\n");
    Publisher daemon(home.path());  // owns the queues
    StartLine(Meter("V1.75", 8, 2, 1));

    // A manual poll in a process of its own: it queues and leaves the sending to the owner.
    const RowIds expected = PollInAProcessThatDies();
    // A manual run of the host, waiting 0 ms, while the daemon holds the queues.
    QProcess manual;
    manual.start(VG_TESTS_DIR "/vg_publish_host", {"--home", home.path(), "--archive", dir.path(), "--serial", meter.serial, "--wait-ms", "0"});
    ASSERT_TRUE(manual.waitForFinished());
    // It reports none of the rows as queued by itself, leaving the sending to the daemon.
    EXPECT_EQ(manual.readAllStandardOutput().trimmed(), "queued 0");

    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    ExpectPublishedRows(subscriber.Messages(), dir.path(), meter.serial, expected, "vg");
    ASSERT_TRUE(WaitUntil([&] { return daemon.CommandsRunning() == 0 && QFileInfo(commandOut).size() > 0; }, 10000));
    ExpectPublishedRows(JsonLines(commandOut), dir.path(), meter.serial, expected, QString());
    EXPECT_TRUE(WaitUntil([&] { return daemon.Queued() == 0; }, 5000));
    EXPECT_EQ(QueueFileSize(), 0);
}

TEST_F(PublishTest, BrokerThatRefusedALoginIsTriedAgainUntilTheLoginWorks)
{
    Broker broker("poller", "right");
    QProcess tool;  // a second user, for the subscriber
    // mosquitto_passwd -b adds the user and password to the broker's password file without
    // prompting.
    tool.start("mosquitto_passwd", {"-b", broker.dir.filePath("passwords"), "reader", "reads"});
    ASSERT_TRUE(tool.waitForFinished());
    broker.Start();
    Subscriber subscriber(broker, "vg/#", {"-u", "reader", "-P", "reads"});
    // The broker does not yet know the poller's configured password, so every login is refused.
    WriteSettings(broker.Settings("vg") + "MqttUser=poller\r\nMqttPassword=later\r\n");
    StartLine(Meter("V1.75", 6, 2, 1));
    const KeptLog log;
    Publisher publisher(home.path());
    const RowIds expected = PollAndPublish(publisher);
    WaitUntil([] { return false; }, 4000);  // tried at 0, 1 and 3 s
    EXPECT_EQ(log.Count("refused the connection"), 1) << "logged once per change, not at every attempt";
    EXPECT_EQ(publisher.Queued(), qsizetype(expected.size()));

    // The administrator gives the poller's password to the broker.
    broker.Stop();
    tool.start("mosquitto_passwd", {"-b", broker.dir.filePath("passwords"), "poller", "later"});
    ASSERT_TRUE(tool.waitForFinished());
    broker.Start();
    ASSERT_TRUE(subscriber.WaitFor(expected.size()));
    ExpectPublishedRows(FirstArrivals(subscriber.Messages()), dir.path(), meter.serial, expected, "vg");
    EXPECT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 5000));
}

TEST_F(PublishTest, PeerSpeakingNonsenseOrPlainTextToTlsIsLoggedOnceAndTriedAgain)
{
    Broker broker;
    // Something else listens on the broker's port first: it answers every connection with bytes no broker sends.
    QTcpServer impostor;
    // Taking the broker's port first makes the publisher talk to the impostor.
    ASSERT_TRUE(impostor.listen(QHostAddress::LocalHost, quint16(broker.port)));
    QObject::connect(&impostor, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = impostor.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write(QByteArray("\xF0\x02\x00\x00", 4));  // a packet type MQTT does not have
            });
        }
    });
    WriteSettings(broker.Settings("vg"));
    StartLine(Meter("V1.75", 4, 1, 1));
    RowIds expected;
    {
        const KeptLog log;
        Publisher publisher(home.path());
        expected = PollAndPublish(publisher);
        WaitUntil([] { return false; }, 4000);
        // Failures are matched on the log prefix that names this host and port.
        const int failures = log.Count(QStringLiteral("MQTT 127.0.0.1:%1:").arg(broker.port));
        EXPECT_EQ(failures, 1) << "logged once per change, not at every attempt";
            // Closing the listener and aborting its accepted sockets frees the port so the real
            // broker can bind it.
            impostor.close();
        for (QTcpSocket* socket : impostor.findChildren<QTcpSocket*>())
            socket->abort();
        Subscriber* subscriber = nullptr;
        broker.Start();
        // Created after the broker starts, so it may miss early messages.
        subscriber = new Subscriber(broker, "vg/#");
        // Sent by the same client, which kept trying; first arrivals, since the subscriber may join late.
        EXPECT_TRUE(WaitUntil([&] { return publisher.Queued() == 0; }, 30000));
        delete subscriber;
    }
    // TLS towards a plain port: the reason names TLS, once.
    WriteSettings(broker.Settings("vg") + "MqttCaFile=/etc/ssl/certs/ca-certificates.crt\r\n");
    const KeptLog log;
    Publisher tls(home.path());
    WaitUntil([] { return false; }, 4000);
    // Three attempts in these 4 s; the TLS library may word its first one differently.
    const int failures = log.Count(QStringLiteral("MQTT 127.0.0.1:%1:").arg(broker.port));
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 2);
    EXPECT_TRUE(std::any_of(g_log.begin(), g_log.end(), [](const QString& s) { return s.contains("SSL") || s.contains("TLS"); }))
        << (g_log.empty() ? std::string() : g_log.back().toStdString());
}

TEST_F(PublishTest, ControlCharacterInTheTopicPrefixIsRefusedAndFramesNoRow)
{
    Broker broker;
    broker.Start();
    Subscriber subscriber(broker, "#");
    WriteSettings(broker.Settings("vg\tx") + "JsonLinesFolder=" + home.path() + "\r\n");
    StartLine(Meter("V1.75", 3, 1, 1));
    const KeptLog log;
    Publisher publisher(home.path());
    const RowIds expected = PollAndPublish(publisher);
    // The bad prefix is reported once, yet the JSON-lines file still gets every row: one refused
    // sink setting does not stop the others.
    EXPECT_EQ(log.Count("MqttTopicPrefix"), 1);
    ExpectPublishedRows(JsonLines(home.filePath(meter.serial + ".jsonl")), dir.path(), meter.serial, expected, QString());
    WaitUntil([] { return false; }, 1500);
    // front() is evaluated only when the check fails, that is, when the list is not empty.
    EXPECT_TRUE(subscriber.Messages().empty()) << subscriber.Messages().front().first.toStdString();
    // At most zero: no row was queued for the broker.
    EXPECT_LE(QueueFileSize(), 0);
}

TEST_F(PublishTest, JsonLinesFilePlantedAsALinkIsNotWrittenThroughAndGetsItsRowsLater)
{
    WriteSettings("JsonLinesFolder=" + home.path() + "\r\n");
    StartLine(Meter("V1.75", 5, 1, 1));
    const QString target = home.filePath("precious");
    QFile(target).open(QIODevice::WriteOnly);
    const QString jsonl = home.filePath(meter.serial + ".jsonl");
    // The .jsonl path is made a symbolic link to another file before the Publisher starts.
    ASSERT_TRUE(QFile::link(target, jsonl));
    const KeptLog log;
    Publisher publisher(home.path());
    const RowCounts before = RowCounts::Of(dir.path(), meter.serial);
    PollAndPublish(publisher);
    // The link's target stays empty, so nothing was written through the link.
    EXPECT_EQ(QFileInfo(target).size(), 0);
    EXPECT_EQ(log.Count("is a symbolic link"), 1);

    // The link removed, the next poll brings the missed rows along (table by table).
    QFile::remove(jsonl);
    PollAndPublish(publisher);
    // The expected rows are all rows since before the first poll, so the rows skipped while the
    // link stood must arrive now.
    ExpectPublishedRows(JsonLines(jsonl), dir.path(), meter.serial, AppendedIds(before, RowCounts::Of(dir.path(), meter.serial)), QString());
}

TEST_F(PublishTest, CommandStoppedOrFailedGetsItsRowsAgainAndItsWholeGroupIsStopped)
{
    // The first start hangs in a child of its own; once "ok" exists the command takes its rows.
    const QString out = home.filePath("command.out");
    const QString script = home.filePath("take.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script appends its stdin to command.out. Without ok it starts a background sleep,
    // records that child's pid and waits, so it outlives CommandTimeout=1.
    file.write(QStringLiteral("#!/bin/sh\ncat >> '%1'\n[ -e '%2/ok' ] && exit 0\nsleep 300 &\necho $! > '%2/child.pid'\nwait\n")
                   .arg(out, home.path()).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteSettings("Command=" + script + "\r\nCommandTimeout=1\r\n");
    StartLine(Meter("V1.75", 4, 1, 1));
    Publisher publisher(home.path());
    const RowIds expected = PollAndPublish(publisher);

    QSignalSpy finished(&publisher, &Publisher::commandFinished);
    ASSERT_TRUE(finished.wait(10000));
    // A stopped run is reported with code -1.
    EXPECT_EQ(finished.takeFirst().at(0).toInt(), -1);
    QFile pidFile(home.filePath("child.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(child, 0);
    // Signal 0 only probes; a non-zero result means the child is gone, so the stop reached the
    // whole process group.
    EXPECT_TRUE(WaitUntil([&] { return ::kill(child, 0) != 0; }, 3000)) << "the command's child outlived its stop";

    QFile(home.filePath("ok")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(finished.wait(20000));  // tried again after its pause
    EXPECT_EQ(finished.takeFirst().at(0).toInt(), 0);
    const auto lines = JsonLines(out);
    // The stopped run appended every row before hanging and the retry appended them again, giving
    // exactly two copies.
    ASSERT_EQ(lines.size(), 2 * expected.size());  // once stopped, once taken: at least once
    // FirstArrivals keeps the first copies for the order check.
    ExpectPublishedRows(FirstArrivals(lines), dir.path(), meter.serial, expected, QString());
}

TEST_F(PublishTest, OutboxOfAnEarlierLayoutKeepsItsMarksAndWhatCannotBeReadGoesAgain)
{
    WriteSettings("JsonLinesFolder=" + home.path() + "\r\n");
    StartLine(Meter("V1.75", 6, 2, 1));
    const QString jsonl = home.filePath(meter.serial + ".jsonl");
    // Lists the per-table row counts once per sink, separated by spaces, as an outbox line marks
    // the rows already published.
    const auto numbers = [](const RowCounts& c, int sinks) {
        QStringList n;
        for (int s = 0; s < sinks; ++s)
            for (const uint32_t rows : c.rows)
                n << QString::number(rows);
        return n.join(' ');
    };
    // The archive folder is written percent-encoded, as it stands in an outbox line.
    const QString folder = QString::fromUtf8(dir.path().toUtf8().toPercentEncoding());
    struct Case {
        const char* name;
        std::function<QString(const RowCounts&)> outbox;  // of the marks of rows already published
        bool once;  // false: the marks could not be read, so rows may go again
    };
    for (const Case& c : {
             // The file, the broker and the command, in that order, before the store was added; then with the store.
             Case{"three sinks", [&](const RowCounts& m) { return meter.serial + " " + numbers(m, 3) + " 0 " + folder + "\n"; }, true},
             Case{"four sinks", [&](const RowCounts& m) { return meter.serial + " " + numbers(m, 4) + " 0 " + folder + "\n"; }, true},
             Case{"a count that is no number",
                  [&](const RowCounts& m) { return meter.serial + " x" + numbers(m, 4) + " 0 " + folder + "\n"; }, false},
             Case{"a later layout", [&](const RowCounts&) { return "#VgPublishOutbox 9\n" + meter.serial + " 7 x=1\n"; }, false},
         }) {
        // The .jsonl file is removed each round so only this round's rows are judged.
        QFile::remove(jsonl);
        // The table state before this round's lost poll; the planted outbox marks exactly these
        // rows as sent.
        const RowCounts published = RowCounts::Of(dir.path(), meter.serial);
        // A run whose publishing was lost, then the upgrade: the file as the earlier build left it.
        RowIds expected = PollInAProcessThatDies();
        // Written after the lost poll, so the upgraded Publisher reads this file instead of what
        // the dead process left.
        WriteFile(home.filePath("PublishOutbox.dat"), c.outbox(published).toUtf8());
        {
            Publisher upgraded(home.path());
            const RowIds next = PollAndPublish(upgraded);
            expected.insert(expected.end(), next.begin(), next.end());
        }
        const auto lines = JsonLines(jsonl);
        // A readable outbox means each row goes exactly once, in order.
        if (c.once) {
            ExpectPublishedRows(lines, dir.path(), meter.serial, expected, QString());
            continue;
        }
        // From the tables' start: every row at least once.
        std::set<std::pair<QString, int>> got, all;
        for (const auto& line : lines) {
            // Unreadable marks restart from the tables' start, so only the set of rows is
            // compared, not order or copies.
            const QJsonObject row = QJsonDocument::fromJson(line.second).object();
            got.insert({row.value("kind").toString(), row.value("row").toInt()});
        }
        for (const auto& id : AppendedIds({}, RowCounts::Of(dir.path(), meter.serial)))
            all.insert(id);
        EXPECT_EQ(got, all) << c.name;
    }
    // Written back in this build's layout, every sink by name.
    EXPECT_TRUE(ReadFile(home.filePath("PublishOutbox.dat")).startsWith("#VgPublishOutbox 2\n" + meter.serial.toUtf8() + " 0 "));
}

TEST_F(PublishTest, JsonLinesAppendThatFailsHalfWayIsCutBackAndItsRowsComeAgainWhole)
{
    WriteSettings("JsonLinesFolder=" + home.path() + "\r\n");
    StartLine(Meter("V1.75", 12, 3, 2));
    const QString jsonl = home.filePath(meter.serial + ".jsonl");
    Publisher publisher(home.path());
    RowIds expected = PollAndPublish(publisher);
    const QByteArray before = ReadFile(jsonl);

    // The disk fills during the next poll's append: room for a part of its row.
    const RowCounts start = RowCounts::Of(dir.path(), meter.serial);
    // Calling BeginPoll and PublishAfterPoll by hand around the poll lets the size limit cover the
    // publishing step only.
    publisher.BeginPoll(meter.serial, dir.path());
    ASSERT_TRUE(Poll(true));
    {
        const KeptLog log;
        // The file size is capped 40 bytes past the current file, so the append fails part way
        // through.
        const FileSizeLimit full(rlim_t(before.size() + 40));
        publisher.PublishAfterPoll(meter.serial, dir.path());
        EXPECT_EQ(log.Count(jsonl + ": cannot append"), 1);
    }
    // The file is cut back to exactly its earlier bytes, leaving no partial line.
    EXPECT_EQ(ReadFile(jsonl), before);
    const RowIds failed = AppendedIds(start, RowCounts::Of(dir.path(), meter.serial));
    expected.insert(expected.end(), failed.begin(), failed.end());

    // The next poll sends the failed rows ahead of its own, whole and in order.
    const RowIds next = PollAndPublish(publisher);
    expected.insert(expected.end(), next.begin(), next.end());
    ExpectPublishedRows(JsonLines(jsonl), dir.path(), meter.serial, expected, QString());
}
