// A read-only grid model over one archive table. Rows are read from the table
// only when the view asks for them (the table engine keeps one block of rows
// in memory), so a ten-year hourly archive opens at once. Computed columns:
// Date and Times from TIME (daily rows always "00:00:00"), Even from the
// event fields; "Ошибка" where TIME does not decode.
#pragma once

#include "ArchiveColumns.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <cstdint>
#include <memory>
#include <sys/types.h>

class DbfTable;

class ArchiveTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ArchiveTableModel(ArchiveKind kind, QObject* parent = nullptr);
    ~ArchiveTableModel() override;

    ArchiveKind Kind() const { return m_kind; }

    // Opens the table file for reading beside a writer. Throws DbfError for a
    // missing or damaged file or a missing column; the model is then closed.
    void Open(const QString& path);
    void Close();
    bool IsOpen() const { return bool(m_table); }
    const QString& Path() const { return m_path; }

    void SetColumns(ArchiveColumns columns);
    const ArchiveColumns& Columns() const { return m_columns; }
    int ColumnOf(const QString& name) const;  // -1 when there is none

    // Takes in rows another program appended since the last look; a table
    // emptied or replaced meanwhile is read afresh. True when the rows changed.
    // Throws DbfError when the file can no longer be read.
    bool Refresh();

    // The shown text of a cell; numbers with the digits their column holds
    // (ValueText), the system's decimal separator; a blank number is blank.
    QString Text(int row, int column) const;
    QString Text(int row, const QString& column) const { return Text(row, ColumnOf(column)); }
    // A number column as a value (a blank number is 0).
    double Number(int row, const QString& field) const;
    uint32_t Time(int row) const;  // TIME modulo 2^32

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void ColumnsChanged();
    // A row that cannot be read; sent once per opening, the cell stays blank.
    void ReadFailed(const QString& message);

private:
    void Bind();
    void Go(int row) const;
    int FieldOf(const QString& name) const;
    QString FieldText(int column) const;
    uint8_t Byte(int field) const;

    ArchiveKind m_kind;
    ArchiveColumns m_columns;
    std::vector<int> m_fields;  // table column of each grid column; -1 for computed ones
    int m_timeField = -1;
    int m_eventFields[4] = {-1, -1, -1, -1};  // TYPE, PARAMETR1..3
    QString m_path;
    std::unique_ptr<DbfTable> m_table;
    int m_rows = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    mutable bool m_failReported = false;
    QChar m_point;  // the locale's decimal point, looked up once
};
