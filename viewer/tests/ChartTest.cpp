// The chart panel over small daily and hourly tables: values, labels, order,
// and the check boxes across refills and meter kinds.
#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "SDeviceSettings.h"
#include "TChartPanel.h"
#include "PdfWords.h"
#include "ViewerHome.h"

#include <QChartView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>
#include <QComboBox>
#include <QFile>
#include <QLineSeries>
#include <QPrinter>
#include <QSignalSpy>
#include <QToolTip>
#include <QValueAxis>
#include <gtest/gtest.h>

namespace {

uint32_t At(int day, int month, int year, int hour)
{
    return *Oldk57::EncodeTime({0, 0, uint8_t(hour), uint8_t(day), uint8_t(month), uint16_t(year)});
}

class Chart : public testing::Test {
protected:
    // SetUp writes one meter's daily and hourly tables and opens both models. The daily rows are
    // deliberately out of time order so the fill test can check sorting. The last row has time 0,
    // which does not decode to a date: it is still plotted, at x 0, and labelled "Ошибка". Its
    // values 1, 2, 3 and 4 end up as the first y of each series.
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

    // Collects the y values in the series' own point order, so comparisons see the order the panel
    // plotted them in.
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
    // Declared after daily and hourly, so both models are constructed before the panel receives
    // their addresses and are destroyed after it.
    TChartPanel panel{&daily, &hourly};
};

// Before any fill, the four series and their check boxes share names, each series has a fixed
// colour, every box starts checked and the archive box shows the daily archive.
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

// FillFrom(Daily) plots the rows sorted by encoded time: 0, then 1, 2 and 3 December. Each series'
// y values follow that order, whatever order the rows were appended in. One TableFilled signal is
// emitted per fill.
TEST_F(Chart, DailyFillInTimeOrderWithDateLabels)
{
    QSignalSpy filled(&panel, &TChartPanel::TableFilled);
    panel.FillFrom(ArchiveKind::Daily);
    const QList<double> xs = {0, double(At(1, 12, 2010, 0)), double(At(2, 12, 2010, 0)), double(At(3, 12, 2010, 0))};
    ASSERT_EQ(panel.Series(0)->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.Series(0)->at(i).x(), xs[i]);
    // The first y is 1, from the undecodable row, which sorts first because its x is 0.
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
    // Picking index 1 and emitting activated(1) is what makes the panel refill from the hourly
    // table; the next line checks that it did.
    panel.ComboBox1()->setCurrentIndex(1);
    emit panel.ComboBox1()->activated(1);
    EXPECT_EQ(panel.FilledFrom(), ArchiveKind::Hourly);
    // Hourly labels carry the time after the date, separated by a space.
    EXPECT_EQ(panel.Labels(), (QStringList{QStringLiteral("02.12.2010 18:00:00"), QStringLiteral("02.12.2010 19:00:00")}));
    EXPECT_EQ(Ys(panel.Series(3)), (QList<double>{0.1, 0.2}));
}

// Check box state survives a refill. A hidden series is still filled with the new table's points,
// so checking it again shows current data at once.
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
    // Flow is unchecked by hand first, so the next checks separate what type 3 changes from what
    // the user already set.
    panel.CheckBox(2)->setChecked(false);
    // Device type 3 leaves only T1 checked. T2 and energy are unchecked by the type, and flow
    // stays off from the previous line.
    panel.ApplyDeviceType(3);
    const bool water[] = {true, false, false, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(panel.CheckBox(i)->isChecked(), water[i]) << i;
        EXPECT_EQ(panel.Series(i)->isVisible(), water[i]) << i;
    }
    panel.FillFrom(ArchiveKind::Daily);
    // T2 was hidden during the fill but still received its values, so checking it shows the daily
    // T2 column.
    panel.CheckBox(1)->setChecked(true);  // checking T2 shows the stored T2 values
    EXPECT_TRUE(panel.Series(1)->isVisible());
    EXPECT_EQ(Ys(panel.Series(1)), (QList<double>{2, 45.25, 45.5, 46}));
    // Type 4 turns energy back on but does not recheck flow, which stays as it was before.
    panel.ApplyDeviceType(4);
    const bool heat[] = {true, true, false, true};  // CheckBox3 keeps its state
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.Series(i)->isVisible(), heat[i]) << i;
}

