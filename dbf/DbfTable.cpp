/*
 * Opens a table, reads its rows and appends new ones while keeping its structural index in step.
 * The constructor takes the shared open lock and reads the header; a writer then re-reads the
 * count under the header lock and completes whatever a killed writer left behind. Reads go through
 * Row, which serves committed rows from a cached block of up to 64 KiB of consecutive rows, and
 * rows of an open batch from memory. An append runs Append, then the Set calls on the edit buffer,
 * then Post, which queues the row in m_pending. CommitBatch writes the rows, the index and then
 * the count, while the header lock is held from BeginBatch to EndBatch.
 */
#include "DbfTable.h"

#include "CdxFile.h"
#include "CdxKey.h"
#include "Cp1251.h"
#include "DbfError.h"
#include "DbfTail.h"
#include "NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Rows per read are max(1, 65536 / recordLength), e.g. 655 for 100-byte records.
constexpr int kBlockBytes = 64 * 1024;


CdxTagContent TagContent(const QString& name, const QString& expression, const DbfHeader& header, const QString& path)
{
    const int field = header.FieldIndex(expression);
    if (field < 0)
        throw DbfError(path, QStringLiteral("tag %1: key column %2 not found").arg(name, expression));
    const DbfField& f = header.fields[field];
    CdxTagContent tag;
    tag.name = name.toUpper();
    tag.expression = f.name;
    // Numeric keys are 8 bytes padded with '\0', and text keys are as wide as the column and
    // padded with spaces, so only a text column can exceed 240.
    tag.format = f.IsNumeric() ? CdxKeyFormat{8, '\0'} : CdxKeyFormat{f.width, ' '};
    if (tag.format.length > 240)
        throw DbfError(path, QStringLiteral("tag %1: key column %2 is wider than 240 characters").arg(name, f.name));
    return tag;
}

}  // namespace

QString DbfTable::ResolvePath(const QString& path)
{
    const QFileInfo info(path);
    // An existing path is kept as given; otherwise a case-insensitive lookup in its folder is
    // tried.
    if (info.exists())
        return path;
    // Names are compared, never used as a pattern: "10?9H.dbf" must not find 1049H.dbf.
    QStringList matches = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    matches.removeIf([&](const QString& name) { return name.compare(info.fileName(), Qt::CaseInsensitive) != 0; });
    // With no match or with several, the path comes back unchanged, so the open that follows fails
    // naming it.
    return matches.size() == 1 ? info.dir().filePath(matches.front()) : path;
}

QString DbfTable::IndexPath(const QString& tablePath)
{
    const QFileInfo info(tablePath);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character starts an extension, e.g. "SALES.DBF" gives "SALES.cdx"
    // and ".hidden" gives ".hidden.cdx".
    return info.dir().filePath((dot > 0 ? name.left(dot) : name) + QStringLiteral(".cdx"));
}

void DbfTable::Create(const QString& path, const DbfFields& fields, const DbfTags& tags)
{
    try {
        CreateFiles(path, fields, tags);
    } catch (const DbfError& e) {
        // Errors that already name the table pass through; any other, such as one from the index,
        // is reported against the table with its message kept.
        if (e.File() == path)
            throw;
        throw DbfError(path, QStringLiteral("cannot create the table: ") + e.Message());
    }
}

void DbfTable::CreateEmptyIndex(const QString& tablePath, const DbfHeader& header, const DbfTags& tags)
{
    std::vector<CdxTagContent> contents;
    for (const DbfTag& tag : tags) {
        if (!IsValidDbfName(tag.name))
            throw DbfError(tablePath, QStringLiteral("tag name \"%1\" is not 1 to 10 letters, digits or '_' starting with a letter").arg(tag.name));
        contents.push_back(TagContent(tag.name, tag.keyField, header, tablePath));
    }
    // The index is written as in step with zero records, so for a table that has rows the next
    // writer's CheckIndex finds it out of step and rebuilds it from the records.
    CdxFile::Write(IndexPath(tablePath), contents, 0);
}

void DbfTable::CreateFiles(const QString& path, const DbfFields& fields, const DbfTags& tags)
{
    DbfHeader header = DbfHeader::ForFields(fields, !tags.empty(), path);
    // The index is written before the table file, whose header carries the structural flag
    // whenever tags are given.
    if (!tags.empty())
        CreateEmptyIndex(path, header, tags);
    QByteArray bytes = header.Bytes();
    bytes.append(DbfHeader::kEndMark);
    DbfFile::ReplaceWhole(path, bytes, QStringLiteral("cannot create the table file"));
}

