// A page's cells are the viewer grid's texts: the page writes them straight
// from the column bytes, the grid through its model, and the two must not
// drift apart. Every kind, with a comma for the decimal point, blank numbers,
// numbers at rounding boundaries, a TIME that does not decode, text columns
// and events.
#include "ArchivePage.h"
#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "DbfTable.h"
#include "ViewerHome.h"

#include <QLocale>
#include <gtest/gtest.h>

TEST(WebPage, CellsAreTheViewersGridTexts)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString serial = QStringLiteral("1049");
    ViewerHome home;
    home.AddMeter(serial);
    home.CreateTables(serial);
    const uint32_t first = *Oldk57::EncodeTime({0, 0, 1, 1, 12, 2010});
    home.AppendSeries(serial, "H.dbf", 30, first, 3600);
    home.AppendSeries(serial, "D.dbf", 10, first, 86400);
    // Numbers at and near rounding boundaries: halfway texts, carries, a
    // negative that rounds to zero, more integer digits than the page reads itself.
    const double edges[] = {0.125, 0.145, 99.995, 9.99995, -0.004, -0.005, 12345.67851, 99999.99999,
                            123456.785, 0.5, 1e-10, 2.675, 1.005, 0.00016384, 7.5, -99999.5};
    std::vector<ArchiveRow> edgeRows;
    for (size_t i = 0; i + 3 < std::size(edges); i += 4)
        edgeRows.push_back({first + 30 * 3600 + int64_t(i) * 900, edges[i], edges[i + 1], edges[i + 2], edges[i + 3]});
    home.AppendArchive(serial, "H.dbf", edgeRows);
    home.AppendEvents(serial, {{first, 1, 0, 0, 0}, {first + 60, 7, 2, 1, 0}, {12, 3, 0, 0, 0}});
    home.AppendCurrent(serial, 3);
    for (const char* suffix : {"H.dbf", "D.dbf", "C.dbf"}) {
        // A row with TIME only (every number blank), then one whose TIME is no moment.
        DbfTable t(home.Table(serial, suffix), DbfTable::Mode::Append);
        t.BeginBatch();
        t.Append();
        if (std::string_view(suffix) != "C.dbf")
            t.SetInteger(QStringLiteral("TIME"), first + 40 * 86400);
        else
            t.SetString(QStringLiteral("CONDITION"), QStringLiteral("<b>Авария & \"ошибка\"</b>"));
        t.Post();
        t.Append();
        if (std::string_view(suffix) != "C.dbf")
            t.SetInteger(QStringLiteral("TIME"), 5);
        t.SetDouble(QStringLiteral("T1"), -0.0004);
        t.Post();
        t.CommitBatch();
    }

    SDeviceSettings gigacalories;
    gigacalories.Type = 2 | 4;
    gigacalories.Version = 1.8;
    for (const SDeviceSettings& settings : {SDeviceSettings{}, gigacalories}) {
        for (int k = 0; k < kArchiveKinds; ++k) {
            PageRequest request;
            request.kind = ArchiveKind(k);
            request.size = 500;
            const QString path = home.Table(serial, ArchiveFiles::Table(request.kind).suffix);
            const ArchivePageRows page = ReadArchivePage(path, settings, request);
            ArchiveTableModel grid(request.kind);
            grid.Open(path);
            grid.SetColumns(ColumnsOf(request.kind, &settings));
            ASSERT_EQ(page.Rows(), grid.rowCount()) << path.toStdString();
            std::vector<int> shown;
            for (size_t c = 0; c < grid.Columns().size(); ++c)
                if (grid.Columns()[c].visible)
                    shown.push_back(int(c));
            ASSERT_EQ(size_t(page.labels.size()), shown.size());
            for (int r = 0; r < page.Rows(); ++r) {
                EXPECT_EQ(page.recNos[size_t(r)], grid.rowCount() - r) << "newest first";
                for (size_t c = 0; c < shown.size(); ++c)
                    EXPECT_EQ(page.Cell(r, int(c)).toByteArray().toStdString(), grid.Text(page.recNos[size_t(r)] - 1, shown[c]).toStdString())
                        << path.toStdString() << " record " << page.recNos[size_t(r)] << " column " << page.names[qsizetype(c)].toStdString();
            }
        }
    }
    QLocale::setDefault(saved);
}
