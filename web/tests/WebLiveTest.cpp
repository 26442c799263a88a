// The web view while the plug-in appends: VgNet_K57 --poll reads a k57sim
// meter into the tables that the web view is answering from.
#include "SimProgram.h"
#include "TIniFile.h"
#include "WebProgram.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The one-line meter description handed to SimProgram: meter 1049 at address 7 with 48 hourly
// records, 9 daily records and one event, which are the counts the assertions after the poll
// expect.
const QString kLine = R"({"meters": [{"address": 7, "serial": "1049", "version": "1.75", "type": 26,
    "clock": 602535138, "password": 40617395, "hourly": {"count": 48}, "daily": {"count": 9},
    "events": [{"code": 2, "time": 602500000}]}]})";

// Returns the record number of the first data row in a page, or 0 when the page has no rows; "<tr
// data-rec=\"48\">" gives 48, and since pages list newest first this is the highest record shown.
int FirstRecord(const QString& html)
{
    // Static, so the pattern is built once however often the loop below calls it.
    static const QRegularExpression rec(QStringLiteral("<tr data-rec=\"(\\d+)\">"));
    const auto m = rec.match(html);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

}  // namespace

TEST(WebLive, FollowsTheTablesThePluginAppends)
{
    SimProgram sim(kLine);
    ASSERT_FALSE(sim.Path().isEmpty());
    QTemporaryDir home;
    const QDir dir(home.path());
    // The plug-in writes its tables into Baza, which PathBaza names below.
    dir.mkpath("Baza");
    {
        TIniFile settings(dir.filePath("VgNetk57.ini"));
        settings.WriteString("Adjustments Main", "PathLib", VG_BIN_DIR "/Lib");
        settings.WriteString("Adjustments Main", "PathBaza", dir.filePath("Baza"));
        settings.WriteString("Adjustments Main", "PathHTML", dir.filePath("Html"));
        // COM1 is mapped to the simulator's port, and the registry's "PC Port" ties meter 1049 to
        // COM1, so the poller reaches the simulator; the meter list is later expected to show
        // COM1.
        settings.WriteString("Ports", "COM1", sim.Path());
        settings.WriteString("Devises", "1049", "K57");
        TIniFile registry(dir.filePath("VgDevices.ini"));
        for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
                 {"DeviseTipe", "1"}, {"Serial", "1049"}, {"NetAddress", "7"}, {"PC Port", "COM1"}, {"ConnectType", "1"},
                 {"HourLog", "1"}})
            registry.WriteString("1049", key, value);
    }
    // Port 0 lets the system choose a free port; WebProgram learns the real address from what the
    // program prints.
    WebProgram web({"--home", home.path(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(web.Serving()) << web.Errors().toStdString();

    // Before the first poll: no tables yet, and the pages say so without failing.
    const HttpAnswer empty = Get(web.Base() + "meter/1049/hourly");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(FirstRecord(empty.Text()), 0);

    QProcess poller;
    // Forwarding lets the poller's output reach the test log instead of filling a pipe nobody
    // reads.
    poller.setProcessChannelMode(QProcess::ForwardedChannels);
    poller.start(VG_BIN_DIR "/VgNet_K57", {"--home", home.path(), "--poll", "1049"});
    ASSERT_TRUE(poller.waitForStarted());
    // The page is asked again and again while the run appends.
    int asked = 0, failed = 0, lastSeen = 0, seenGrowing = 0;
    // Each round asks four addresses and then waits up to 50 ms for the poller, so the pages are
    // read while the tables are still being appended.
    while (poller.state() != QProcess::NotRunning) {
        // The empty path is the base address, the meter list.
        for (const char* path : {"meter/1049/hourly?size=25", "meter/1049/state", "meter/1049/events", ""}) {
            const HttpAnswer a = Get(web.Base() + path);
            ++asked;
            if (a.status != 200)
                ++failed;
            if (QByteArray(path).startsWith("meter/1049/state")) {
                // A missing or non-numeric "hourly" field reads as 0.
                const int rows = QJsonDocument::fromJson(a.body).object()["hourly"].toInt();
                // The count may stay the same between rounds but never drop; each rise is counted
                // as proof that a partly appended table was answered.
                EXPECT_GE(rows, lastSeen) << "rows never go away";
                if (rows > lastSeen)
                    ++seenGrowing;
                lastSeen = rows;
            }
        }
        poller.waitForFinished(50);
    }
    EXPECT_EQ(poller.exitCode(), 0);
    // Four requests per round, so more than 8 means at least three rounds ran during the poll.
    EXPECT_GT(asked, 8);
    EXPECT_EQ(failed, 0);
    EXPECT_GE(seenGrowing, 1);

    const HttpAnswer after = Get(web.Base() + "meter/1049/hourly");
    // Newest first, so the first row is the last of the 48 hourly records.
    EXPECT_EQ(FirstRecord(after.Text()), 48) << "the newest row first";
    EXPECT_TRUE(after.Text().contains("data-count=\"48\""));
    const QJsonObject state = QJsonDocument::fromJson(Get(web.Base() + "meter/1049/state").body).object();
    EXPECT_EQ(state["hourly"].toInt(), 48);
    EXPECT_EQ(state["daily"].toInt(), 9);
    EXPECT_EQ(state["current"].toInt(), 1);
    EXPECT_TRUE(Get(web.Base()).Text().contains("<td>COM1</td>"));
    // One label per daily record, nine in all.
    EXPECT_EQ(QJsonDocument::fromJson(Get(web.Base() + "meter/1049/daily/chart.json").body).object()["labels"].toArray().size(), 9);
    // The rows fragment the page refreshes itself with.
    EXPECT_EQ(FirstRecord(Get(web.Base() + "meter/1049/hourly/rows?size=25").Text()), 48);
}
