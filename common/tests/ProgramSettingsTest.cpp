// The program folder's settings as all three programs read them.
#include "ProgramSettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ProgramSettings, FoldersDefaultToDriveCAndTheRegisterListKeepsFileOrder)
{
    QTemporaryDir dir;
    ProgramSettings files(dir.path());
    // A missing settings file reads as empty, so the archive folder falls back to "C:" and the
    // device list is empty.
    EXPECT_FALSE(files.Exists());
    EXPECT_EQ(files.ArchiveFolder(), "C:");
    EXPECT_TRUE(files.Devises().isEmpty());

    files.Settings().WriteString("Adjustments Main", "PathLib", "/opt/vg/Lib");
    files.Settings().WriteString("Devises", "2002", "K57");
    files.Settings().WriteString("Devises", "1049", "K57");
    EXPECT_TRUE(files.Exists());
    EXPECT_EQ(files.LibraryFolder(), "/opt/vg/Lib");
    EXPECT_EQ(files.ArchiveFolder(), "C:");
    EXPECT_EQ(files.HtmlFolder(), "C:");
    // The list follows file order: 2002 was written first and stays first, although 1049 sorts
    // before it.
    EXPECT_EQ(files.Devises(), (QStringList{"2002", "1049"}));

    files.WriteFolders("/l", "/b", "/h");
    const ProgramSettings again(dir.path());
    // A fresh object reads from disk. PathBaza and PathHTML follow the PathLib key that was
    // already there.
    EXPECT_EQ(again.Settings().ReadSection("Adjustments Main"), (QStringList{"PathLib", "PathBaza", "PathHTML"}));
    EXPECT_EQ(again.ArchiveFolder(), "/b");
}

TEST(ProgramSettings, AFolderInThePlaceOfTheSettingsFileIsNoSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("VgNetk57.ini"));
    EXPECT_FALSE(ProgramSettings(dir.path()).Exists());
}
