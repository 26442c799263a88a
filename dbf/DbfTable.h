// A FoxPro table (.dbf) with its structural index (.cdx): create, read in
// record order, append rows in batches, empty.
//
// Shared with other programs by the FoxPro convention (DbfLocking): the
// files stay under a shared open lock while the table is open; a writer holds
// the header lock from BeginBatch to CommitBatch (a single Post outside a
// batch is a batch of its own) and while it opens or repairs the table, and
// the index lock while it writes the index; a reader takes in only rows that
// nobody is still writing. A lock held elsewhere longer than LockTimeout ends
// the call with a DbfError: locked by another program.
#pragma once

#include "DbfField.h"
#include "DbfFile.h"
#include "DbfHeader.h"
#include "DbfLocking.h"
#include "NumberText.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <vector>

class CdxFile;

class DbfTable {
public:
    enum class Mode { ReadOnly, Append };

    // Creates (or replaces) a table with its columns and index tags.
    static void Create(const QString& path, const DbfFields& fields, const DbfTags& tags = {});
    // A table or index file name as Windows finds it: an exact match, else
    // the one file of the folder whose name differs only in letter case.
    static QString ResolvePath(const QString& path);
    static QString IndexPath(const QString& tablePath);
    // Writes an index with the tags and no keys beside an existing table; the
    // next open for appending builds it from the records.
    static void CreateEmptyIndex(const QString& tablePath, const DbfHeader& header, const DbfTags& tags);
    // How long a lock held by another program is waited for (5 s unless set).
    static void SetLockTimeout(std::chrono::milliseconds timeout) { DbfLocking::SetTimeout(timeout); }

    // Opening for appending completes a commit whose rows were all written
    // before a kill (and drops any other uncounted bytes), and brings an index
    // that is out of step with the records up to date.
    explicit DbfTable(const QString& path, Mode mode = Mode::ReadOnly);
    // Rolls back a batch left open (an exception on its way).
    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;
    // Commits an open batch (rolls it back when an append in it failed);
    // later calls throw.
    void Close();

    const QString& Path() const { return m_path; }
    const DbfFields& Fields() const { return m_header.fields; }
    uint32_t RecordCount() const { return m_header.recordCount; }
    // Takes in rows appended by another process since the last look.
    void Refresh();

    // Navigation: record numbers count from 1; First and Last look for new rows first.
    void First();
    void Last();
    void Next();
    void Prior();
    void Go(uint32_t recNo);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    uint32_t RecNo() const { return m_recNo; }

    // Columns by name without regard to case; a missing one throws naming it.
    int FieldIndex(const QString& name) const;
    void RequireFields(const QStringList& names) const;
    QString AsString(int field) const;  // text without trailing blanks
    double AsDouble(int field) const;  // a blank number is 0; inline below: the hot path of every reader
    int64_t AsInteger(int field) const;  // rounded
    // The column's bytes as stored (Windows-1251 text, a number's text with
    // its blanks), valid until the next move: for exports that format rows fast.
    QByteArrayView Raw(int field) const { return {InPlace(field), qsizetype(m_header.fields[field].width)}; }
    // The numbers of `fields` in rows first .. first + count - 1 as AsDouble
    // reads them, row after row into `out` (count × fields.size() values),
    // without moving the current row: whole columns a block at a time, for
    // readers of many rows.
    void ReadColumns(uint32_t first, uint32_t count, const std::vector<int>& fields, double* out) const;
    QString AsString(const QString& name) const { return AsString(FieldIndex(name)); }
    double AsDouble(const QString& name) const { return AsDouble(FieldIndex(name)); }
    int64_t AsInteger(const QString& name) const { return AsInteger(FieldIndex(name)); }

    // Appending: Append starts a blank row, Set* fill it, Post adds it to the
    // batch and makes it the current row. CommitBatch writes the batch's rows
    // at once, then the index, then the header count that makes them visible
    // to readers; outside a batch, each Post is a batch of its own. A failed
    // Set*, Post or CommitBatch rolls the whole batch back.
    void BeginBatch();
    void CommitBatch();
    void Append();
    void SetString(int field, const QString& value);  // Windows-1251, cut to the width
    void SetDouble(int field, double value);
    void SetInteger(int field, int64_t value);
    void SetString(const QString& name, const QString& value) { SetString(FieldIndex(name), value); }
    void SetDouble(const QString& name, double value) { SetDouble(FieldIndex(name), value); }
    void SetInteger(const QString& name, int64_t value) { SetInteger(FieldIndex(name), value); }
    void Post();
    // Removes every row (scratch tables).
    void Empty();

private:
    static void CreateFiles(const QString& path, const DbfFields& fields, const DbfTags& tags);
    const char* Current() const;
    const char* Row(uint32_t recNo, uint32_t* following = nullptr) const;
    const char* Text(int field) const;
    const char* InPlace(int field) const;
    double ParsedNumber(int field) const;
    void RequireNumeric(int field) const;
    double ParsedNumber(const char* text, int field, uint32_t recNo) const;
    void DescribeColumns();
    void LoadBlock(uint32_t recNo) const;
    void RequireOpen() const;
    void RequireWriter(const char* operation) const;
    void RequireEditing(const char* operation) const;
    template <typename Action> void FailingBatch(Action action);
    void SetNumber(int field, bool ok, const QString& value);
    uint32_t ReadCount() const;
    void WriteCount(uint32_t count);
    void Recover();
    void CheckIndex();
    void RebuildIndex();
    void OpenIndex();
    void WriteBatch();
    void RollBack();
    void EndBatch();
    void Position(uint32_t recNo);

    QString m_path;
    Mode m_mode;
    std::unique_ptr<DbfFile> m_file;
    std::unique_ptr<CdxFile> m_index;
    DbfHeader m_header;
    DbfLockScheme m_locks;
    uint32_t m_recNo = 0;
    bool m_eof = true;
    bool m_bof = true;
    bool m_batch = false;
    std::unique_ptr<DbfRangeLock> m_headerLock;  // held during a batch
    uint32_t m_committed = 0;  // the count in the file's header during a batch
    std::vector<char> m_pending;  // the batch's rows, written at the commit
    bool m_failed = false;  // an append of this batch failed: it is rolled back
    bool m_editing = false;
    std::vector<char> m_edit;
    // Per column: where its text is and the fast reader of its layout, if any.
    struct Column {
        int offset = 0;
        NumberText::FixedParser parse = nullptr;
        NumberText::FixedColumnReader read = nullptr;
    };
    std::vector<Column> m_columns;
    mutable std::vector<char> m_block;
    mutable uint32_t m_blockFirst = 0;
    mutable uint32_t m_blockCount = 0;
};

// The column's text in the block of rows in memory when the current row is a
// committed one there (every row of a read); Text otherwise, which checks.
inline const char* DbfTable::InPlace(int field) const
{
    if (size_t(field) < m_columns.size() && !m_editing && m_recNo - m_blockFirst < m_blockCount)
        return m_block.data() + size_t(m_recNo - m_blockFirst) * m_header.recordLength + m_columns[size_t(field)].offset;
    return Text(field);
}

inline double DbfTable::AsDouble(int field) const
{
    // A number column the engine wrote is read in place; anything else (and
    // every error) goes the long way.
    if (size_t(field) < m_columns.size())
        if (const NumberText::FixedParser parse = m_columns[size_t(field)].parse) {
            double value;
            if (parse(InPlace(field), &value))
                return value;
        }
    return ParsedNumber(field);
}
