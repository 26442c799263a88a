// The context menu's rules, deleting a meter, the settings the "Настройка"
// dialog writes, and adding a meter that a scan found.
#include "ArchiveFiles.h"
#include "NetRegister.h"
#include "PollerHome.h"

#include <gtest/gtest.h>

namespace {

// Key names of a section in file order.
QStringList Keys(const QString& file, const QString& section) { return TIniFile(file).ReadSection(section); }

}  // namespace

TEST(RegisterChanges, TheMenuOffersWhatTheNodeAllows)
{
    PollerHome home;
    // Five "Devises" keys. Sections 1 to 3 are full scan sections: automatic, manual, and manual
    // behind a modem. Section 4 has only DeviseTipe=6, and section 5 has no Auto key.
    home.WriteSettings({"1", "2", "3", "4", "5"});
    home.WriteRegister(MeterSection("1", "COM1", 1, 1, {"Auto=1"}) + MeterSection("2", "COM1", 2, 1, {"Auto=0"}) +
                       MeterSection("3", "COM1", 3, 2, {"Auto=0"}) + QStringList{"[4]", "DeviseTipe=6"} +
                       QStringList{"[5]", "DeviseTipe=1", "Serial=5"});
    TNetPoller& poller = home.Start();
    struct Case {
        QTreeWidgetItem* node;
        bool remove, setup, update, popup;
    };
    QTreeWidgetItem* root = poller.Root();
    // The root allows nothing. Each other case matches the same index among the root's children,
    // in register order.
    const std::vector<Case> cases = {
        {root, false, false, false, false},
        {root->child(0), false, true, false, true},  // polled automatically: no delete, no manual update
        {root->child(1), true, true, true, true},
        {root->child(2), true, true, true, true},
        {root->child(3), true, false, false, true},  // no plug-in
        {root->child(4), true, true, false, true},   // no "Auto" key reads as on for the menu
    };
    // Streaming the index names the failing case in the test output.
    for (size_t i = 0; i < cases.size(); ++i) {
        const MenuItems m = poller.MenuFor(cases[i].node);
        EXPECT_EQ(m.Delete, cases[i].remove) << i;
        EXPECT_EQ(m.Setup, cases[i].setup) << i;
        EXPECT_EQ(m.Update, cases[i].update) << i;
        EXPECT_EQ(m.Popup, cases[i].popup) << i;
    }
}

TEST(RegisterChanges, DeleteRemovesTheKeyAndTheSectionAndLeavesTheArchive)
{
    PollerHome home;
    home.WriteSettings({"1049", "88", "2002"});
    // 88 has only a DeviseTipe key, and 2002 is left untouched as the survivor.
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=0"}) + QStringList{"[88]", "DeviseTipe=5"} +
                       MeterSection("2002", "COM1", 8));
    TNetPoller& poller = home.Start();
    poller.DeleteMeter(poller.Root()->child(0));
    // child(1) still names 88 after the first delete, as the remaining sections confirm: the
    // delete does not reorder the tree's children.
    poller.DeleteMeter(poller.Root()->child(1));  // no record: the key only
    EXPECT_EQ(home.settings->Devises(), QStringList{"2002"});
    EXPECT_EQ(TIniFile(home.File("VgDevices.ini")).ReadSections(), (QStringList{"88", "2002"}));
    // The test expects 1049's C.dbf table to remain after the delete.
    EXPECT_TRUE(QFileInfo::exists(ArchiveFiles::TablePath(home.Baza(), "1049", "C.dbf")));
    ASSERT_TRUE(poller.BuildTree());
    EXPECT_EQ(poller.Root()->childCount(), 1);
}

