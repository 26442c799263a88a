// Start and stop of the poller: the settings file at the first start, the
// folders, the values re-read at every showing and written back at close.
#include "PollerHome.h"

#include <gtest/gtest.h>

namespace {

// Sections and keys of a profile file, in file order: "[S]" then its keys.
QStringList Layout(const QString& path)
{
    // Each line is decoded as CP1251 and trimmed. Section headers are kept whole; a key line is
    // cut to the text before its first '='; lines with neither, such as blank ones, are skipped.
    QStringList layout;
    for (const QByteArray& line : ReadBytes(path).split('\n')) {
        const QString text = Cp1251::Decode(line).trimmed();
        if (text.startsWith('['))
            layout << text;
        else if (text.contains('='))
            layout << text.left(text.indexOf('='));
    }
    return layout;
}

}  // namespace

TEST(PollerStart, FirstStartWritesExactlyTheListedKeys)
{
    PollerHome home;
    TNetPoller& poller = home.Start();
    const QString file = home.File("VgNetk57.ini");
    // Exact list and order of sections and keys written on a first start, with no extra ones.
    EXPECT_EQ(Layout(file), (QStringList{"[Date of creation]", "Date", "Time", "[Adjustments Main]", "PathLib",
                                         "PathBaza", "PathHTML", "NetMasterAddress",
                                         "[Adjustments RemovedConnection]", "ModemString"}));
    // The file is written with CRLF line endings.
    EXPECT_TRUE(ReadBytes(file).contains("\r\n"));
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Adjustments Main", "PathBaza", ""), home.Path() + "/Baza");
    EXPECT_EQ(ini.ReadString("Adjustments Main", "PathLib", ""), home.Path() + "/Lib");
    EXPECT_EQ(ini.ReadString("Adjustments Main", "PathHTML", ""), home.Path() + "/Html");
    EXPECT_EQ(ini.ReadString("Adjustments Main", "NetMasterAddress", ""), "240");
    EXPECT_EQ(ini.ReadString("Adjustments RemovedConnection", "ModemString", ""), "ATD");
    // "Delay" is never written and reads as 150.
    EXPECT_EQ(poller.Link().GetDelay(), 150);
    // No meters are registered and no VgDevices.ini is created.
    EXPECT_EQ(poller.Root()->childCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(home.File("VgDevices.ini")));
}

TEST(PollerStart, MissingFolderKeysReadAsDriveC)
{
    PollerHome home;
    WriteLegacyFile(home.File("VgNetk57.ini"), {"[Adjustments Main]", "PathLib=/opt/lib"});
    home.Start();
    // PathLib keeps the value given in the file; the missing PathBaza and PathHTML read as "C:".
    EXPECT_EQ(home.settings->PathLib, "/opt/lib");
    EXPECT_EQ(home.settings->PathBaza, "C:");
    EXPECT_EQ(home.settings->PathHTML, "C:");
    // An existing file is not completed with first-start keys.
    EXPECT_FALSE(TIniFile(home.File("VgNetk57.ini")).SectionExists("Date of creation"));
}

TEST(PollerStart, AnEditedMasterAddressCountsAtTheNextShowingAndTheRunningValueGoesBackAtClose)
{
    PollerHome home;
    home.WriteSettings({}, {"[Adjustments RemovedConnection]", "Delay=0x20"});
    TNetPoller& poller = home.Start();
    // Delay is read as a hexadecimal number, so 0x20 gives 32.
    EXPECT_EQ(poller.Link().GetDelay(), 32);
    TIniFile ini(home.File("VgNetk57.ini"));
    ini.WriteString("Adjustments Main", "NetMasterAddress", "17");
    // Without ApplySettings between the edit and the write-back, the running value 240 is written
    // over 17.
    poller.WriteBack();  // no showing in between: the edit is overwritten
    EXPECT_EQ(ini.ReadString("Adjustments Main", "NetMasterAddress", ""), "240");

    ini.WriteString("Adjustments Main", "NetMasterAddress", "17");
    // ApplySettings takes up the edited 17; the write-back then keeps it and also saves the
    // changed PathBaza.
    ASSERT_TRUE(poller.ApplySettings());
    home.settings->PathBaza = "/elsewhere";
    poller.WriteBack();
    EXPECT_EQ(ini.ReadString("Adjustments Main", "NetMasterAddress", ""), "17");
    EXPECT_EQ(ini.ReadString("Adjustments Main", "PathBaza", ""), "/elsewhere");
}

TEST(PollerStart, ANonNumericDelayIsReportedAndTheTreeIsNotRebuilt)
{
    PollerHome home;
    home.WriteSettings({}, {"[Adjustments RemovedConnection]", "Delay=fast"});
    TNetPoller& poller = home.Start();
    // Exactly one message whose text quotes the bad line and whose caption is "Ошибка".
    ASSERT_EQ(home.frontEnd.messages.size(), 1u);
    EXPECT_TRUE(home.frontEnd.messages[0].first.contains("Delay=fast"));
    EXPECT_EQ(home.frontEnd.messages[0].second, "Ошибка");
    // With the delay refused, no tree root is built and the set-task timer is not started.
    EXPECT_EQ(poller.Root(), nullptr);
    EXPECT_FALSE(poller.Timer(TNetPoller::PollTimer::SetTask).isActive());
}