// Temperatures on the left; flow and energy each on a right-hand axis of
// its own, titled with the meter's units; every axis padded around its data.
TEST_F(Chart, AxesPerQuantityPaddedAroundTheData)
{
    SDeviceSettings s;
    // A type 6 settings record gives the daily columns the unit titles that the flow and energy
    // axes must carry.
    s.Type = 6;
    daily.SetColumns(ColumnsOf(ArchiveKind::Daily, &s));
    panel.FillFrom(ArchiveKind::Daily);
    EXPECT_EQ(panel.AxisOf(0), panel.AxisOf(1));
    EXPECT_EQ(panel.AxisOf(0)->alignment(), Qt::AlignLeft);
    EXPECT_NE(panel.AxisOf(2), panel.AxisOf(3));
    for (int i : {2, 3}) {
        EXPECT_EQ(panel.AxisOf(i)->alignment(), Qt::AlignRight) << i;
        EXPECT_NE(panel.AxisOf(i), panel.AxisOf(0)) << i;
    }
    EXPECT_TRUE(panel.AxisOf(0)->titleText().contains(QStringLiteral("°C")));
    EXPECT_EQ(panel.AxisOf(2)->titleText(), QStringLiteral("Объем (м3)"));
    EXPECT_EQ(panel.AxisOf(3)->titleText(), QStringLiteral("Теп.энер(ГКал)"));
    // Strict bounds on every axis, including the zero-time row's small values, show the range is
    // widened beyond the data rather than fitted to it.
    for (int i = 0; i < 4; ++i) {
        const QList<double> ys = Ys(panel.Series(i));
        const auto [low, high] = std::minmax_element(ys.begin(), ys.end());
        EXPECT_LT(panel.AxisOf(i)->min(), *low) << i;
        EXPECT_GT(panel.AxisOf(i)->max(), *high) << i;
    }
    // A hidden quantity takes its axis along.
    panel.CheckBox(3)->setChecked(false);
    EXPECT_FALSE(panel.AxisOf(3)->isVisible());
    EXPECT_TRUE(panel.AxisOf(2)->isVisible());

    // A constant series (a water meter's T1 at 10.0) stays off the frame.
    ViewerHome water;
    water.CreateTables(serial);
    water.AppendArchive(serial, "D.dbf", {{At(1, 12, 2010, 20), 10, 0, 1, 0}, {At(2, 12, 2010, 20), 10, 0, 1, 0}});
    ArchiveTableModel waterDaily{ArchiveKind::Daily};
    waterDaily.Open(water.Table(serial, "D.dbf"));
    TChartPanel waterPanel{&waterDaily, &hourly};
    waterPanel.ApplyDeviceType(3);
    waterPanel.FillFrom(ArchiveKind::Daily);
    for (int i : {0, 2}) {
        // All points are equal, so the first stands for every one.
        const double y = Ys(waterPanel.Series(i)).front();
        EXPECT_LT(waterPanel.AxisOf(i)->min(), y) << i;
        EXPECT_GT(waterPanel.AxisOf(i)->max(), y) << i;
    }
}

// Each series name reads on its background: the text, as drawn, stands out
// from the background around it by a contrast ratio of at least 4.5.
TEST_F(Chart, SeriesNamesReadOnTheirBackground)
{
    // Relative luminance of an sRGB colour as in the WCAG contrast formula: each channel is
    // linearised, then weighted 0.2126, 0.7152 and 0.0722.
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    // Showing and processing events lays the panel out, so each box is grabbed at its real size
    // and style.
    panel.resize(600, 400);
    panel.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 4; ++i) {
        QCheckBox* box = panel.CheckBox(i);
        const QImage image = box->grab().toImage();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect label = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        // The background is sampled one pixel in from the label rectangle's top-right corner,
        // where text is assumed not to reach.
        const double background = luminance(image.pixel(label.right() - 1, label.top() + 1));
        // 1 is the ratio of a colour against itself, so a label with no visible text fails.
        double best = 1;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x) {
                const double l = luminance(image.pixel(x, y));
                // The highest ratio any pixel reaches is kept. One fully drawn text pixel is
                // enough. For example, black on white gives (1 + 0.05) / (0 + 0.05) = 21.
                best = std::max(best, (std::max(l, background) + 0.05) / (std::min(l, background) + 0.05));
            }
        EXPECT_GE(best, 4.5) << qPrintable(box->text());
    }
}

// Hourly labels keep their hour (date over time); the box names the archive drawn.
TEST_F(Chart, HourlyAxisLabelsAndTheBoxNameWhatIsShown)
{
    panel.ComboBox1()->setCurrentIndex(1);
    emit panel.ComboBox1()->activated(1);
    // Axis labels break date and time with <br>, while Labels() joins them with a space.
    EXPECT_EQ(panel.AxisLabels(), (QStringList{QStringLiteral("02.12.2010<br>18:00:00"), QStringLiteral("02.12.2010<br>19:00:00")}));
    // A direct FillFrom also resets the box to name the archive now drawn, not the one last picked
    // in it.
    panel.FillFrom(ArchiveKind::Daily);  // another meter opened
    EXPECT_EQ(panel.ComboBox1()->currentText(), QStringLiteral("Суточный архив"));
    // Index 1, because index 0 belongs to the undecodable row.
    EXPECT_EQ(panel.AxisLabels().value(1), QStringLiteral("01.12.2010"));
    panel.FillFrom(ArchiveKind::Hourly);
    EXPECT_EQ(panel.ComboBox1()->currentText(), QStringLiteral("Почасовой архив"));
}

