/*
 * Describes the seven printed layouts as fixed data, in millimetres. Text and Number make columns,
 * and Journal and Archive set the fields shared by the two journal layouts and by the archive
 * layouts. Each QuickRepN starts from ReportPage's defaults and overrides what differs. PageOf
 * builds every layout once and hands out references to them.
 */
#include "ReportPage.h"

#include <map>

namespace {

using S = ReportColumn::Summary;

// A text column: decimals -1 and no summary, so the painter prints the stored value and sums
// nothing; headers are read as UTF-8 for the Cyrillic, field names as Latin-1.
ReportColumn Text(double left, double width, const char* h1, const char* h2, const char* field)
{
    return {left, width, QString::fromUtf8(h1), QString::fromUtf8(h2), QString::fromLatin1(field), -1, QString(), S::None};
}

// A number column printed with fixed decimals and then the suffix, which is one space unless
// given; QuickRep4 passes two spaces for its MUV column.
ReportColumn Number(double left, double width, const char* h1, const char* h2, const char* field, int decimals,
                    S summary, const char* suffix = " ")
{
    return {left, width, QString::fromUtf8(h1), QString::fromUtf8(h2), QString::fromLatin1(field), decimals,
            QString::fromLatin1(suffix), summary};
}

// The journal layouts differ here only in the child band's height and where "Страница :" starts:
// 7.9 and 14.6 for QuickRep1, 6.6 and 15.9 for QuickRep2.
void Journal(ReportPage& p, double child, double pageTextX)
{
    p.childBand = child;
    p.fromText = QStringLiteral("От :");
    p.fromX = 14.6;
    p.fromMomentX = 23.8;
    p.fromY = 1.3;
    p.footer = 10.6;
    p.pageTextX = pageTextX;
    p.pageNumberX = 34.4;
    p.pageTextY = 2.6;
}

// archive makes the painter read each row's TMUV kind and print the summary band; numbers align
// right, and the footer keeps ReportPage's default height of 5.3.
void Archive(ReportPage& p)
{
    p.archive = true;
    p.centredNumbers = false;
    p.footer = 5.3;
    p.pageTextX = 6.6;
    p.pageNumberX = 25.1;
}

ReportPage QuickRep1()
{
    ReportPage p;
    p.layout = ReportLayout::QuickRep1;
    Journal(p, 7.9, 14.6);
    // Every column is text, so each cell shows the stored value centred; "@ULabel", "@U" and "@E"
    // are swapped for the meter's unit texts when painted.
    p.columns = {
        Text(0.0, 20.3, "Дата ", "PC", "ComDate"),
        Text(20.2, 20.3, "Дата ", "прибора.", "BoardDate"),
        Text(40.5, 15.9, "Время", "прибора.", "BoardTime"),
        Text(56.4, 19.8, "Состояние", "прибора.", "Condition"),
        Text(76.2, 15.7, "Напр.", "батареи.", "V"),
        Text(91.8, 14.8, "Т.", "корпуса", "T"),
        Text(106.9, 12.2, "Тпод.", "С", "T1"),
        Text(119.3, 12.2, "Тобр.", "С", "T2"),
        Text(131.2, 13.0, "@ULabel", "@U", "UM"),
        Text(144.2, 13.0, "Всего", "@U", "AllUM"),  // the total since the meter started
        Text(157.1, 16.2, "Энергия", "@E", "E"),
        Text(173.3, 16.2, "Всего", "@E", "AllE"),
    };
    return p;
}

ReportPage QuickRep2()
{
    ReportPage p;
    p.layout = ReportLayout::QuickRep2;
    Journal(p, 6.6, 15.9);
    // The same journal without the Тобр. and energy columns, so its nine columns are wider.
    p.columns = {
        Text(0.0, 20.3, "Дата ", "PC", "ComDate"),
        Text(20.1, 20.1, "Дата ", "прибора.", "BoardDate"),
        Text(40.5, 15.3, "Время", "прибора.", "BoardTime"),
        Text(56.2, 19.8, "Состояние", "прибора.", "Condition"),
        Text(76.1, 23.2, "Напр.", "батареи.", "V"),
        Text(99.2, 21.5, "Т.", "корпуса", "T"),
        Text(120.7, 23.2, "Тпод.", "С", "T1"),
        Text(143.9, 23.2, "@ULabel", "@U", "UM"),
        Text(167.0, 23.2, "Всего", "@U", "AllUM"),
    };
    return p;
}

ReportPage QuickRep3()
{
    ReportPage p;
    p.layout = ReportLayout::QuickRep3;
    Archive(p);
    p.summaryCaption = QStringLiteral("Итого за период :");
    p.captionLeft = 28.0;
    p.captionWidth = 40.0;
    p.meanLineY = 7.1;
    p.meanLabel = QStringLiteral("Средняя Tпод. = ");
    p.meanLabelLeft = 56.4;
    p.meanLabelRight = 88.6;
    p.meanLeft = 88.6;
    p.meanRight = 104.0;
    p.tailLeft = 104.1;
    p.tail = QStringLiteral("С на 1т(м3) расхода ");
    p.lastReadingLeft = 31.8;
    // On a day-average row the painter blanks the cells from the third on, then writes "на 1т(м3)"
    // in column 3 and the mean T1 in column 2.
    p.averageTextColumn = 3;
    p.averageValueColumn = 2;
    // Mean columns print their period average with 2 decimals, Sum columns the period total with
    // 3.
    p.columns = {
        Text(31.8, 22.0, "Дата", "K57", "Date"),
        Text(53.4, 25.1, "Время", "K57", "Times"),
        Number(78.6, 25.7, "Тпод.", "@T1", "T1", 2, S::Mean),
        Number(104.2, 25.8, "Тобр.", "@T2", "T2", 2, S::Mean),
        Number(129.9, 25.7, "@ULabel", "@U", "MUV", 3, S::Sum),
        Number(155.6, 25.7, "Энергия", "@E", "EV", 3, S::Sum),
    };
    return p;
}

ReportPage QuickRep4()
{
    ReportPage p;
    p.layout = ReportLayout::QuickRep4;
    Archive(p);
    p.summaryCaption = QStringLiteral("Всего :");
    p.captionLeft = 53.4;
    p.captionWidth = 25.6;
    p.meanLineY = 5.3;
    p.meanLabel = QStringLiteral("Средняя Tпод. = ");
    p.meanLabelLeft = 46.0;
    p.meanLabelRight = 78.4;
    p.meanLeft = 78.5;
    p.meanRight = 93.9;
    p.tailLeft = 93.9;
    p.tail = QStringLiteral("С на 1т(м3) расхода .");
    // meanSpace ends the weighted mean with one space, as in QuickRep5.
    p.meanSpace = true;
    p.lastReadingLeft = 31.8;
    // On day-total rows the rule left of the Время column stays.
    p.totalDropsTimesRule = false;
    p.averageTextColumn = 2;
    p.averageValueColumn = 3;
    p.columns = {
        Text(30.9, 22.0, "Дата", "K57", "Date"),
        Text(53.4, 25.1, "Время", "K57", "Times"),
        Number(78.6, 25.7, "Температура", "@T1", "T1", 2, S::Mean),
        Number(104.5, 25.5, "@ULabel", "@U", "MUV", 3, S::Sum, "  "),
    };
    return p;
}

ReportPage QuickRep5()
{
    ReportPage p;
    p.layout = ReportLayout::QuickRep5;
    Archive(p);
    p.summaryCaption = QStringLiteral("Итого за период :");
    p.captionLeft = 14.9;
    p.captionWidth = 40.0;
    p.meanLineY = 7.0;
    p.meanLabel = QStringLiteral("Средняя Tпод. =");
    p.meanLabelLeft = 56.2;
    p.meanLabelRight = 89.3;
    p.meanLeft = 89.1;
    p.meanRight = 104.5;
    p.tailLeft = 104.5;
    p.tail = QStringLiteral("С на 1т(м3) расхода .");
    p.meanSpace = true;
    p.lastReadingLeft = 14.6;
    // Unlike QuickRep3, the average row's text goes to column 2 and the mean T1 to column 3, as in
    // QuickRep4 and QuickRep6.
    p.averageTextColumn = 2;
    p.averageValueColumn = 3;
    // MUV2 under "Утечка" is a seventh column, summed like MUV.
    p.columns = {
        Text(14.9, 21.8, "Дата", "K57", "Date"),
        Text(36.7, 25.1, "Время", "K57", "Times"),
        Number(61.8, 22.2, "Тпод", "@T1", "T1", 2, S::Mean),
        Number(84.0, 22.2, "Тобр", "@T2", "T2", 2, S::Mean),
        Number(106.2, 25.8, "@ULabel", "@U", "MUV", 3, S::Sum),
        Number(132.0, 25.8, "Энергия", "@E", "EV", 3, S::Sum),
        Number(157.8, 25.8, "Утечка", "@U", "MUV2", 3, S::Sum),
    };
    return p;
}

ReportPage QuickRep6()
{
    ReportPage p;
    p.layout = ReportLayout::QuickRep6;
    Archive(p);
    p.summaryCaption = QStringLiteral("Итого за период :");
    p.captionLeft = 7.3;
    p.captionWidth = 40.0;
    p.meanLineY = 7.1;
    p.meanLabel = QStringLiteral("Средняя Tпод. =");
    p.meanLabelLeft = 55.6;
    p.meanLabelRight = 87.4;
    p.meanLeft = 87.3;
    p.meanRight = 102.7;
    p.tailLeft = 102.7;
    p.tail = QStringLiteral("С на 1т(м3) расхода .");
    p.lastReadingLeft = 7.9;
    p.centredSummaryColumn = 4;  // the fifth column, "Тх.в."
    // The day-average row keeps the rule left of Время too.
    p.averageDropsTimesRule = false;
    p.averageTextColumn = 2;
    p.averageValueColumn = 3;
    p.columns = {
        Text(7.3, 21.8, "Дата", "K57", "Date"),
        Text(29.1, 25.1, "Время", "K57", "Times"),
        Number(54.2, 19.8, "Тпод", "@T1", "T1", 2, S::Mean),
        Number(74.1, 19.8, "Тобр", "@T2", "T21", 2, S::Mean),
        Number(93.9, 19.8, "Тх.в.", "@T21", "T2", 2, S::Mean),
        Number(113.8, 23.8, "@ULabel", "@U", "MUV", 3, S::Sum),
        Number(137.6, 25.8, "Энергия", "@E2", "EV2", 3, S::Sum),
        Number(163.4, 25.8, "Утечка", "@U2", "MUV2", 3, S::Sum),
    };
    return p;
}

ReportPage QuickRep7()
{
    ReportPage p;
    p.layout = ReportLayout::QuickRep7;
    // The event list is not an archive layout: one header row with every cell boxed, detail cells
    // ruled right and below, no summary band, and only its third column, "Событие", left-aligned
    // by the painter.
    p.secondHeaderRow = false;
    p.childBand = 10.6;
    p.fromText = QStringLiteral("От");
    p.fromX = 14.6;
    p.fromMomentX = 19.8;
    p.fromY = 4.0;
    p.footer = 10.6;
    p.pageTextX = 13.2;
    p.pageNumberX = 31.8;
    p.pageTextY = 2.6;
    p.columns = {
        Text(10.6, 21.7, "Дата", "", "Date"),
        Text(32.5, 15.9, "Время", "", "Times"),
        Text(48.7, 140.5, "Событие", "", "Even"),
    };
    return p;
}

}  // namespace

const ReportPage& PageOf(ReportLayout layout)
{
    // Built on the first call and kept for the program's life, so the returned references stay
    // valid; at throws std::out_of_range for a layout missing from the map.
    static const std::map<ReportLayout, ReportPage> pages{
        {ReportLayout::QuickRep1, QuickRep1()}, {ReportLayout::QuickRep2, QuickRep2()},
        {ReportLayout::QuickRep3, QuickRep3()}, {ReportLayout::QuickRep4, QuickRep4()},
        {ReportLayout::QuickRep5, QuickRep5()}, {ReportLayout::QuickRep6, QuickRep6()},
        {ReportLayout::QuickRep7, QuickRep7()},
    };
    return pages.at(layout);
}