DbfTable::DbfTable(const QString& path, Mode mode) : m_path(ResolvePath(path)), m_mode(mode)
{
    m_file = std::make_unique<DbfFile>(m_path, mode == Mode::Append ? DbfFile::Access::ReadWrite : DbfFile::Access::Read);
    // Taken before the header is read, so a program holding the table exclusively makes the open
    // wait or fail.
    DbfLocking::OpenShared(*m_file);
    m_header = DbfHeader::Read(*m_file);
    DescribeColumns();
    m_locks = DbfLockScheme(m_header);
    if (mode == Mode::Append) {
        // The index is opened before the header lock is taken; the lock lives only to the end of
        // this block.
        if (m_header.flags & DbfHeader::kHasStructuralIndex)
            OpenIndex();
        // Before the caller looks at the last row: a commit that a kill cut
        // off after its rows were written counts from here on.
        DbfRangeLock lock(*m_file, {m_locks.HeaderByte(), 1}, true);
        // The count read earlier was taken without the lock, so it is read again under it before
        // Recover trusts it.
        m_header.recordCount = ReadCount();
        Recover();
    }
    // Readers and writers alike leave out rows another program has counted but is still writing.
    m_header.recordCount = DbfLocking::ReadableCount(*m_file, m_locks, 0, m_header.recordCount);
    m_edit.assign(m_header.recordLength, ' ');
    // An empty table is positioned at 0, which sets both bof and eof.
    Position(m_header.recordCount ? 1 : 0);
}

DbfTable::~DbfTable()
{
    // Destruction drops an open batch, whereas Close commits it unless a Set or Post failed.
    if (m_batch)
        RollBack();
}

void DbfTable::Close()
{
    if (m_batch) {
        if (m_failed)
            RollBack();
        else
            CommitBatch();
    }
    // The index is released before the table file.
    m_index.reset();
    m_file.reset();
    m_blockCount = 0;  // AsDouble reads the block only while the table is open
}

void DbfTable::RequireOpen() const
{
    if (!m_file)
        throw DbfError(m_path, QStringLiteral("the table is closed"));
}

void DbfTable::RequireWriter(const char* operation) const
{
    RequireOpen();
    if (m_mode != Mode::Append)
        throw DbfError(m_path, QStringLiteral("%1 needs the table opened for appending").arg(QLatin1String(operation)));
}

// With the header lock held: count the rows of a commit that was cut off
// after they were all written, drop any other uncounted bytes, and bring the
// index in step with the records.
void DbfTable::Recover()
{
    // Tail kinds other than these two leave the file as it is.
    const DbfTail tail = DbfTail::Examine(*m_file, m_header);
    if (tail.kind == DbfTail::Kind::CompleteRows) {
        m_header.recordCount += tail.rows;
        // The count is written only when every row of the cut-off commit was found whole.
        WriteCount(m_header.recordCount);
        m_file->Sync();
    } else if (tail.kind == DbfTail::Kind::CutOff) {
        const int64_t end = m_header.EndOfRecords();
        m_file->WriteAt(end, &DbfHeader::kEndMark, 1);  // first, so no moment lacks the end mark
        m_file->Truncate(end + 1);
        m_file->Sync();
    }
    // The index is checked only after the count is settled, so it is compared with the final
    // record count.
    if (m_index) {
        CdxIndexLock lock(*m_index, true);
        m_index->Reload();
        CheckIndex();
    }
}

void DbfTable::OpenIndex()
{
    const QString path = ResolvePath(IndexPath(m_path));
    // Only writers open the index, so a table flagged with a missing index can still be read but
    // not appended to.
    if (!QFileInfo::exists(path))
        throw DbfError(path, QStringLiteral("the table's structural index is missing"));
    m_index = std::make_unique<CdxFile>(path, m_mode == Mode::Append, m_header);
}

