// A FoxPro table (.dbf) with its structural index (.cdx): create, read in
// record order, append rows in batches, empty.
//
// Lock protocol (flock on the .dbf, which also guards the .cdx):
// - a reader holds a shared lock only while it reads the header, the record
//   count or one block of rows;
// - a writer holds an exclusive lock from BeginBatch to CommitBatch (a single
//   Post outside a batch is a batch of its own), and while it opens, repairs
//   or empties the table;
// so a reader waits at most one batch and never sees a half-written row or a
// half-updated index.
#pragma once

#include "DbfField.h"
#include "DbfFile.h"
#include "DbfHeader.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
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

    // Opening for appending drops an append cut off by a killed writer and
    // rebuilds an index that is out of step with the records.
    explicit DbfTable(const QString& path, Mode mode = Mode::ReadOnly);
    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;
    // Commits an open batch; later calls throw.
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
    double AsDouble(int field) const;  // a blank number is 0
    int64_t AsInteger(int field) const;  // rounded
    // The column's bytes as stored (Windows-1251 text, a number's text with
    // its blanks), valid until the next move: for exports that format rows fast.
    QByteArrayView Raw(int field) const { return {Text(field), qsizetype(m_header.fields[field].width)}; }
    QString AsString(const QString& name) const { return AsString(FieldIndex(name)); }
    double AsDouble(const QString& name) const { return AsDouble(FieldIndex(name)); }
    int64_t AsInteger(const QString& name) const { return AsInteger(FieldIndex(name)); }

    // Appending: Append starts a blank row, Set* fill it, Post writes it and
    // makes it the current row. A batch's rows become visible to readers at
    // CommitBatch, which puts them on disk (fsync) before the header counts
    // them; outside a batch, each Post is a batch of its own.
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
    const char* Text(int field) const;
    void LoadBlock(uint32_t recNo) const;
    void RequireOpen() const;
    void RequireWriter(const char* operation) const;
    void SetNumber(int field, bool ok, const QString& value);
    uint32_t ReadCount() const;
    void Recover();
    void CheckIndex();
    void RebuildIndex();
    void OpenIndex();
    void Position(uint32_t recNo);

    QString m_path;
    Mode m_mode;
    std::unique_ptr<DbfFile> m_file;
    std::unique_ptr<CdxFile> m_index;
    DbfHeader m_header;
    uint32_t m_recNo = 0;
    bool m_eof = true;
    bool m_bof = true;
    bool m_batch = false;
    uint32_t m_committed = 0;  // the count in the file's header during a batch
    bool m_indexBroken = false;  // an insert failed in this batch: rebuild at commit
    bool m_editing = false;
    std::vector<char> m_edit;
    mutable std::vector<char> m_block;
    mutable uint32_t m_blockFirst = 0;
    mutable uint32_t m_blockCount = 0;
};
