/*
 * Serves an archive table to Qt views. Open binds the grid's columns to table fields once. Every
 * cell that data asks for goes through Text, which moves the table's cursor to the row (Go,
 * 1-based) and then formats a stored field or computes Date, Times or Even. Refresh compares the
 * file's device and inode, stored at opening, to tell a replaced file from appended rows, and then
 * announces new rows as an insertion or resets the model. Read errors inside data are caught and
 * reported through ReadFailed once per opening; Open clears that flag.
 */
#include "ArchiveTableModel.h"

#include "ArchiveTime.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "EventText.h"

#include <QFile>
#include <cmath>
#include <sys/stat.h>

namespace {

const QString kError = QStringLiteral("Ошибка");

// Fills device and inode from stat of the file; on failure it returns false and leaves both
// outputs as they were.
bool FileIdentity(const QString& path, dev_t* device, ino_t* inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

}  // namespace

// The columns start as the kind's no-settings set. m_point is the first character of the locale's
// decimal point, taken once so that formatting a cell does not query the locale.
ArchiveTableModel::ArchiveTableModel(ArchiveKind kind, QObject* parent)
    : QAbstractTableModel(parent), m_kind(kind), m_columns(ColumnsOf(kind)), m_point(QLocale().decimalPoint().front())
{
}

ArchiveTableModel::~ArchiveTableModel() = default;

// The reset spans the whole opening, so views never see the old row count with the new table. The
// identity is taken after the table opens, so a later Refresh compares against the file actually
// being read. Bind runs before RecordCount, so a missing column throws before any row is counted.
void ArchiveTableModel::Open(const QString& path)
{
    beginResetModel();
    m_table.reset();
    m_rows = 0;
    m_path = DbfTable::ResolvePath(path);
    m_failReported = false;
    try {
        auto table = std::make_unique<DbfTable>(m_path);
        FileIdentity(m_path, &m_device, &m_inode);
        m_table = std::move(table);
        Bind();
        m_rows = int(m_table->RecordCount());
    } catch (...) {
        m_table.reset();
        m_rows = 0;
        endResetModel();
        throw;
    }
    endResetModel();
}

void ArchiveTableModel::Close()
{
    beginResetModel();
    m_table.reset();
    m_rows = 0;
    endResetModel();
}

// Resolves every column the grid and the computed columns read; a table
// without one of them is refused at opening rather than row by row.
void ArchiveTableModel::Bind()
{
    m_fields.clear();
    for (const ArchiveColumn& c : m_columns)
        m_fields.push_back(c.source == ColumnSource::Field ? m_table->FieldIndex(c.name) : -1);
    // The current-readings table gets no TIME index, so m_timeField stays -1 there. The event
    // fields are looked up only for the events archive; for other kinds they keep -1.
    m_timeField = m_kind == ArchiveKind::Current ? -1 : m_table->FieldIndex(QStringLiteral("TIME"));
    if (m_kind == ArchiveKind::Events) {
        const char* names[] = {"TYPE", "PARAMETR1", "PARAMETR2", "PARAMETR3"};
        for (int i = 0; i < 4; ++i)
            m_eventFields[i] = m_table->FieldIndex(QString::fromLatin1(names[i]));
    }
}

// A change in the number of columns needs a full reset. With the same count only the header signal
// is sent. Bind runs only with an open table, renewing m_fields for the new columns.
// ColumnsChanged follows in both cases.
void ArchiveTableModel::SetColumns(ArchiveColumns columns)
{
    const bool sameShape = columns.size() == m_columns.size();
    if (!sameShape)
        beginResetModel();
    m_columns = std::move(columns);
    if (m_table)
        Bind();
    if (!sameShape)
        endResetModel();
    else
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
    emit ColumnsChanged();
}

// A linear search that ignores case, so "date" finds the Date column; the first match wins.
int ArchiveTableModel::ColumnOf(const QString& name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// A closed model reports no change. If stat fails the identity check is skipped and the table
// already open is refreshed.
bool ArchiveTableModel::Refresh()
{
    if (!m_table)
        return false;
    dev_t device = 0;
    ino_t inode = 0;
    if (FileIdentity(m_path, &device, &inode) && (device != m_device || inode != m_inode)) {
        // Replaced by a new file (rewritten whole): our descriptor still reads the old one.
        Open(m_path);
        return true;
    }
    m_table->Refresh();
    // The count is read after the engine re-reads the file. More rows are announced as rows
    // m_rows..count-1; for example, 100 to 103 inserts rows 100 to 102. Fewer rows, as in an
    // emptied table, force a reset.
    const int count = int(m_table->RecordCount());
    if (count == m_rows)
        return false;
    if (count > m_rows) {
        beginInsertRows({}, m_rows, count - 1);
        m_rows = count;
        endInsertRows();
    } else {
        beginResetModel();
        m_rows = count;
        endResetModel();
    }
    return true;
}

// Row is the model's 0-based index and records count from 1, so row 0 is record 1. The error
// message numbers rows from 1 as well.
void ArchiveTableModel::Go(int row) const
{
    if (!m_table || row < 0 || row >= m_rows)
        throw DbfError(m_path, QStringLiteral("row %1 is outside the table").arg(row + 1));
    m_table->Go(uint32_t(row + 1));
}

int ArchiveTableModel::FieldOf(const QString& name) const
{
    if (!m_table)
        throw DbfError(m_path, QStringLiteral("the table is closed"));
    return m_table->FieldIndex(name);
}

// Precondition: the column is a Field column bound by Bind, so m_fields holds a valid table index
// for it. Text fields are returned as stored.
QString ArchiveTableModel::FieldText(int column) const
{
    const int field = m_fields[size_t(column)];
    if (!m_table->Fields()[size_t(field)].IsNumeric())
        return m_table->AsString(field);
    // A blank number stays blank rather than passing for 0.
    if (m_table->Raw(field).trimmed().isEmpty())
        return {};
    return ValueText(m_table->AsDouble(field), m_columns[size_t(column)].digits, m_point);
}

// Rounds to the nearest integer and keeps the low 8 bits through the cast; for example, 257 gives
// 1. A magnitude of 9.2e18 or more, which is beyond long long, gives 0, and so does NaN.
uint8_t ArchiveTableModel::Byte(int field) const
{
    const double v = m_table->AsDouble(field);
    return std::fabs(v) < 9.2e18 ? uint8_t(std::llround(v)) : 0;
}

uint32_t ArchiveTableModel::Time(int row) const
{
    Go(row);
    // Read as a number and kept modulo 2^32: a negative TIME lies past 2099.
    const double v = m_table->AsDouble(m_timeField);
    // For example, -1 becomes 4294967295. The bound keeps llround within long long, and NaN fails
    // the test and gives 0.
    return std::fabs(v) < 9.2e18 ? uint32_t(std::llround(v)) : 0;
}

double ArchiveTableModel::Number(int row, const QString& field) const
{
    // The field is resolved by name on every call, before Go, so a closed table reports as closed
    // rather than as a row outside.
    const int f = FieldOf(field);
    Go(row);
    return m_table->AsDouble(f);
}

// An out-of-range column, including the -1 that ColumnOf returns for an unknown name, gives empty
// text. Date and Times both decode TIME, so a TIME that does not decode shows kError in both
// cells. Daily rows show midnight in Times whatever TIME holds.
QString ArchiveTableModel::Text(int row, int column) const
{
    if (column < 0 || size_t(column) >= m_columns.size())
        return {};
    const ArchiveColumn& c = m_columns[size_t(column)];
    if (c.source == ColumnSource::Field) {
        Go(row);
        return FieldText(column);
    }
    if (c.source == ColumnSource::Even) {
        Go(row);
        return Oldk57::EventText(Byte(m_eventFields[0]), Byte(m_eventFields[1]), Byte(m_eventFields[2]),
                                 Byte(m_eventFields[3]));
    }
    const std::optional<Oldk57::TK57DateTime> moment = Oldk57::DecodeTime(Time(row));
    if (!moment)
        return kError;
    if (c.source == ColumnSource::Date)
        return Oldk57::DateText(*moment);
    return m_kind == ArchiveKind::Daily ? QStringLiteral("00:00:00") : Oldk57::TimeText(*moment);
}

int ArchiveTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : m_rows;
}

int ArchiveTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ArchiveTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Alignment is decided from the field's type alone, without moving to the row. Computed
    // columns (index -1) and a closed table align left.
    if (role == Qt::TextAlignmentRole) {
        // Numbers stand right-aligned, texts left as stored.
        const int field = size_t(index.column()) < m_fields.size() ? m_fields[size_t(index.column())] : -1;
        const bool number = m_table && field >= 0 && m_table->Fields()[size_t(field)].IsNumeric();
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole)
        return {};
    // A read error becomes a blank cell. Only the first error after Open emits ReadFailed, because
    // data is called for every visible cell. The const_cast is needed because data is const.
    try {
        return Text(index.row(), index.column());
    } catch (const DbfError& e) {
        if (!m_failReported) {
            m_failReported = true;
            emit const_cast<ArchiveTableModel*>(this)->ReadFailed(e.Message());
        }
        return {};
    }
}

QVariant ArchiveTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || size_t(section) >= m_columns.size())
        return {};
    return m_columns[size_t(section)].label;
}