// With the index lock held.
void DbfTable::CheckIndex()
{
    if (m_index->IndexedCount() == m_header.recordCount)
        return;
    // Written last by another program, or by a writer cut off after its
    // pages: trust it when every tag is a well-formed tree with one key per
    // record, but not the pages it was told no tree uses.
    m_index->ForgetFreePages();
    try {
        // Stops reading trees at the first tag whose key count differs; a tree that cannot be read
        // throws and also leads to the rebuild.
        bool inStep = true;
        for (const CdxTagInfo& tag : m_index->Tags())
            inStep = inStep && m_index->ReadKeys(tag).size() == m_header.recordCount;
        if (inStep) {
            // Marks the index as in step with the current count without rewriting any keys.
            m_index->Flush(m_header.recordCount);
            return;
        }
    } catch (const DbfError&) {
    }
    RebuildIndex();
}

// With the index lock held.
void DbfTable::RebuildIndex()
{
    // Builds every tag anew from the rows, sorts the keys and replaces the whole index.
    std::vector<CdxTagContent> tags;
    std::vector<int> fields;
    for (const CdxTagInfo& tag : m_index->Tags()) {
        tags.push_back(TagContent(tag.name, tag.expression, m_header, m_path));
        tags.back().entries.reserve(m_header.recordCount);
        fields.push_back(m_header.FieldIndex(tag.expression));
    }
    // A row another program has counted but still writes gets its key from
    // that program when it is done.
    std::vector<bool> skip(size_t(m_header.recordCount) + 1);
    for (const auto& [a, b] : DbfLocking::LockedRecords(*m_file, m_locks, 1, m_header.recordCount))
        std::fill(skip.begin() + a, skip.begin() + b + 1, true);
    const uint32_t perBlock = std::max(1, kBlockBytes / m_header.recordLength);
    std::vector<char> block;
    for (uint32_t first = 1; first <= m_header.recordCount; first += perBlock) {
        // The last block is shorter, e.g. 1000 rows at 655 per block read 1..655, then 656..1000
        // with n = 345.
        const uint32_t n = std::min(perBlock, m_header.recordCount - first + 1);
        block.resize(size_t(n) * m_header.recordLength);
        m_file->ReadExactly(m_header.RecordOffset(first), block.data(), block.size(), "the records");
        // A skipped row gets no entry in any tag.
        for (uint32_t i = 0; i < n; ++i)
            for (size_t t = 0; t < tags.size() && !skip[first + i]; ++t)
                tags[t].entries.push_back({CdxKey::OfRecord(block.data() + size_t(i) * m_header.recordLength, m_header, fields[t], m_path, first + i), first + i, 0});
    }
    for (CdxTagContent& tag : tags)
        std::sort(tag.entries.begin(), tag.entries.end(), CdxLess);
    m_index->Replace(tags, m_header.recordCount);
}

uint32_t DbfTable::ReadCount() const
{
    uint8_t bytes[4];
    m_file->ReadExactly(DbfHeader::kCountOffset, bytes, 4, "the record count");
    // The count is stored little-endian; only the top byte is widened first, because shifting an
    // int by 24 could reach its sign bit.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
}

void DbfTable::WriteCount(uint32_t count)
{
    char stamp[7];
    // Bytes 1..7 are written together, so every change of the count also stamps the update date.
    DbfHeader::StampAndCount(count, stamp);
    m_file->WriteAt(1, stamp, 7);
}

void DbfTable::Refresh()
{
    RequireOpen();
    if (m_batch)
        return;  // the batch's own rows are counted only at its commit
    const uint32_t count = ReadCount();
    // A smaller count than the known one means the file was emptied, so the cache and the known
    // rows are dropped and ReadableCount probes again from row 1.
    if (count < m_header.recordCount) {  // emptied meanwhile
        m_blockCount = 0;
        m_header.recordCount = 0;
    }
    // Passing the current count as known makes only the new rows get probed for locks.
    m_header.recordCount = DbfLocking::ReadableCount(*m_file, m_locks, m_header.recordCount, count);
    // A cursor past the shrunken count moves to the last row, or to 0 when none is left.
    if (m_recNo > m_header.recordCount)
        Position(m_header.recordCount);
}

void DbfTable::Position(uint32_t recNo)
{
    m_editing = false;
    m_recNo = recNo;
    // Moving always leaves the edit buffer, so a started Append is abandoned.
    m_eof = m_bof = recNo == 0;
}

void DbfTable::First()
{
    // First and Last pick up rows appended elsewhere; Next, Prior and Go move within the count
    // known so far.
    Refresh();
    Position(m_header.recordCount ? 1 : 0);
}

void DbfTable::Last()
{
    Refresh();
    Position(m_header.recordCount);
}

