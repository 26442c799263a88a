// The meter tree built from the register files as the original programs
// wrote them: node texts and images, the records handed to the plug-in, the
// schedule array, the archive files, and the builds that stop at a meter.
#include "ArchiveFiles.h"
#include "PollerHome.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Turns a record's char pointer into a QString; a null pointer gives a null QString, so an unset
// field never equals any expected text.
QString Text(const char* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

}  // namespace

TEST(BuildTree, NodesRecordsAndScheduleForEveryKindOfRow)
{
    PollerHome home;
    // The settings list the keys in tree order; each key's position is also its index among the
    // root's children and in DeviceTimers.
    home.WriteSettings({"1049", "0123", "2001", "2002", "3003", "777", "4004"});
    // The record checks below show that the third MeterSection argument arrives as NetAddress and
    // the fourth as ConnectType; 2001's 2 comes with a telephone number.
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1", "StepHour=1", "Hour=2", "StepDay=0", "HourLog=1"}) +
                       MeterSection("0123", "COM2", 8, 1, {"Auto=0"}) +
                       MeterSection("2001", "COM3", 9, 2, {"TelephoneNumbe=5551234", "Auto=1", "StepHour=0", "StepDay=1",
                                                           "DayHour=0x0A", "AutoClose=0"}) +
                       MeterSection("2002", "COM3", 10, 2, {"Auto=0"}) +
                       // Auto with neither step: both default to true, the daily choice wins.
                       MeterSection("3003", "COM1", 11, 1, {"Auto=1"}) +
                       QStringList{"[777]", "DeviseTipe=9", "Serial=777"} +
                       MeterSection("4004", "COM1", 12, 1, {"Auto=1", "StepHour=0", "StepDay=0"}));
    // Device_1 shapes the node text: 1049, with Channel=1 and SecondDevice=1050, reads "Второй
    // канал №1050"; 123, with Channel=2 and no FirstDevice, reads "(Не определен)"; 2001 and 2002
    // have no channel and get no channel text.
    home.WriteDevice1({"[1049]", "DeviceType=2", "Channel=1", "SecondDevice=1050", "[123]", "DeviceType=3",
                       "Channel=2", "[2001]", "DeviceType=4", "[2002]", "DeviceType=7", "[3003]", "DeviceType=1",
                       "Channel=2", "FirstDevice=2999"});
    TNetPoller& poller = home.Start();
    // Any message from the build fails the test here, and the first message is printed.
    ASSERT_TRUE(home.frontEnd.messages.empty()) << home.frontEnd.messages[0].first.toStdString();

    QTreeWidgetItem* root = poller.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "Сеть");
    EXPECT_EQ(NodeImage(root), 0);
    struct Row {
        const char* text;
        int image;
    };
    // Expected text and image of each child in settings order: key 0123 shows as №123 and matches
    // Device_1's [123]; 777, with no plug-in, shows only its number with image 1; 4004, absent
    // from Device_1, still gets the plain device text.
    const std::vector<Row> rows = {
        {"№1049 Тепловодосчетчик K57 Второй канал №1050", 2},
        {"№123 Водосчетчик K57 Первый канал №(Не определен)", 4},
        {"№2001 Водосчетчик K57", 3},
        {"№2002 Прибор K57", 5},
        {"№3003 Тепловодосчетчик K57 Первый канал №2999", 2},
        {"№777", 1},
        {"№4004 Прибор K57", 2},
    };
    ASSERT_EQ(root->childCount(), int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(root->child(int(i))->text(0), QString::fromUtf8(rows[i].text)) << i;
        EXPECT_EQ(NodeImage(root->child(int(i))), rows[i].image) << i;
    }

    // The record of the first meter, as the plug-in reads it.
    const auto* info = reinterpret_cast<const TTreeInfo*>(root->child(0)->data(0, kTreeInfoRole).value<quintptr>());
    // The record is stored in the node as a quintptr under kTreeInfoRole; its DeviceType is 1
    // although Device_1 gives 1049 DeviceType=2, so that field does not come from Device_1.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->DeviceType, 1);
    EXPECT_EQ(info->NetAddress, 7);
    EXPECT_EQ(Text(info->Serial), "1049");
    EXPECT_EQ(Text(info->PcPort), "COM1");
    EXPECT_EQ(Text(info->PathBaza), home.Baza());
    EXPECT_EQ(info->ConnectType, 1);
    EXPECT_EQ(info->HourLog, 1);
    // A meter without a phone number leaves the field null, not empty.
    EXPECT_EQ(info->TelephoneNumber, nullptr);
    EXPECT_NE(info->OnTreeEnable.code, nullptr);
    // Calling the callback with its own data pointer must reach the front end and disable the
    // tree.
    info->OnTreeEnable.code(info->OnTreeEnable.data, false);
    EXPECT_FALSE(home.frontEnd.treeEnabled);
    const auto* modem = reinterpret_cast<const TTreeInfo*>(root->child(2)->data(0, kTreeInfoRole).value<quintptr>());
    EXPECT_EQ(Text(modem->TelephoneNumber), "5551234");
    EXPECT_EQ(modem->ConnectType, 2);
    EXPECT_FALSE(root->child(5)->data(0, kTreeInfoRole).isValid());

    // The schedule array, one element per key.
    ASSERT_EQ(poller.DeviceTimers().size(), rows.size());
    const SDeviceTimer& hourly = poller.DeviceTimers()[0];
    EXPECT_TRUE(hourly.Auto);
    // StepHour=1 with Hour=2 sets both Interval and Countdown to 2 * 720; AutoClose stays true
    // when the section does not set it.
    EXPECT_EQ(hourly.Interval, 2 * 720);
    EXPECT_EQ(hourly.Countdown, 2u * 720u);
    EXPECT_TRUE(hourly.AutoClose);
    EXPECT_EQ(hourly.Node, root->child(0));
    EXPECT_EQ(hourly.Serial, "1049");
    EXPECT_FALSE(poller.DeviceTimers()[1].Auto);
    // For 2001, StepDay=1 gives Interval 0 for a daily poll, DayHour=0x0A is read as hex to 10,
    // and AutoClose=0 turns closing off.
    EXPECT_EQ(poller.DeviceTimers()[2].Interval, 0);
    EXPECT_EQ(poller.DeviceTimers()[2].DayHour, 10);
    EXPECT_FALSE(poller.DeviceTimers()[2].AutoClose);
    EXPECT_EQ(poller.DeviceTimers()[4].Interval, 0);
    EXPECT_EQ(poller.DeviceTimers()[4].DayHour, 8);
    EXPECT_EQ(poller.DeviceTimers()[4].Countdown, 720u);  // set by the hourly step, then daily
    EXPECT_FALSE(poller.DeviceTimers()[5].Auto);
    // A key without a plug-in still gets an element, disabled and with no node, so the indexes
    // stay aligned with the settings list.
    EXPECT_EQ(poller.DeviceTimers()[5].Node, nullptr);
    // Neither step written as 0: whatever the fresh element held, daily at hour 0.
    EXPECT_EQ(poller.DeviceTimers()[6].Interval, 0);
    EXPECT_EQ(poller.DeviceTimers()[6].DayHour, 0);
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::SetTask).isActive());
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());

    // Archive files of every meter with a plug-in, named by its Serial (the section keeps 0123).
    for (const char* serial : {"1049", "0123", "2001", "2002", "3003", "4004"})
        for (const char* suffix : {"C.dbf", "H.dbf", "D.dbf", "M.dbf"})
            EXPECT_TRUE(QFileInfo::exists(ArchiveFiles::TablePath(home.Baza(), serial, suffix))) << serial << suffix;
    // Without a plug-in there are no tables, so 777 gets no C.dbf.
    EXPECT_FALSE(QFileInfo::exists(ArchiveFiles::TablePath(home.Baza(), "777", "C.dbf")));
    // Each meter's memory image starts as 32768 zero bytes.
    EXPECT_EQ(ReadBytes(ArchiveFiles::ImagePath(home.Baza(), "1049")), QByteArray(32768, '\0'));
}

