#include "ArchivePage.h"

#include "ArchiveMoment.h"
#include "ArchiveTableModel.h"

#include <algorithm>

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

    // The rows of the page as model rows, newest first.
    std::vector<int> rows;
    const qint64 skip = qint64(request.page - 1) * request.size;
    if (!request.period.Bounded()) {
        page.matching = page.tableRows;
        for (qint64 r = page.tableRows - 1 - skip; r >= 0 && qint64(rows.size()) < request.size; --r)
            rows.push_back(int(r));
    } else {
        const int boardDate = model.ColumnOf(QStringLiteral("BOARDDATE")), boardTime = model.ColumnOf(QStringLiteral("BOARDTIME"));
        for (int r = page.tableRows - 1; r >= 0; --r) {
            const auto time = RowTime(model, r, boardDate, boardTime);
            if (!time || !request.period.Contains(*time))
                continue;
            if (page.matching >= skip && qint64(rows.size()) < request.size)
                rows.push_back(r);
            ++page.matching;
        }
    }
    for (int r : rows) {
        QStringList texts;
        for (int c : shown)
            texts << model.Text(r, c);
        page.rows.push_back(texts);
        page.recNos.push_back(r + 1);
    }
    return page;
}