void DbfTable::Next()
{
    RequireOpen();
    m_editing = false;
    m_bof = false;
    // At the last row Next stays on it and only sets eof, so m_recNo never passes the count.
    if (m_recNo < m_header.recordCount)
        ++m_recNo;
    else
        m_eof = true;
}

void DbfTable::Prior()
{
    RequireOpen();
    m_editing = false;
    m_eof = false;
    if (m_recNo > 1)
        --m_recNo;
    else
        m_bof = true;
}

void DbfTable::Go(uint32_t recNo)
{
    RequireOpen();
    if (recNo < 1 || recNo > m_header.recordCount)
        throw DbfError(m_path, QStringLiteral("record %1 is outside 1..%2").arg(recNo).arg(m_header.recordCount));
    Position(recNo);
}

void DbfTable::LoadBlock(uint32_t recNo) const
{
    const uint32_t perBlock = std::max(1, kBlockBytes / m_header.recordLength);
    // During a batch the file holds only the committed rows; the pending ones exist only in
    // m_pending.
    const uint32_t stored = m_batch ? m_committed : m_header.recordCount;
    // E.g. 1000 stored rows, record 900 and 655 rows per block give 101 rows.
    const uint32_t n = std::min(perBlock, stored - recNo + 1);
    // Cleared before the read, so a read that throws leaves no block that claims to be valid.
    m_blockCount = 0;
    m_block.resize(size_t(n) * m_header.recordLength);
    m_file->ReadExactly(m_header.RecordOffset(recNo), m_block.data(), m_block.size(), "the records");
    m_blockFirst = recNo;
    m_blockCount = n;
}

const char* DbfTable::Current() const
{
    RequireOpen();
    // While editing, Text and AsString read the row being built rather than a stored one.
    if (m_editing)
        return m_edit.data();
    if (m_recNo == 0)
        throw DbfError(m_path, QStringLiteral("no current record: the table is empty"));
    return Row(m_recNo);
}

// A stored row: a committed one (through the block) or one of the open
// batch; `following`: how many rows from it on lie one after the other there.
const char* DbfTable::Row(uint32_t recNo, uint32_t* following) const
{
    if (m_batch && recNo > m_committed) {
        // Pending rows lie one after another in memory up to the end of the batch.
        if (following)
            *following = m_header.recordCount - recNo + 1;
        return m_pending.data() + size_t(recNo - m_committed - 1) * m_header.recordLength;
    }
    // The unsigned subtraction wraps for a record below the block, so that case reloads too.
    if (recNo - m_blockFirst >= m_blockCount)
        LoadBlock(recNo);
    if (following)
        *following = m_blockFirst + m_blockCount - recNo;
    return m_block.data() + size_t(recNo - m_blockFirst) * m_header.recordLength;
}

const char* DbfTable::Text(int field) const
{
    if (field < 0 || size_t(field) >= m_header.fields.size())
        throw DbfError(m_path, QStringLiteral("column number %1 is outside 0..%2").arg(field).arg(m_header.fields.size() - 1));
    return Current() + m_header.offsets[field];
}

int DbfTable::FieldIndex(const QString& name) const
{
    const int index = m_header.FieldIndex(name);
    if (index < 0)
        throw DbfError(m_path, QStringLiteral("column %1 not found").arg(name.toUpper()));
    return index;
}

void DbfTable::RequireFields(const QStringList& names) const
{
    for (const QString& name : names)
        FieldIndex(name);
}

QString DbfTable::AsString(int field) const
{
    const char* text = Text(field);
    int n = m_header.fields[field].width;
    // Trailing spaces and NULs are dropped; numeric columns also lose leading spaces, e.g. "
    // 12.50" gives "12.50", while text keeps them.
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0'))
        --n;
    int start = 0;
    if (m_header.fields[field].IsNumeric())
        while (start < n && text[start] == ' ')
            ++start;
    return Cp1251::Decode(text + start, n - start);
}

void DbfTable::DescribeColumns()
{
    // Each numeric column gets its parser and column reader once, when the table is opened; text
    // columns keep only their offset.
    for (size_t i = 0; i < m_header.fields.size(); ++i) {
        const DbfField& f = m_header.fields[i];
        if (f.IsNumeric())
            m_columns.push_back({m_header.offsets[i], NumberText::FixedParserOf(f.width, f.decimals),
                                 NumberText::FixedColumnReaderOf(f.width, f.decimals)});
        else
            m_columns.push_back({m_header.offsets[i]});
    }
}

