#include "ArchivePage.h"

#include "ArchiveMoment.h"
#include "ArchiveTableModel.h"
#include "TimeOrder.h"


namespace {

// The moment a row is filtered by: TIME, or the meter clock of current readings.
std::optional<uint32_t> RowTime(const ArchiveTableModel& model, int row, int boardDate, int boardTime)
{
    if (model.Kind() != ArchiveKind::Current)
        return model.Time(row);
    return ArchiveMoment::BoardTime(model.Text(row, boardDate).toLatin1(), model.Text(row, boardTime).toLatin1());
}

}  // namespace

ArchivePageRows ReadArchivePage(const QString& tablePath, const SDeviceSettings& settings, const PageRequest& request)
{
    ArchiveTableModel model(request.kind);
    model.Open(tablePath);
    model.SetColumns(ColumnsOf(request.kind, &settings));

    ArchivePageRows page;
    std::vector<int> shown;
    for (size_t c = 0; c < model.Columns().size(); ++c)
        if (model.Columns()[c].visible) {
            shown.push_back(int(c));
            page.labels << model.Columns()[c].label;
            page.names << model.Columns()[c].name;
        }
    page.tableRows = model.rowCount();

    // The rows of the period: one stretch in time order, found by bisection.
    RowStretch stretch{0, page.tableRows};
    if (request.period.Bounded()) {
        const int boardDate = model.ColumnOf(QStringLiteral("BOARDDATE")), boardTime = model.ColumnOf(QStringLiteral("BOARDTIME"));
        stretch = PeriodRows(
            page.tableRows, [&](int r) { return RowTime(model, r, boardDate, boardTime); }, request.period.from, request.period.to);
    }
    page.matching = stretch.Size();
    // The rows of the page as model rows, newest first.
    std::vector<int> rows;
    const qint64 skip = qint64(request.page - 1) * request.size;
    for (qint64 r = stretch.last - 1 - skip; r >= stretch.first && qint64(rows.size()) < request.size; --r)
        rows.push_back(int(r));
    // Read oldest first (one block read serves many rows), shown newest first.
    page.rows.resize(rows.size());
    page.recNos.resize(rows.size());
    for (size_t i = rows.size(); i-- > 0;) {
        QStringList& texts = page.rows[i];
        for (int c : shown)
            texts << model.Text(rows[i], c);
        page.recNos[i] = rows[i] + 1;
    }
    return page;
}
