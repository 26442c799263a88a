#include "ArchivePage.h"

#include "ArchiveMoment.h"
#include "ArchiveTime.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "EventText.h"
#include "RowText.h"
#include "TimeOrder.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// A shown column of the grid and where its text comes from.
struct ShownColumn {
    ColumnSource source;
    int field = -1;  // of a table column
    bool numeric = false;
    ValueDigits digits;
    int decimals = -1;  // of a number shown to a fixed number of them (no significant-digit rounding)
};

// The table columns a page reads beside the shown ones.
struct RowFields {
    int time = -1;  // TIME; none in current readings
    int boardDate = -1, boardTime = -1;  // the meter clock of current readings
    int event[4] = {-1, -1, -1, -1};  // TYPE, PARAMETR1..3
};

uint8_t Byte(const DbfTable& table, int field)
{
    const double v = table.AsDouble(field);
    return std::fabs(v) < 9.2e18 ? uint8_t(std::llround(v)) : 0;
}

void AppendTwoDigits(std::string& out, int value)
{
    out.push_back(char('0' + value / 10 % 10));
    out.push_back(char('0' + value % 10));
}

void AppendUtf8(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), size_t(utf8.size()));
}

// The stored text of a number rounded to `decimals` places, the text
// ValueChars makes of its value, read without going through the value: the
// page's most frequent cell, and formatting a binary value to so many places
// costs more than reading the row. Only for the text the engine writes
// (blanks, an optional minus, up to 5 integer digits, up to 10 decimals):
// such a text is at least 1e-10 from any rounding boundary it is not on,
// and its value, correctly rounded, within 1e-11 of it, so both round the
// same way. A text exactly halfway (where the binary value decides), or any
// other text, is false, with nothing appended.
bool AppendRounded(std::string& out, QByteArrayView stored, int decimals, const std::string& point)
{
    const char* p = stored.data();
    const char* end = p + stored.size();
    while (p < end && *p == ' ')
        ++p;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char* integer = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    const int integers = int(p - integer);
    const char* fraction = p;
    if (p < end && *p == '.')
        for (fraction = ++p; p < end && *p >= '0' && *p <= '9';)
            ++p;
    const int storedDecimals = int(p - fraction);
    if (p != end || integers == 0 || integers > 5 || storedDecimals > 10 || decimals > 10)
        return false;

    // A leading 0 for a carry, the integer digits, `decimals` decimals.
    char digits[1 + 5 + 10];
    int n = 0;
    digits[n++] = '0';
    for (int i = 0; i < integers; ++i)
        digits[n++] = integer[i];
    for (int i = 0; i < decimals; ++i)
        digits[n++] = i < storedDecimals ? fraction[i] : '0';
    if (decimals < storedDecimals) {
        const char* dropped = fraction + decimals;
        const char* droppedEnd = fraction + storedDecimals;
        if (*dropped == '5' && std::all_of(dropped + 1, droppedEnd, [](char c) { return c == '0'; }))
            return false;
        if (*dropped >= '5')
            for (int i = n - 1; i >= 0 && ++digits[i] > '9'; --i)
                digits[i] = '0';
    }
    int first = 0;  // no leading zeros but the one before the point
    while (first < n - decimals - 1 && digits[first] == '0')
        ++first;
    // A negative number that rounds to zero is zero.
    if (negative && !std::all_of(digits + first, digits + n, [](char c) { return c == '0'; }))
        out.push_back('-');
    out.append(digits + first, size_t(n - decimals - first));
    if (decimals > 0) {
        out.append(point);
        out.append(digits + n - decimals, size_t(decimals));
    }
    return true;
}

// One cell as the viewer's grid shows it (ArchiveTableModel::Text), straight
// into `out`: a number with its column's digits and the locale's point
// (blank stays blank), a text column as stored, the date and time of TIME
// ("Ошибка" when it does not decode; daily rows at "00:00:00"), the event's text.
void AppendCell(std::string& out, const DbfTable& table, const ShownColumn& c, ArchiveKind kind, const RowFields& f,
                const std::optional<Oldk57::TK57DateTime>& moment, const std::string& point)
{
    switch (c.source) {
    case ColumnSource::Field:
        if (!c.numeric) {
            RowText::AppendUtf8(out, RowText::TrimmedText(table.Raw(c.field)));
        } else if (!table.Raw(c.field).trimmed().isEmpty()) {
            if (c.decimals >= 0 && AppendRounded(out, table.Raw(c.field), c.decimals, point))
                return;
            char text[64];
            const int n = ValueChars(table.AsDouble(c.field), c.digits, text);
            for (int i = 0; i < n; ++i) {
                if (text[i] == '.')
                    out.append(point);
                else
                    out.push_back(text[i]);
            }
        }
        return;
    case ColumnSource::Even:
        AppendUtf8(out, Oldk57::EventText(Byte(table, f.event[0]), Byte(table, f.event[1]), Byte(table, f.event[2]),
                                          Byte(table, f.event[3])));
        return;
    case ColumnSource::Date:
    case ColumnSource::Times:
        break;
    }
    if (!moment) {
        out.append("Ошибка");
    } else if (c.source == ColumnSource::Date) {
        AppendTwoDigits(out, moment->Day);
        out.push_back('.');
        AppendTwoDigits(out, moment->Month);
        out.push_back('.');
        char year[8];
        out.append(year, std::to_chars(year, year + sizeof year, moment->Year).ptr);
    } else if (kind == ArchiveKind::Daily) {
        out.append("00:00:00");
    } else {
        AppendTwoDigits(out, moment->Hour);
        out.push_back(':');
        AppendTwoDigits(out, moment->Minute);
        out.push_back(':');
        AppendTwoDigits(out, moment->Second);
    }
}

