// Poll health for machines and people: real polls (VgNet_K57 --poll) of a
// k57sim meter and of a port that never opens, then /metrics and the page
// "Состояние опроса" of VgWeb_K57 on the same folder; the exposition checked
// by Prometheus' own parser (promtool), and a Prometheus server started on
// loopback that scrapes it and loads the shipped alert rules.
#include "FreeLoopbackPort.h"
#include "SimProgram.h"
#include "TIniFile.h"
#include "WebProgram.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Script for the k57sim meter: one meter at address 7 with serial 1049, matching the NetAddress
// written for it below. Its three daily records are the three rows the metrics later count as
// appended to the daily table.
const QString kLine = R"({"meters": [{"address": 7, "serial": "1049", "version": "1.75", "type": 26,
    "clock": 602535138, "password": 40617395, "hourly": {"count": 24}, "daily": {"count": 3},
    "events": [{"code": 135, "time": 602500000}]}]})";
// Holds the shipped alert rules and scrape config. The second test checks both with promtool, and
// the third loads the rules into a running Prometheus.
const QString kPackaging = QStringLiteral(VG_SOURCE_DIR "/packaging/prometheus");

// 1049 on the simulated line and 2207 on a port that never opens, both polled daily.
struct HealthFolder {
    // Writes the two settings files that the poller and the web view both read from `home`. COM1
    // names the simulator's line. COM2 names a file that nothing creates, so every poll of 2207
    // fails on its line.
    explicit HealthFolder(const QString& line)
    {
        const QDir dir(home.path());
        dir.mkpath("Baza");
        TIniFile settings(dir.filePath("VgNetk57.ini"));
        settings.WriteString("Adjustments Main", "PathLib", VG_BIN_DIR "/Lib");
        settings.WriteString("Adjustments Main", "PathBaza", dir.filePath("Baza"));
        settings.WriteString("Adjustments Main", "PathHTML", dir.filePath("Html"));
        settings.WriteString("Ports", "COM1", line);
        settings.WriteString("Ports", "COM2", dir.filePath("no-such-port"));
        // The site label turns up on the samples, where the first test checks site="district-4" on
        // 2207's failures_in_row.
        settings.WriteString("Publish", "Site", "district-4");
        settings.WriteString("Devises", "1049", "K57");
        settings.WriteString("Devises", "2207", "K57");
        TIniFile registry(dir.filePath("VgDevices.ini"));
        // Both serials get the same six keys, differing only in Serial and PC Port.
        for (const auto& [serial, port] : {std::pair("1049", "COM1"), std::pair("2207", "COM2")})
            for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
                     {"DeviseTipe", "1"}, {"Serial", serial}, {"NetAddress", "7"}, {"PC Port", port},
                     {"ConnectType", "1"}, {"Auto", "1"}})
                registry.WriteString(serial, key, value);
    }
    // One --poll; `daysAgo` moves the poller's clock back (libfaketime).
    int Poll(const QString& serial, int daysAgo = 0) const
    {
        // One poller process per call, so each poll starts from what the previous one left in the
        // folder.
        QProcess poller;
        if (daysAgo > 0) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // libfaketime is preloaded from this fixed multiarch path, so clock shifting works
            // only where it is installed there.
            env.insert("LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
            // A relative offset: `daysAgo` 2 gives "-2d", so the poller's wall clock reads two
            // days earlier.
            env.insert("FAKETIME", QStringLiteral("-%1d").arg(daysAgo));
            // Leaves the monotonic clock unfaked, so the poller's waits and timeouts run in real
            // time.
            env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
            poller.setProcessEnvironment(env);
        }
        poller.start(VG_BIN_DIR "/VgNet_K57", {"--home", home.path(), "--poll", serial});
        poller.waitForFinished(120000);
        // A crash maps to -1, which keeps it apart from the poller's own exit codes: 0 after a
        // completed poll, 4 after the failing line.
        return poller.exitStatus() == QProcess::NormalExit ? poller.exitCode() : -1;
    }
    // The temporary home is removed with the folder object, after the web view and the pollers
    // that used its path are done.
    QTemporaryDir home;
};

// The value of the one sample of `family` whose labels include all of `labels`; NaN when none.
double Sample(const QString& exposition, const QString& family, const QStringList& labels)
{
    // Only lines that start with `family` directly followed by '{' are sample lines of that
    // family. HELP and TYPE comments are skipped, and so are families whose names merely extend
    // `family`.
    for (const QString& line : exposition.split('\n')) {
        if (!line.startsWith(family + '{'))
            continue;
        // Everything before the first '}' is the label text, so the labels are never matched
        // against the sample value.
        const QString labelText = line.section('}', 0, 0);
        // Each wanted label is a substring test that includes the closing quote, so serial="1049"
        // cannot match a longer serial. The first matching line wins.
        if (std::all_of(labels.begin(), labels.end(), [&](const QString& l) { return labelText.contains(l); }))
            return line.section("} ", 1).toDouble();
    }
    // NaN lets a test assert that a series is absent. It also makes any EXPECT_EQ on a missing
    // sample fail, since NaN equals nothing.
    return std::nan("");
}