// A tip names the series, its value with the digits the meter measured, and the row.
TEST_F(Chart, TipShowsTheValueAsTheGridDoes)
{
    ViewerHome wide;
    wide.CreateTables(serial);
    // The flow value is 38147 × 0.00032768 = 12.50000896. The tip only reads 12.5000 if it is
    // rounded to the column's four decimals.
    wide.AppendArchive(serial, "D.dbf", {{At(1, 12, 2010, 20), 70, 45, 38147 * 0.00032768, 0.3}});
    ArchiveTableModel wideDaily{ArchiveKind::Daily};
    SDeviceSettings s;
    s.Version = 1.75;
    wideDaily.SetColumns(ColumnsOf(ArchiveKind::Daily, &s));
    wideDaily.Open(wide.Table(serial, "D.dbf"));
    // This local panel shadows the fixture's one and reads from the wide table, with the fixture's
    // hourly model as its second source.
    TChartPanel panel{&wideDaily, &hourly};
    panel.show();
    panel.FillFrom(ArchiveKind::Daily);
    const QPointF point = panel.Series(2)->at(0);
    // Emitting hovered with true raises the tip without moving the mouse.
    emit panel.Series(2)->hovered(point, true);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Расход: 12.5000\n01.12.2010"));  // the column's four decimals, as in the grid
}

// One landscape page: the title line names meter, archive and period; the
// chart fills the printable area; no two words overlap.
TEST_F(Chart, PrintsOneLandscapePageWithATitle)
{
    ViewerHome ten;
    ten.CreateTables(serial);
    std::vector<ArchiveRow> rows;
    // Ten days, 1 to 10 December, with each quantity changing per row, so the title's period runs
    // from the first to the last date.
    for (int i = 0; i < 10; ++i)
        rows.push_back({At(1 + i, 12, 2010, 20), 70.0 + i, 45.0 - i, 12.5 + i, 0.3 + i / 100.0});
    ten.AppendArchive(serial, "D.dbf", rows);
    ArchiveTableModel tenDaily{ArchiveKind::Daily};
    tenDaily.Open(ten.Table(serial, "D.dbf"));
    TChartPanel panel{&tenDaily, &hourly};
    panel.resize(800, 500);
    panel.show();
    QCoreApplication::processEvents();
    // The serial appears in the title as the meter number.
    panel.SetSerial(serial);
    panel.FillFrom(ArchiveKind::Daily);
    EXPECT_EQ(panel.PrintTitle(), QStringLiteral("Тепловодосчетчик K57 №1049. Суточный архив с 01.12.2010 по 10.12.2010"));
    const QString pdf = home.File(QStringLiteral("chart.pdf"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Printing resizes the chart to the page, so the on-screen size is kept for comparison
    // afterwards.
    const QSizeF onScreen = panel.ChartView()->chart()->size();
    panel.Print(printer);
    // The window's chart is back at its own size.
    EXPECT_EQ(panel.ChartView()->chart()->size(), onScreen);
    const PdfWords words = ReadPdfWords(pdf);
    ASSERT_EQ(words.pages.size(), 1u);
    const auto [width, height] = words.pages.front();
    EXPECT_GT(width, height);
    EXPECT_TRUE(Overlaps(words).isEmpty()) << qPrintable(Overlaps(words).join(QStringLiteral(", ")));
    QStringList texts;
    double left = width, right = 0, bottom = 0;
    for (const PdfWord& w : words.words) {
        texts << w.text;
        // Every word lies at least 5 units inside the page on all four sides.
        EXPECT_GE(w.xMin, 5.0) << qPrintable(w.text);
        EXPECT_GE(w.yMin, 5.0) << qPrintable(w.text);
        EXPECT_LE(w.xMax, width - 5.0) << qPrintable(w.text);
        EXPECT_LE(w.yMax, height - 5.0) << qPrintable(w.text);
        left = std::min(left, w.xMin);
        right = std::max(right, w.xMax);
        bottom = std::max(bottom, w.yMax);
    }
    const QString all = texts.join(QLatin1Char(' '));
    EXPECT_TRUE(all.contains(QStringLiteral("№1049. Суточный архив с 01.12.2010 по 10.12.2010"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("05.12.2010")));
    // The axes' labels reach out to the printable area's edges.
    EXPECT_LT(left, width * 0.1);
    EXPECT_GT(right, width * 0.9);
    EXPECT_GT(bottom, height * 0.85);
}

}  // namespace