// The moment a row is filtered by: TIME, or the meter clock of current readings.
std::optional<uint32_t> RowTime(const DbfTable& table, const RowFields& f)
{
    if (f.time >= 0)
        return TimeValue(table, f.time);
    return ArchiveMoment::BoardTime(RowText::TrimmedText(table.Raw(f.boardDate)), RowText::TrimmedText(table.Raw(f.boardTime)));
}

}  // namespace

QByteArrayView ArchivePageRows::Cell(int row, int column) const
{
    const size_t at = size_t(Rows() - 1 - row) * size_t(labels.size()) + size_t(column);
    const size_t begin = at == 0 ? 0 : ends[at - 1];
    return {cells.data() + begin, qsizetype(ends[at] - begin)};
}

ArchivePageRows ReadArchivePage(const QString& tablePath, const SDeviceSettings& settings, const PageRequest& request)
{
    DbfTable table(tablePath);
    const ArchiveKind kind = request.kind;

    // Every column the grid knows must be in the table, shown or not: a table
    // without one is refused at once, as the viewer refuses it.
    ArchivePageRows page;
    std::vector<ShownColumn> shown;
    RowFields fields;
    for (const ArchiveColumn& c : ColumnsOf(kind, &settings)) {
        const int field = c.source == ColumnSource::Field ? table.FieldIndex(c.name) : -1;
        if (c.name == QLatin1String("BOARDDATE"))
            fields.boardDate = field;
        if (c.name == QLatin1String("BOARDTIME"))
            fields.boardTime = field;
        if (!c.visible)
            continue;
        shown.push_back({c.source, field, field >= 0 && table.Fields()[size_t(field)].IsNumeric(), c.digits,
                         c.digits.significant < 15 ? -1 : ColumnDecimals(c.digits)});
        page.labels << c.label;
        page.names << c.name;
    }
    if (kind != ArchiveKind::Current)
        fields.time = table.FieldIndex(QStringLiteral("TIME"));
    if (kind == ArchiveKind::Events) {
        const char* names[] = {"TYPE", "PARAMETR1", "PARAMETR2", "PARAMETR3"};
        for (int i = 0; i < 4; ++i)
            fields.event[i] = table.FieldIndex(QString::fromLatin1(names[i]));
    }
    page.tableRows = int(table.RecordCount());

    // The rows of the period: one stretch in time order, found by bisection.
    RowStretch stretch{0, page.tableRows};
    if (request.period.Bounded()) {
        const auto momentOf = [&](int r) {
            table.Go(uint32_t(r) + 1);
            return RowTime(table, fields);
        };
        stretch = PeriodRows(page.tableRows, momentOf, request.period.from, request.period.to);
    }
    page.matching = stretch.Size();

    // The page's records, newest first; read oldest first (one block read serves many rows).
    const qint64 newest = stretch.last - 1 - qint64(request.page - 1) * request.size;
    const qint64 oldest = std::max<qint64>(stretch.first, newest - request.size + 1);
    if (newest < oldest)
        return page;
    for (qint64 r = newest; r >= oldest; --r)
        page.recNos.push_back(int(r) + 1);
    const std::string point = QString(QLocale().decimalPoint().front()).toStdString();
    const bool dated = std::any_of(shown.begin(), shown.end(), [](const ShownColumn& c) {
        return c.source == ColumnSource::Date || c.source == ColumnSource::Times;
    });
    page.cells.reserve(size_t(newest - oldest + 1) * shown.size() * 12);
    page.ends.reserve(size_t(newest - oldest + 1) * shown.size());
    table.Go(uint32_t(oldest) + 1);
    for (qint64 r = oldest; r <= newest; ++r, table.Next()) {
        if (table.Eof())
            throw DbfError(table.Path(), QStringLiteral("row %1 is outside the table").arg(r + 1));
        const auto moment = dated ? Oldk57::DecodeTime(TimeValue(table, fields.time)) : std::nullopt;
        for (const ShownColumn& c : shown) {
            AppendCell(page.cells, table, c, kind, fields, moment, point);
            page.ends.push_back(page.cells.size());
        }
    }
    return page;
}