// The exit code (-1 when promtool did not exit normally) and its stdout and stderr merged.
struct Ran {
    int exitCode = -1;
    QString out;
};

Ran Promtool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    // Merged, so promtool's error text reaches the failure message through `out`.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start("promtool", arguments);
    tool.write(input);
    // `check metrics` reads the exposition from stdin and finishes only at end of input. With no
    // input the channel is simply closed.
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, QString::fromUtf8(tool.readAll())};
}

}  // namespace

TEST(PollHealthWeb, MetricsAndStatusPageAgreeWithThePolls)
{
    SimProgram sim(kLine);
    ASSERT_FALSE(sim.Path().isEmpty());
    HealthFolder folder(sim.Path());
    // One completed poll of 1049, then two failed polls of 2207, which is why its failures_in_row
    // must read 2.
    ASSERT_EQ(folder.Poll("1049"), 0);
    ASSERT_EQ(folder.Poll("2207"), 4);
    ASSERT_EQ(folder.Poll("2207"), 4);

    // Port 0 lets the system choose a free loopback port, and Base() builds the URL from it.
    WebProgram web({"--home", folder.home.path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();
    const HttpAnswer metrics = Get(web.Base() + "metrics");
    ASSERT_EQ(metrics.status, 200);
    // The content type of the Prometheus text exposition format, version 0.0.4.
    EXPECT_TRUE(metrics.type.startsWith("text/plain; version=0.0.4")) << metrics.type.toStdString();
    const QString m = metrics.Text();
    const QString good = "serial=\"1049\"", bad = "serial=\"2207\"";
    // last_result is read as one series per result: 1 on the meter's last result and 0 on the
    // others.
    EXPECT_EQ(Sample(m, "vgk57_meter_last_result", {good, "result=\"completed\""}), 1);
    EXPECT_EQ(Sample(m, "vgk57_meter_last_result", {bad, "result=\"line_fault\""}), 1);
    EXPECT_EQ(Sample(m, "vgk57_meter_last_result", {bad, "result=\"completed\""}), 0);
    EXPECT_EQ(Sample(m, "vgk57_meter_failures_in_row", {good}), 0);
    EXPECT_EQ(Sample(m, "vgk57_meter_failures_in_row", {bad, "port=\"COM2\"", "site=\"district-4\""}), 2);
    EXPECT_EQ(Sample(m, "vgk57_meter_overdue", {good}), 0);
    EXPECT_EQ(Sample(m, "vgk57_meter_rows_appended_total", {good, "table=\"daily\""}), 3);
    // Although the simulator holds 24 hourly records, none are appended: the hourly log is
    // switched off in this folder.
    EXPECT_EQ(Sample(m, "vgk57_meter_rows_appended_total", {good, "table=\"hourly\""}), 0) << "HourLog is off";
    EXPECT_EQ(Sample(m, "vgk57_meter_fault_events_total", {good, "kind=\"battery\""}), 1);
    // Exchanges are counted per port: COM1 talked to the simulator, while COM2 never opened.
    EXPECT_GT(Sample(m, "vgk57_line_exchanges_total", {"port=\"COM1\""}), 0);
    EXPECT_EQ(Sample(m, "vgk57_line_exchanges_total", {"port=\"COM2\""}), 0);
    // A Unix-seconds time from the poll's real clock, checked to be well above zero.
    EXPECT_GT(Sample(m, "vgk57_meter_last_completed_timestamp_seconds", {good}), 1.7e9);
    // 2207 never completed a poll, so it has no last-completed sample at all.
    EXPECT_TRUE(std::isnan(Sample(m, "vgk57_meter_last_completed_timestamp_seconds", {bad})));
    // The raw body bytes, exactly as served, go through Prometheus' own parser.
    const Ran check = Promtool({"check", "metrics"}, metrics.body);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();

    const QString page = Get(web.Base() + "status").Text();
    EXPECT_TRUE(page.contains("<h1>Состояние опроса</h1>"));
    EXPECT_TRUE(page.contains("http-equiv=\"refresh\""));
    // The failing meter first, marked; the battery's text on the good one's line.
    const qsizetype first = page.indexOf("/meter/2207/hourly"), second = page.indexOf("/meter/1049/hourly");
    EXPECT_TRUE(first > 0 && first < second);
    // The failing meter's row carries the attention class and the failing mark right after its
    // link.
    EXPECT_TRUE(page.contains("<tr class=\"attention\"><td><a href=\"/meter/2207/hourly\">2207</a> <span class=\"mark failing\">"));
    EXPECT_TRUE(page.contains("требуется замена"));
}

TEST(PollHealthWeb, ShippedRulesAndScrapeConfigPassPromtool)
{
    const Ran rules = Promtool({"check", "rules", kPackaging + "/vgk57-alerts.yml"});
    EXPECT_EQ(rules.exitCode, 0) << rules.out.toStdString();
    // The count in promtool's summary line pins the shipped rule file to four rules.
    EXPECT_TRUE(rules.out.contains("4 rules found")) << rules.out.toStdString();
    const Ran config = Promtool({"check", "config", kPackaging + "/prometheus-vgk57.yml"});
    EXPECT_EQ(config.exitCode, 0) << config.out.toStdString();
}

// A Prometheus server scrapes the web view: the meter whose line fails, last
// tried two days ago on the poller's clock, is overdue and failing; the good one neither.
TEST(PollHealthWeb, PrometheusScrapesTheHealthAndLoadsTheRules)
{
    SimProgram sim(kLine);
    ASSERT_FALSE(sim.Path().isEmpty());
    HealthFolder folder(sim.Path());
    ASSERT_EQ(folder.Poll("1049"), 0);
    // 2207's single failed try is stamped two days back, so to the web view its daily poll is
    // overdue.
    ASSERT_EQ(folder.Poll("2207", 2), 4);
    WebProgram web({"--home", folder.home.path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();

    // Prometheus resolves the relative rule file name against the config's directory, so the rules
    // are copied next to it.
    QTemporaryDir server;
    const QDir dir(server.path());
    ASSERT_TRUE(QFile::copy(kPackaging + "/vgk57-alerts.yml", dir.filePath("vgk57-alerts.yml")));
    QFile config(dir.filePath("prometheus.yml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // One-second scrape and evaluation intervals, so the first scrape and rule evaluation come
    // within seconds of start.
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                "rule_files:\n  - vgk57-alerts.yml\n"
                                "scrape_configs:\n  - job_name: vgk57\n    static_configs:\n"
                                "      - targets: [\"127.0.0.1:%1\"]\n")
                     .arg(web.Port())
                     .toUtf8());
    config.close();
    // Prometheus gets a known free port of its own, so the API URL can be built before it starts.
    const int port = FreeLoopbackPort();
    QProcess prometheus;
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start("prometheus", {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + dir.filePath("data"),
                                    QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
    // This only shows the process launched; the query loop below waits until it actually serves
    // data.
    ASSERT_TRUE(prometheus.waitForStarted());
    const QString api = QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(port);

    // The value of a query for one serial, once the server has scraped it.
    const auto query = [&](const QString& expression, const QString& serial) {
        // Until the server answers, the body is empty and the result array with it, so the lambda
        // returns NaN. Each result's value is a [time, "text"] pair, which is why element 1 is
        // read as a string.
        const QJsonArray result = QJsonDocument::fromJson(Get(api + "query?query=" + QUrl::toPercentEncoding(expression)).body)
                                      .object()["data"].toObject()["result"].toArray();
        for (const QJsonValue& r : result)
            if (r.toObject()["metric"].toObject()["serial"].toString() == serial)
                return r.toObject()["value"].toArray().at(1).toString().toDouble();
        return std::nan("");
    };
    double overdue = std::nan("");
    // Up to 600 tries of 100 ms, about a minute, ending early once a value arrives or Prometheus
    // exits. waitForFinished doubles as a sleep that wakes if the process dies.
    for (int i = 0; i < 600 && std::isnan(overdue) && prometheus.state() == QProcess::Running; ++i) {
        overdue = query("vgk57_meter_overdue", "2207");
        if (std::isnan(overdue))
            prometheus.waitForFinished(100);
    }
    // On failure, Prometheus' merged log is shown.
    EXPECT_EQ(overdue, 1) << prometheus.readAll().toStdString();
    EXPECT_EQ(query("vgk57_meter_overdue", "1049"), 0);
    EXPECT_GT(query("vgk57_meter_failures_in_row", "2207"), 0);
    EXPECT_EQ(query("vgk57_meter_failures_in_row", "1049"), 0);

    // One group holding the four rules shows that the shipped rule file was loaded.
    const QJsonArray groups = QJsonDocument::fromJson(Get(api + "rules").body).object()["data"].toObject()["groups"].toArray();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].toObject()["rules"].toArray().size(), 4);

    // A SIGTERM lets Prometheus shut down before its temporary directory is removed.
    prometheus.terminate();
    EXPECT_TRUE(prometheus.waitForFinished(30000));
}
