// Qt's own texts and printed dates in Russian, whatever the system's locale.
#include "QtRussian.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

// Qt's own dialog texts and Russian date formats must come out in Russian; the last check shows
// this leaves the system's decimal point unchanged.
TEST(QtRussian, QtsOwnTextsAndDatesAreRussian)
{
    // Every later check depends on the catalogue, so a failed load stops the test here instead of
    // reporting each text on its own.
    ASSERT_TRUE(LoadQtRussian()) << "Debian's qt6-translations-l10n is installed by scripts/install-deps.sh";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    EXPECT_EQ(RussianLocale().toString(QDate(2010, 11, 1), QStringLiteral("d MMMM yyyy")), QStringLiteral("1 ноября 2010"));
    // The Russian short format is day.month.year then hours:minutes, with seconds dropped: 9:47:45
    // prints as "09:47".
    EXPECT_EQ(RussianLocale().toString(QDateTime(QDate(2026, 12, 13), QTime(9, 47, 45)), QLocale::ShortFormat),
              QStringLiteral("13.12.2026 09:47"));
    EXPECT_EQ(QLocale().decimalPoint(), QLocale::system().decimalPoint()) << "numbers keep the system's separator";
}