// An empty key list still builds: no children and no timer elements, yet both schedule timers
// start.
TEST(BuildTree, AnEmptyRegisterGivesTheRootAloneAndStillStartsTheSchedule)
{
    PollerHome home;
    home.WriteSettings({});
    TNetPoller& poller = home.Start();
    EXPECT_EQ(poller.Root()->childCount(), 0);
    EXPECT_TRUE(poller.DeviceTimers().empty());
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::SetTask).isActive());
    EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());
}

// One entry the poller cannot work with is refused alone: shown with its
// reason, said once, never polled; the meters around it are built as usual.
TEST(BuildTree, AnEntryWithABadValueIsRefusedAloneAndSaidOnce)
{
    struct Case {
        const char* name;
        QStringList section;  // of meter "2002"; "1001" before it and "3003" after it are fine
        const char* key;
        const char* reported;
    };
    // Each case breaks one thing about meter 2002: a NetAddress or ConnectType that does not
    // parse, a key that is not a number (reported under Devises), or a Serial that leaves the
    // archive folder or holds a separator or a pattern character.
    const std::vector<Case> cases = {
        {"net address", MeterSection("2002", "COM1", 5, 1).replaceInStrings("NetAddress=5", "NetAddress=five"), "2002",
         "NetAddress"},
        {"connect type", {"[2002]", "DeviseTipe=1", "Serial=2002", "ConnectType=modem"}, "2002", "ConnectType"},
        {"key", {"[20x2]", "DeviseTipe=1", "Serial=2002"}, "20x2", "Devises"},
        {"serial out of the folder", {"[2002]", "DeviseTipe=1", "Serial=../2002"}, "2002", "../2002"},
        {"serial with a separator", {"[2002]", "DeviseTipe=1", "Serial=a/b"}, "2002", "a/b"},
        {"serial with a pattern character", {"[10?9]", "DeviseTipe=1", "Serial=10?9"}, "10?9", "10?9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollerHome home;
        // The bad entry sits between two good ones, so it is child 1 and DeviceTimers index 1.
        home.WriteSettings({"1001", c.key, "3003"});
        home.WriteRegister(MeterSection("1001", "COM1", 1, 1, {"Auto=1"}) + c.section +
                           MeterSection("3003", "COM1", 3, 1, {"Auto=1"}));
        TNetPoller& poller = home.Start();
        ASSERT_EQ(home.frontEnd.messages.size(), 1u) << "said once over both builds";
        EXPECT_TRUE(home.frontEnd.messages[0].first.contains(c.reported)) << home.frontEnd.messages[0].first.toStdString();
        EXPECT_EQ(home.frontEnd.messages[0].second, "Ошибка");
        ASSERT_EQ(poller.Root()->childCount(), 3);
        QTreeWidgetItem* refused = poller.Root()->child(1);
        // The refused node has image 1, no record and text beginning with its key; Refusal(1)
        // keeps the reason, and its scheduling is off.
        EXPECT_EQ(NodeImage(refused), 1);
        EXPECT_EQ(RecordOf(refused), nullptr);
        EXPECT_TRUE(refused->text(0).startsWith(QStringLiteral("№%1: запись отклонена: ").arg(c.key)))
            << refused->text(0).toStdString();
        EXPECT_TRUE(poller.Refusal(1).contains(c.reported));
        EXPECT_FALSE(poller.DeviceTimers()[1].Auto);
        EXPECT_TRUE(poller.Refusal(2).isEmpty());
        for (int i : {0, 2}) {
            EXPECT_NE(RecordOf(poller.Root()->child(i)), nullptr) << i;
            EXPECT_TRUE(poller.DeviceTimers()[size_t(i)].Auto) << i;
        }
        // The meter after the refused one still gets its tables, so the build continues past a
        // refusal.
        EXPECT_TRUE(QFileInfo::exists(ArchiveFiles::TablePath(home.Baza(), "3003", "C.dbf")));
        EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::SetTask).isActive());
        EXPECT_TRUE(poller.Timer(TNetPoller::PollTimer::WorkTask).isActive());
    }
}