double DbfTable::ParsedNumber(int field) const
{
    // Text runs first, so a bad column number is reported as out of range rather than as the wrong
    // type.
    const char* text = Text(field);
    RequireNumeric(field);
    return ParsedNumber(text, field, m_recNo);
}

void DbfTable::RequireNumeric(int field) const
{
    const DbfField& f = m_header.fields[field];
    if (!f.IsNumeric())
        throw DbfError(m_path, QStringLiteral("column %1 is of type %2, not a number").arg(f.name, QChar::fromLatin1(f.type)));
}

double DbfTable::ParsedNumber(const char* text, int field, uint32_t recNo) const
{
    const DbfField& f = m_header.fields[field];
    double value = 0;
    if (!NumberText::Parse(text, f.width, &value))
        throw DbfError(m_path, QStringLiteral("record %1, column %2: \"%3\" is not a number")
                                   .arg(recNo).arg(f.name, QString::fromLatin1(text, f.width)));
    return value;
}

void DbfTable::ReadColumns(uint32_t first, uint32_t count, const std::vector<int>& fields, double* out) const
{
    RequireOpen();
    if (count == 0)
        return;
    // Comparing count with the rows left after first avoids overflow in first + count.
    if (first < 1 || first > m_header.recordCount || count > m_header.recordCount - first + 1)
        throw DbfError(m_path, QStringLiteral("records %1..%2 are outside 1..%3")
                                   .arg(first).arg(uint64_t(first) + count - 1).arg(m_header.recordCount));
    for (const int field : fields) {
        if (field < 0 || size_t(field) >= m_header.fields.size())
            throw DbfError(m_path, QStringLiteral("column number %1 is outside 0..%2").arg(field).arg(m_header.fields.size() - 1));
        RequireNumeric(field);
    }
    // Column by column over the rows that lie one after the other in memory.
    const size_t length = m_header.recordLength, stride = fields.size();
    for (uint32_t recNo = first, left = count; left;) {
        uint32_t n = 0;
        const char* row = Row(recNo, &n);
        n = std::min({n, left, 128u});  // rows that stay in the first-level cache for all their columns
        for (size_t i = 0; i < stride; ++i) {
            const Column& c = m_columns[size_t(fields[i])];
            for (uint32_t done = 0; done < n; ++done) {
                // The column reader converts as many rows as it can and returns that number; the
                // row it stops at, or every row when there is no reader, goes through
                // ParsedNumber, which throws with that record's number.
                if (c.read)
                    done += uint32_t(c.read(row + done * length + c.offset, length, n - done, out + done * stride + i, stride));
                if (done < n)
                    out[done * stride + i] = ParsedNumber(row + done * length + c.offset, fields[i], recNo + done);
            }
        }
        // Results are row-major: value i of the row k places after first is out[k * stride + i].
        out += size_t(n) * stride;
        recNo += n;
        left -= n;
    }
}

int64_t DbfTable::AsInteger(int field) const
{
    const double value = AsDouble(field);
    // The negated test also refuses NaN; 9.2e18 is below the largest int64, so llround cannot
    // overflow.
    if (!(std::fabs(value) < 9.2e18))
        throw DbfError(m_path, QStringLiteral("record %1, column %2: %3 is not an integer of 64 bits")
                                   .arg(QString::number(m_recNo), m_header.fields[field].name, QString::number(value)));
    return std::llround(value);
}

void DbfTable::BeginBatch()
{
    RequireWriter("BeginBatch");
    if (m_batch)
        throw DbfError(m_path, QStringLiteral("a batch is already open"));
    // The header lock is kept for the whole batch and released by EndBatch, or right here when the
    // recovery below throws.
    m_headerLock = std::make_unique<DbfRangeLock>(*m_file, DbfLockScheme::Range{m_locks.HeaderByte(), 1}, true);
    try {
        const uint32_t count = ReadCount();  // another program may have appended
        if (count != m_header.recordCount)
            m_blockCount = 0;
        m_header.recordCount = count;
        Recover();
    } catch (...) {
        m_headerLock.reset();
        throw;
    }
    m_batch = true;
    m_failed = false;
    // Rows up to m_committed are in the file; rows after it exist only in m_pending.
    m_committed = m_header.recordCount;
    m_pending.clear();
}

