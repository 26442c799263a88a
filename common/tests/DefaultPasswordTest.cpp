/*
 * DefaultPassword gives the factory value without settings, then the DefaultPassword key from
 * VgNetk57.ini.
 */
#include "DefaultPassword.h"
#include "TIniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DefaultPassword, SettingOrTheFactoryValue)
{
    QTemporaryDir dir;
    EXPECT_EQ(DefaultPassword(dir.path()), 40617395u);
    TIniFile(dir.filePath("VgNetk57.ini")).WriteString("Adjustments Main", "DefaultPassword", "12345678");
    EXPECT_EQ(DefaultPassword(dir.path()), 12345678u);
}
