// The chart panel over small daily and hourly tables: values, labels, order,
// and the check boxes across refills and meter kinds.
#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "SDeviceSettings.h"
#include "TChartPanel.h"
#include "ViewerHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineSeries>
#include <QPrinter>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

uint32_t At(int day, int month, int year, int hour)
{
    return *Oldk57::EncodeTime({0, 0, uint8_t(hour), uint8_t(day), uint8_t(month), uint16_t(year)});
}

class Chart : public testing::Test {
protected:
    void SetUp() override
    {
        home.CreateTables(serial);
        home.AppendArchive(serial, "D.dbf", {
                                                {At(1, 12, 2010, 0), 70.5, 45.25, 10, 0.5},
                                                {At(3, 12, 2010, 0), 72, 46, 11, 0.75},
                                                {At(2, 12, 2010, 0), 71, 45.5, 10.5, 0.625},  // out of order
                                                {0, 1, 2, 3, 4},  // does not decode: plotted at 0
                                            });
        home.AppendArchive(serial, "H.dbf", {
                                                {At(2, 12, 2010, 18), 60, 40, 1, 0.1},
                                                {At(2, 12, 2010, 19), 61, 41, 1.5, 0.2},
                                            });
        daily.Open(home.Table(serial, "D.dbf"));
        hourly.Open(home.Table(serial, "H.dbf"));
    }

    static QList<double> Ys(QLineSeries* s)
    {
        QList<double> ys;
        for (const QPointF& p : s->points())
            ys << p.y();
        return ys;
    }

    ViewerHome home;
    const QString serial = QStringLiteral("1049");
    ArchiveTableModel daily{ArchiveKind::Daily};
    ArchiveTableModel hourly{ArchiveKind::Hourly};
    TChartPanel panel{&daily, &hourly};
};

TEST_F(Chart, SeriesNamesAndColours)
{
    const char* names[] = {"T1", "T2", "Расход", "Энергия"};
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(128, 0, 128), QColor(0, 0, 255)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(panel.Series(i)->name(), QString::fromUtf8(names[i]));
        EXPECT_EQ(panel.Series(i)->color(), colours[i]);
        EXPECT_EQ(panel.CheckBox(i)->text(), QString::fromUtf8(names[i]));
        EXPECT_TRUE(panel.CheckBox(i)->isChecked());
    }
    EXPECT_EQ(panel.ComboBox1()->currentText(), QStringLiteral("Суточный архив"));
    EXPECT_EQ(panel.Series(0)->count(), 0);  // empty until a meter is opened
}

TEST_F(Chart, DailyFillInTimeOrderWithDateLabels)
{
    QSignalSpy filled(&panel, &TChartPanel::TableFilled);
    panel.FillFrom(ArchiveKind::Daily);
    const QList<double> xs = {0, double(At(1, 12, 2010, 0)), double(At(2, 12, 2010, 0)), double(At(3, 12, 2010, 0))};
    ASSERT_EQ(panel.Series(0)->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.Series(0)->at(i).x(), xs[i]);
    EXPECT_EQ(Ys(panel.Series(0)), (QList<double>{1, 70.5, 71, 72}));
    EXPECT_EQ(Ys(panel.Series(1)), (QList<double>{2, 45.25, 45.5, 46}));
    EXPECT_EQ(Ys(panel.Series(2)), (QList<double>{3, 10, 10.5, 11}));
    EXPECT_EQ(Ys(panel.Series(3)), (QList<double>{4, 0.5, 0.625, 0.75}));
    EXPECT_EQ(panel.Labels(), (QStringList{QStringLiteral("Ошибка"), QStringLiteral("01.12.2010"),
                                           QStringLiteral("02.12.2010"), QStringLiteral("03.12.2010")}));
    EXPECT_EQ(filled.size(), 1);
    EXPECT_EQ(panel.FilledFrom(), ArchiveKind::Daily);
}

TEST_F(Chart, HourlyLabelsHaveDateAndTime)
{
    panel.ComboBox1()->setCurrentIndex(1);
    emit panel.ComboBox1()->activated(1);
    EXPECT_EQ(panel.FilledFrom(), ArchiveKind::Hourly);
    EXPECT_EQ(panel.Labels(), (QStringList{QStringLiteral("02.12.2010 18:00:00"), QStringLiteral("02.12.2010 19:00:00")}));
    EXPECT_EQ(Ys(panel.Series(3)), (QList<double>{0.1, 0.2}));
}

TEST_F(Chart, HiddenSeriesStayHiddenAfterARefill)
{
    panel.FillFrom(ArchiveKind::Daily);
    panel.CheckBox(0)->setChecked(false);
    EXPECT_FALSE(panel.Series(0)->isVisible());
    panel.FillFrom(ArchiveKind::Hourly);
    EXPECT_FALSE(panel.CheckBox(0)->isChecked());
    EXPECT_FALSE(panel.Series(0)->isVisible());
    EXPECT_EQ(panel.Series(0)->count(), 2);  // filled all the same
    panel.CheckBox(0)->setChecked(true);
    EXPECT_TRUE(panel.Series(0)->isVisible());
}

TEST_F(Chart, WaterMeterUnchecksReturnTemperatureAndEnergy)
{
    panel.CheckBox(2)->setChecked(false);
    panel.ApplyDeviceType(3);
    const bool water[] = {true, false, false, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(panel.CheckBox(i)->isChecked(), water[i]) << i;
        EXPECT_EQ(panel.Series(i)->isVisible(), water[i]) << i;
    }
    panel.FillFrom(ArchiveKind::Daily);
    panel.CheckBox(1)->setChecked(true);  // checking T2 shows the stored T2 values
    EXPECT_TRUE(panel.Series(1)->isVisible());
    EXPECT_EQ(Ys(panel.Series(1)), (QList<double>{2, 45.25, 45.5, 46}));
    panel.ApplyDeviceType(4);
    const bool heat[] = {true, true, false, true};  // CheckBox3 keeps its state
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.Series(i)->isVisible(), heat[i]) << i;
}

TEST_F(Chart, PrintsToAPage)
{
    panel.resize(800, 500);
    panel.FillFrom(ArchiveKind::Daily);
    const QString pdf = home.File(QStringLiteral("chart.pdf"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    panel.Print(printer);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

}  // namespace