// A settings file or register of anything but profile text is not read as an
// empty one: the build stops and says which file is damaged.
TEST(BuildTree, ADamagedSettingsFileOrRegisterIsNamed)
{
    // Filled with a fixed arithmetic sequence, so the file is the same on every run and cannot
    // pass as profile text.
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 256);
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"binary register", "VgDevices.ini", garbage, "двоичные данные"},
        {"binary settings", "VgNetk57.ini", garbage, "двоичные данные"},
        {"register without sections", "VgDevices.ini", "DeviseTipe=1\r\nSerial=1049\r\n", "ни одного раздела"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollerHome home;
        home.WriteSettings({"1049"});
        home.WriteRegister(MeterSection("1049", "COM1", 7));
        QFile f(home.File(c.file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // Start is not used here: the settings and the poller are made by hand so that the false
        // result of a single BuildTree call can be checked.
        home.settings = std::make_unique<PollerSettings>(home.Path());
        home.poller = std::make_unique<TNetPoller>(*home.settings, home.frontEnd, home.frontEnd, home.modem);
        home.settings->Open();
        EXPECT_FALSE(home.poller->BuildTree());
        ASSERT_EQ(home.frontEnd.messages.size(), 1u);
        const QString message = home.frontEnd.messages[0].first;
        EXPECT_TRUE(message.startsWith(QStringLiteral("Файл %1 повреждён: ").arg(home.File(c.file)))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        EXPECT_EQ(home.poller->Root()->childCount(), 0);
        // Unlike an empty register, a damaged file leaves the tree empty and the schedule timer
        // stopped.
        EXPECT_FALSE(home.poller->Timer(TNetPoller::PollTimer::SetTask).isActive());
    }
}

TEST(BuildTree, AMissingArchiveFolderStopsTheBuildAtTheFirstMeterWithAPlugin)
{
    PollerHome home;
    home.WriteSettings({"555", "1001"});
    home.WriteRegister(QStringList{"[555]", "DeviseTipe=3"} + MeterSection("1001", "COM1", 1));
    QDir(home.Baza()).removeRecursively();
    TNetPoller& poller = home.Start();
    // The list may hold more than one message; only the last is examined.
    ASSERT_FALSE(home.frontEnd.messages.empty());
    // In Russian, naming the folder and what to do; the engine's text goes to the log.
    const QString message = home.frontEnd.messages.back().first;
    EXPECT_TRUE(message.startsWith("Папка архивов " + home.Baza() + " не найдена.")) << message.toStdString();
    EXPECT_TRUE(message.contains("PathBaza")) << message.toStdString();
    // Both nodes exist, but 555 shows image 1 and 1001 has no record once the build has stopped.
    ASSERT_EQ(poller.Root()->childCount(), 2);
    EXPECT_EQ(NodeImage(poller.Root()->child(0)), 1);
    EXPECT_EQ(RecordOf(poller.Root()->child(1)), nullptr);
}

TEST(BuildTree, ATypeThatIsNotANumberNamesNoPluginFile)
{
    PollerHome home;
    home.WriteSettings({"1001"});
    // A DeviseTipe shaped like a library path is not a number, so no plug-in file is named from
    // it.
    home.WriteRegister({"[1001]", "DeviseTipe=../Lib/VgDevice_1", "Serial=1001"});
    TNetPoller& poller = home.Start();
    // No message here: a type that is not a number gives a plain node with image 1, not a refusal.
    EXPECT_TRUE(home.frontEnd.messages.empty());
    EXPECT_EQ(NodeImage(poller.Root()->child(0)), 1);
    EXPECT_EQ(poller.Root()->child(0)->text(0), "№1001");
}

TEST(BuildTree, ARebuildKeepsExistingTablesAndClearsTheMemoryImage)
{
    PollerHome home;
    home.WriteSettings({"1049"});
    home.WriteRegister(MeterSection("1049", "COM1", 7));
    TNetPoller& poller = home.Start();
    const QString table = ArchiveFiles::TablePath(home.Baza(), "1049", "D.dbf");
    const QString image = ArchiveFiles::ImagePath(home.Baza(), "1049");
    // The daily table's bytes before the rebuild, to show that BuildTree leaves existing tables
    // untouched.
    const QByteArray before = ReadBytes(table);
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Two bytes written at the start of the image must be zeroed again by the rebuild.
    f.write("\x01\x02", 2);
    f.close();
    ASSERT_TRUE(poller.BuildTree());
    EXPECT_EQ(ReadBytes(table), before);
    EXPECT_EQ(ReadBytes(image), QByteArray(32768, '\0'));
}