void DbfTable::EndBatch()
{
    m_batch = false;
    m_pending.clear();
    m_headerLock.reset();
}

// Puts the table back as it was before the batch: the rows written past the
// count are cut off (end mark first) and the count written again; the index
// drops its cached pages (a failure after it had started writing them in
// place leaves it marked stale, and the next writer rebuilds it).
void DbfTable::RollBack()
{
    m_header.recordCount = m_committed;
    m_blockCount = 0;
    Position(std::min(m_recNo, m_committed));
    try {
        const int64_t end = m_header.EndOfRecords();
        // A file holding exactly the committed rows plus the end mark needs no cut.
        if (m_file->Size() != end + 1) {
            m_file->WriteAt(end, &DbfHeader::kEndMark, 1);
            m_file->Truncate(end + 1);
        }
        if (ReadCount() != m_committed)
            WriteCount(m_committed);
        if (m_index)
            m_index->Reload();
    } catch (const DbfError&) {
        // What is left past the count is dropped by the next writer.
    }
    // Runs even when the cleanup above failed, so the header lock is always released.
    EndBatch();
}

void DbfTable::CommitBatch()
{
    RequireWriter("CommitBatch");
    if (!m_batch)
        throw DbfError(m_path, QStringLiteral("no batch is open"));
    if (m_failed) {
        RollBack();
        throw DbfError(m_path, QStringLiteral("the batch was rolled back after a failed append"));
    }
    if (m_pending.empty()) {
        // An empty batch writes nothing but still releases the header lock.
        EndBatch();
        return;
    }
    try {
        WriteBatch();
    } catch (const DbfError&) {
        RollBack();
        throw;
    }
    m_committed = m_header.recordCount;
    EndBatch();
}

// The rows (one write, the end mark after them, each under its record lock
// for readers that count rows from the file size), fsync; the index; then
// the count in the header, still under the index lock so that a reader of
// both sees them in step. A kill after the rows leaves a commit that the
// next writer completes; before them, nothing.
void DbfTable::WriteBatch()
{
    const uint32_t first = m_committed + 1, last = m_header.recordCount;
    // The new rows' record locks keep readers from taking them as complete before this function
    // returns.
    DbfRangeLock rows(*m_file, m_locks.Records(first, last), true);
    // The end mark is appended for a moment so rows and mark go out in one write.
    m_pending.push_back(DbfHeader::kEndMark);
    m_file->WriteAt(m_header.RecordOffset(first), m_pending.data(), int64_t(m_pending.size()));
    m_pending.pop_back();
    m_file->Sync();
    // Held to the end of the function, so the count below is written while the index is still
    // locked.
    std::optional<CdxIndexLock> indexLock;
    if (m_index) {
        indexLock.emplace(*m_index, true);
        bool inserted = true;
        try {
            for (size_t t = 0; t < m_index->Tags().size(); ++t) {
                const int field = m_header.FieldIndex(m_index->Tags()[t].expression);
                for (uint32_t recNo = first; recNo <= last; ++recNo) {
                    const char* row = m_pending.data() + size_t(recNo - first) * m_header.recordLength;
                    m_index->Insert(t, {CdxKey::OfRecord(row, m_header, field, m_path, recNo), recNo, 0});
                }
            }
        } catch (const DbfError&) {
            inserted = false;  // a tree we cannot extend: build it anew from the records
        }
        if (inserted) {
            m_index->Flush(last);
        } else {
            // Drops the pages that the failed inserts had already changed before rebuilding.
            m_index->Reload();
            RebuildIndex();
        }
    }
    WriteCount(last);
    m_file->Sync();
}

template <typename Action>
void DbfTable::FailingBatch(Action action)
{
    try {
        action();
    } catch (const DbfError&) {
        // A failure outside a batch leaves m_failed false; inside one, it makes Close and
        // CommitBatch roll the batch back.
        m_failed = m_batch;
        throw;
    }
}

void DbfTable::Append()
{
    RequireWriter("Append");
    // All spaces, so the first (flag) byte marks a live row and unset columns stay blank.
    std::fill(m_edit.begin(), m_edit.end(), ' ');
    m_editing = true;
}

void DbfTable::RequireEditing(const char* operation) const
{
    if (!m_editing)
        throw DbfError(m_path, QStringLiteral("%1 without Append").arg(QLatin1String(operation)));
}