TEST(RegisterChanges, TheSettingsDialogWritesItsKeysInOrderAndTheScheduleFollows)
{
    PollerHome home;
    home.WriteSettings({"1049"});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=0"}));
    TNetPoller& poller = home.Start();
    QTreeWidgetItem* node = poller.Root()->child(0);
    EXPECT_EQ(NodeImage(node), 4);

    // The section has no dialog keys yet, so these values are the defaults ReadSetup fills in.
    SetupValues read = poller.ReadSetup(node);
    EXPECT_FALSE(read.Auto);
    EXPECT_TRUE(read.StepHour);
    EXPECT_FALSE(read.StepDay);  // the dialog's own default
    EXPECT_TRUE(read.AutoClose);
    EXPECT_EQ(read.Hour, "1");
    EXPECT_EQ(read.DayHour, "8");

    SetupValues v;
    v.Auto = true;
    v.StepHour = true;
    v.StepDay = false;
    v.AutoClose = false;
    v.Hour = "3";
    v.DayHour = "6";
    v.HourLog = true;
    // The count is taken before the write so that the check below needs at least one new tree
    // change.
    const int changes = home.frontEnd.treeChanges;
    poller.WriteSetup(node, v);
    // The dialog's keys are appended after the scan keys, in the dialog's own order.
    EXPECT_EQ(Keys(home.File("VgDevices.ini"), "1049"),
              (QStringList{"DeviseTipe", "Serial", "NetAddress", "PC Port", "ConnectType", "Windows Class",
                           "Windows Name", "Auto", "StepHour", "StepDay", "AutoClose", "Hour", "DayHour", "HourLog"}));
    const SDeviceTimer& t = poller.DeviceTimers()[0];
    EXPECT_TRUE(t.Auto);
    EXPECT_FALSE(t.AutoClose);
    // Hour "3" gives 3 × 720 = 2160, and the countdown starts at that same value.
    EXPECT_EQ(t.Interval, 3 * 720);
    EXPECT_EQ(t.Countdown, 3u * 720u);
    EXPECT_TRUE(t.HourLog);
    EXPECT_EQ(RecordOf(node)->Info().HourLog, 1);
    EXPECT_EQ(NodeImage(node), 2);
    EXPECT_GT(home.frontEnd.treeChanges, changes);

    // Switching automatic polling off clears a pending request and greys the icon.
    poller.RequestPoll(0);
    v.Auto = false;
    poller.WriteSetup(node, v);
    EXPECT_FALSE(poller.DeviceTimers()[0].Request);
    EXPECT_FALSE(poller.DeviceTimers()[0].Auto);
    EXPECT_EQ(NodeImage(node), 4);
}

TEST(RegisterChanges, AddingAMeterWritesTheScanKeysInOrderAndUpdatesInPlace)
{
    PollerHome home;
    home.WriteSettings({"1049"});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1"}));
    TNetPoller& poller = home.Start();
    // ConnectType 2 with a number makes the scan write TelephoneNumbe between ConnectType and
    // Windows Class.
    FoundMeter remote{"2002", 1, "Тепловодосчетчик K57", 12, "COM3", 2, "5551234"};
    ASSERT_TRUE(poller.AddMeter(remote));
    EXPECT_EQ(Keys(home.File("VgDevices.ini"), "2002"),
              (QStringList{"DeviseTipe", "Serial", "NetAddress", "PC Port", "ConnectType", "TelephoneNumbe",
                           "Windows Class", "Windows Name", "Auto"}));
    FoundMeter again{"1049", 1, "Тепловодосчетчик K57", 9, "COM2", 1, ""};
    // Re-adding 1049 updates its section in place: NetAddress becomes 9 and Auto becomes 0, while
    // "Devises" keeps one key per serial in the same order.
    ASSERT_TRUE(poller.AddMeter(again));
    EXPECT_EQ(home.settings->Devises(), (QStringList{"1049", "2002"}));
    const TIniFile reg(home.File("VgDevices.ini"));
    EXPECT_EQ(reg.ReadString("1049", "NetAddress", ""), "9");
    EXPECT_EQ(reg.ReadString("1049", "Auto", ""), "0");
    EXPECT_EQ(TIniFile(home.File("VgNetk57.ini")).ReadString("Devises", "2002", ""), "Тепловодосчетчик K57");

    FoundMeter unknownType{"3003", 7, "Не известный тип №7", 3, "COM1", 1, ""};
    // No library for type 7: AddMeter fails, shows one error message, and writes no section.
    EXPECT_FALSE(poller.AddMeter(unknownType));
    ASSERT_EQ(home.frontEnd.messages.size(), 1u);
    EXPECT_EQ(home.frontEnd.messages[0], (std::pair<QString, QString>{"Не найдена библиотека!", "Ошибка"}));
    EXPECT_FALSE(reg.SectionExists("3003"));
}
