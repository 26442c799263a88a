// Qt's own texts and the default locale in Russian, whatever the system's locale.
#include "QtRussian.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

TEST(QtRussian, QtsOwnTextsAndDatesAreRussian)
{
    ASSERT_TRUE(LoadQtRussian()) << "Debian's qt6-translations-l10n is installed by scripts/install-deps.sh";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    EXPECT_EQ(QLocale().toString(QDate(2010, 11, 1), QStringLiteral("d MMMM yyyy")), QStringLiteral("1 ноября 2010"));
}