void DbfTable::SetString(int field, const QString& value)
{
    FailingBatch([&] {
        RequireEditing("SetString");
        // Called only to check the column number.
        Text(field);
        const DbfField& f = m_header.fields[field];
        if (f.IsNumeric())
            throw DbfError(m_path, QStringLiteral("column %1 is a number, not text").arg(f.name));
        const QByteArray bytes = Cp1251::Encode(value);
        char* out = m_edit.data() + m_header.offsets[field];
        // Longer text is cut to the column width, e.g. "abcdefg" in a 5-wide column gives "abcde".
        const int n = std::min<int>(int(bytes.size()), f.width);
        std::memcpy(out, bytes.constData(), n);
        std::memset(out + n, ' ', f.width - n);
    });
}

void DbfTable::SetNumber(int field, bool ok, const QString& value)
{
    const DbfField& f = m_header.fields[field];
    // Only reports the result of the formatting already done; `value` is used just in the message.
    if (!ok)
        throw DbfError(m_path, QStringLiteral("column %1: %2 does not fit %3(%4,%5)")
                                   .arg(f.name, value, QChar::fromLatin1(f.type), QString::number(f.width), QString::number(f.decimals)));
}

void DbfTable::SetDouble(int field, double value)
{
    FailingBatch([&] {
        RequireEditing("SetDouble");
        Text(field);
        const DbfField& f = m_header.fields[field];
        if (!f.IsNumeric())
            throw DbfError(m_path, QStringLiteral("column %1 is text, not a number").arg(f.name));
        SetNumber(field, NumberText::FormatDouble(value, f.width, f.decimals, m_edit.data() + m_header.offsets[field]),
                  QString::number(value, 'g', 17));
    });
}

void DbfTable::SetInteger(int field, int64_t value)
{
    FailingBatch([&] {
        RequireEditing("SetInteger");
        Text(field);
        const DbfField& f = m_header.fields[field];
        if (!f.IsNumeric())
            throw DbfError(m_path, QStringLiteral("column %1 is text, not a number").arg(f.name));
        SetNumber(field, NumberText::FormatInteger(value, f.width, f.decimals, m_edit.data() + m_header.offsets[field]),
                  QString::number(value));
    });
}

void DbfTable::Post()
{
    RequireWriter("Post");
    if (!m_batch) {
        // Checked before BeginBatch, so a Post without Append takes no header lock; the nested
        // call then queues the row as one-row batch.
        RequireEditing("Post");
        BeginBatch();
        Post();
        CommitBatch();
        return;
    }
    FailingBatch([&] {
        RequireEditing("Post");
        const uint32_t recNo = m_header.recordCount + 1;
        // The record number wraps to 0 after 4294967295 rows.
        if (recNo == 0)
            throw DbfError(m_path, QStringLiteral("the table is full"));
        m_edit[0] = ' ';
        m_pending.insert(m_pending.end(), m_edit.begin(), m_edit.end());
        m_header.recordCount = recNo;
        // Position ends editing, so each further row needs another Append.
        Position(recNo);
    });
}

void DbfTable::Empty()
{
    RequireWriter("Empty");
    if (m_batch)
        throw DbfError(m_path, QStringLiteral("Empty inside a batch"));
    // The header and every row locked, as a whole-file lock does: nobody
    // appends or writes a row meanwhile.
    DbfRangeLock lock(*m_file, {m_locks.HeaderByte(), 1}, true);
    const uint32_t count = ReadCount();
    std::optional<DbfRangeLock> rows;
    // With no rows there is no record range to lock.
    if (count)
        rows.emplace(*m_file, m_locks.Records(1, count), true);
    // Count first, then the end mark, then the cut: a table at every moment.
    WriteCount(0);
    // The end mark goes right after the header, where the first row would start.
    m_file->WriteAt(m_header.headerLength, &DbfHeader::kEndMark, 1);
    m_file->Truncate(m_header.headerLength + 1);
    m_header.recordCount = 0;
    m_committed = 0;
    m_blockCount = 0;
    m_file->Sync();
    if (m_index) {
        std::vector<CdxTagContent> tags;
        for (const CdxTagInfo& tag : m_index->Tags())
            tags.push_back(TagContent(tag.name, tag.expression, m_header, m_path));
        CdxIndexLock indexLock(*m_index, true);
        // Rebuilds with a count of 0, leaving every tag empty and the index in step with the
        // emptied table.
        RebuildIndex();
    }
    Position(0);
}
