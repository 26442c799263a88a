#include "DbfTable.h"

#include "CdxFile.h"
#include "CdxKey.h"
#include "Cp1251.h"
#include "DbfError.h"
#include "NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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
    tag.format = f.IsNumeric() ? CdxKeyFormat{8, '\0'} : CdxKeyFormat{f.width, ' '};
    if (tag.format.length > 240)
        throw DbfError(path, QStringLiteral("tag %1: key column %2 is wider than 240 characters").arg(name, f.name));
    return tag;
}

}  // namespace

QString DbfTable::ResolvePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return path;
    const QStringList matches = info.dir().entryList({info.fileName()}, QDir::Files | QDir::Hidden | QDir::System);
    return matches.size() == 1 ? info.dir().filePath(matches.front()) : path;
}

QString DbfTable::IndexPath(const QString& tablePath)
{
    const QFileInfo info(tablePath);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return info.dir().filePath((dot > 0 ? name.left(dot) : name) + QStringLiteral(".cdx"));
}

void DbfTable::Create(const QString& path, const DbfFields& fields, const DbfTags& tags)
{
    try {
        CreateFiles(path, fields, tags);
    } catch (const DbfError& e) {
        if (e.File() == path)
            throw;
        throw DbfError(path, QStringLiteral("cannot create the table: ") + e.Message());
    }
}

void DbfTable::CreateFiles(const QString& path, const DbfFields& fields, const DbfTags& tags)
{
    DbfHeader header = DbfHeader::ForFields(fields, !tags.empty(), path);
    if (!tags.empty()) {
        std::vector<CdxTagContent> contents;
        for (const DbfTag& tag : tags) {
            if (!IsValidDbfName(tag.name))
                throw DbfError(path, QStringLiteral("tag name \"%1\" is not 1 to 10 letters, digits or '_' starting with a letter").arg(tag.name));
            contents.push_back(TagContent(tag.name, tag.keyField, header, path));
        }
        CdxFile::Write(IndexPath(path), contents, 0);
    }
    QByteArray bytes = header.Bytes();
    bytes.append(DbfHeader::kEndMark);
    DbfFile::ReplaceWhole(path, bytes, QStringLiteral("cannot create the table file"));
}

DbfTable::DbfTable(const QString& path, Mode mode) : m_path(ResolvePath(path)), m_mode(mode)
{
    m_file = std::make_unique<DbfFile>(m_path, mode == Mode::Append ? DbfFile::Access::ReadWrite : DbfFile::Access::Read);
    if (mode == Mode::Append) {
        DbfLock lock(*m_file, DbfLock::Kind::Exclusive);
        m_header = DbfHeader::Read(*m_file);
        Recover();
    } else {
        DbfLock lock(*m_file, DbfLock::Kind::Shared);
        m_header = DbfHeader::Read(*m_file);
    }
    m_edit.assign(m_header.recordLength, ' ');
    Position(m_header.recordCount ? 1 : 0);
}

DbfTable::~DbfTable()
{
    try {
        Close();
    } catch (const DbfError&) {
        // A destructor cannot report; the next writer repairs what is left.
    }
}

void DbfTable::Close()
{
    if (m_batch)
        CommitBatch();
    m_index.reset();
    m_file.reset();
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

// With the exclusive lock held: cut whatever follows the counted rows (an
// append a killed writer did not count) and check the index.
void DbfTable::Recover()
{
    const int64_t end = m_header.EndOfRecords();
    char mark = 0;
    if (m_file->Size() != end + 1 || m_file->ReadAt(end, &mark, 1) != 1 || mark != DbfHeader::kEndMark) {
        m_file->WriteAt(end, &DbfHeader::kEndMark, 1);  // first, so no moment lacks the end mark
        m_file->Truncate(end + 1);
        m_file->Sync();
    }
    if (m_header.flags & DbfHeader::kHasStructuralIndex) {
        OpenIndex();
        CheckIndex();
    }
}

void DbfTable::OpenIndex()
{
    const QString path = ResolvePath(IndexPath(m_path));
    if (!QFileInfo::exists(path))
        throw DbfError(path, QStringLiteral("the table's structural index is missing"));
    m_index = std::make_unique<CdxFile>(path, m_mode == Mode::Append, m_header);
}

void DbfTable::CheckIndex()
{
    const std::optional<uint32_t> indexed = m_index->IndexedCount();
    if (indexed == m_header.recordCount)
        return;
    if (!indexed) {
        // Written last by another program: trust it when every tag holds one
        // well-ordered key per record.
        try {
            bool inStep = true;
            for (const CdxTagInfo& tag : m_index->Tags())
                inStep = inStep && m_index->ReadKeys(tag).size() == m_header.recordCount;
            if (inStep) {
                m_index->Flush(m_header.recordCount);
                return;
            }
        } catch (const DbfError&) {
        }
    }
    RebuildIndex();
}

void DbfTable::RebuildIndex()
{
    std::vector<CdxTagContent> tags;
    std::vector<int> fields;
    for (const CdxTagInfo& tag : m_index->Tags()) {
        tags.push_back(TagContent(tag.name, tag.expression, m_header, m_path));
        tags.back().entries.reserve(m_header.recordCount);
        fields.push_back(m_header.FieldIndex(tag.expression));
    }
    const QString indexPath = m_index->Path();
    m_index.reset();
    const uint32_t perBlock = std::max(1, kBlockBytes / m_header.recordLength);
    std::vector<char> block;
    for (uint32_t first = 1; first <= m_header.recordCount; first += perBlock) {
        const uint32_t n = std::min(perBlock, m_header.recordCount - first + 1);
        block.resize(size_t(n) * m_header.recordLength);
        m_file->ReadExactly(m_header.RecordOffset(first), block.data(), block.size(), "the records");
        for (uint32_t i = 0; i < n; ++i)
            for (size_t t = 0; t < tags.size(); ++t)
                tags[t].entries.push_back({CdxKey::OfRecord(block.data() + size_t(i) * m_header.recordLength, m_header, fields[t], m_path, first + i), first + i, 0});
    }
    for (CdxTagContent& tag : tags)
        std::sort(tag.entries.begin(), tag.entries.end(), CdxLess);
    CdxFile::Write(indexPath, tags, m_header.recordCount);
    m_index = std::make_unique<CdxFile>(indexPath, true, m_header);
    m_indexBroken = false;
}

uint32_t DbfTable::ReadCount() const
{
    uint8_t bytes[4];
    m_file->ReadExactly(DbfHeader::kCountOffset, bytes, 4, "the record count");
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
}

void DbfTable::Refresh()
{
    RequireOpen();
    if (m_batch)
        return;  // the batch's own rows are counted only at its commit
    uint32_t count;
    {
        DbfLock lock(*m_file, DbfLock::Kind::Shared);
        count = ReadCount();
    }
    if (count < m_header.recordCount)  // emptied meanwhile
        m_blockCount = 0;
    m_header.recordCount = count;
    if (m_recNo > count)
        Position(count);
}

void DbfTable::Position(uint32_t recNo)
{
    m_editing = false;
    m_recNo = recNo;
    m_eof = m_bof = recNo == 0;
}

void DbfTable::First()
{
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
    const uint32_t n = std::min(perBlock, m_header.recordCount - recNo + 1);
    m_blockCount = 0;
    m_block.resize(size_t(n) * m_header.recordLength);
    if (m_batch) {
        m_file->ReadExactly(m_header.RecordOffset(recNo), m_block.data(), m_block.size(), "the records");
    } else {
        DbfLock lock(*m_file, DbfLock::Kind::Shared);
        m_file->ReadExactly(m_header.RecordOffset(recNo), m_block.data(), m_block.size(), "the records");
    }
    m_blockFirst = recNo;
    m_blockCount = n;
}

const char* DbfTable::Current() const
{
    RequireOpen();
    if (m_editing)
        return m_edit.data();
    if (m_recNo == 0)
        throw DbfError(m_path, QStringLiteral("no current record: the table is empty"));
    if (m_recNo < m_blockFirst || m_recNo >= m_blockFirst + m_blockCount)
        LoadBlock(m_recNo);
    return m_block.data() + size_t(m_recNo - m_blockFirst) * m_header.recordLength;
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
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0'))
        --n;
    int start = 0;
    if (m_header.fields[field].IsNumeric())
        while (start < n && text[start] == ' ')
            ++start;
    return Cp1251::Decode(text + start, n - start);
}

double DbfTable::AsDouble(int field) const
{
    const char* text = Text(field);
    const DbfField& f = m_header.fields[field];
    if (!f.IsNumeric())
        throw DbfError(m_path, QStringLiteral("column %1 is of type %2, not a number").arg(f.name).arg(QChar::fromLatin1(f.type)));
    double value = 0;
    if (!NumberText::Parse(text, f.width, &value))
        throw DbfError(m_path, QStringLiteral("record %1, column %2: \"%3\" is not a number")
                                   .arg(m_recNo).arg(f.name, QString::fromLatin1(text, f.width)));
    return value;
}

int64_t DbfTable::AsInteger(int field) const
{
    const double value = AsDouble(field);
    if (!(std::fabs(value) < 9.2e18))
        throw DbfError(m_path, QStringLiteral("record %1, column %2: %3 is not an integer of 64 bits")
                                   .arg(m_recNo).arg(m_header.fields[field].name).arg(value));
    return std::llround(value);
}

void DbfTable::BeginBatch()
{
    RequireWriter("BeginBatch");
    if (m_batch)
        throw DbfError(m_path, QStringLiteral("a batch is already open"));
    m_file->LockExclusive();
    m_batch = true;
    try {
        m_committed = ReadCount();  // another writer may have appended
        if (m_committed != m_header.recordCount) {
            m_blockCount = 0;
            m_header.recordCount = m_committed;
        }
        if (m_index) {
            OpenIndex();  // another writer may have rebuilt or grown it
            CheckIndex();
        }
    } catch (...) {
        m_batch = false;
        m_file->Unlock();
        throw;
    }
}

void DbfTable::CommitBatch()
{
    RequireWriter("CommitBatch");
    if (!m_batch)
        throw DbfError(m_path, QStringLiteral("no batch is open"));
    struct Release {
        DbfTable* table;
        ~Release()
        {
            table->m_batch = false;
            table->m_file->Unlock();
        }
    } release{this};
    try {
        if (m_index) {
            if (m_indexBroken)
                RebuildIndex();
            else
                m_index->Flush(m_header.recordCount);
            m_index->Sync();
        }
        // The rows reach the disk before the count that makes them visible.
        m_file->Sync();
        char stamp[7];
        DbfHeader::StampAndCount(m_header.recordCount, stamp);
        m_file->WriteAt(1, stamp, 7);
        m_file->Sync();
        m_committed = m_header.recordCount;
    } catch (const DbfError&) {
        m_header.recordCount = m_committed;  // the uncounted rows are dropped by the next writer
        m_blockCount = 0;
        Position(std::min(m_recNo, m_committed));
        throw;
    }
}

void DbfTable::Append()
{
    RequireWriter("Append");
    std::fill(m_edit.begin(), m_edit.end(), ' ');
    m_editing = true;
}

void DbfTable::SetString(int field, const QString& value)
{
    if (!m_editing)
        throw DbfError(m_path, QStringLiteral("SetString without Append"));
    Text(field);
    const DbfField& f = m_header.fields[field];
    if (f.IsNumeric())
        throw DbfError(m_path, QStringLiteral("column %1 is a number, not text").arg(f.name));
    const QByteArray bytes = Cp1251::Encode(value);
    char* out = m_edit.data() + m_header.offsets[field];
    const int n = std::min<int>(int(bytes.size()), f.width);
    std::memcpy(out, bytes.constData(), n);
    std::memset(out + n, ' ', f.width - n);
}

void DbfTable::SetNumber(int field, bool ok, const QString& value)
{
    const DbfField& f = m_header.fields[field];
    if (!ok)
        throw DbfError(m_path, QStringLiteral("column %1: %2 does not fit %3(%4,%5)")
                                   .arg(f.name, value, QChar::fromLatin1(f.type)).arg(f.width).arg(f.decimals));
}

void DbfTable::SetDouble(int field, double value)
{
    if (!m_editing)
        throw DbfError(m_path, QStringLiteral("SetDouble without Append"));
    Text(field);
    const DbfField& f = m_header.fields[field];
    if (!f.IsNumeric())
        throw DbfError(m_path, QStringLiteral("column %1 is text, not a number").arg(f.name));
    SetNumber(field, NumberText::FormatDouble(value, f.width, f.decimals, m_edit.data() + m_header.offsets[field]),
              QString::number(value, 'g', 17));
}

void DbfTable::SetInteger(int field, int64_t value)
{
    if (!m_editing)
        throw DbfError(m_path, QStringLiteral("SetInteger without Append"));
    Text(field);
    const DbfField& f = m_header.fields[field];
    if (!f.IsNumeric())
        throw DbfError(m_path, QStringLiteral("column %1 is text, not a number").arg(f.name));
    SetNumber(field, NumberText::FormatInteger(value, f.width, f.decimals, m_edit.data() + m_header.offsets[field]),
              QString::number(value));
}

void DbfTable::Post()
{
    RequireWriter("Post");
    if (!m_editing)
        throw DbfError(m_path, QStringLiteral("Post without Append"));
    if (!m_batch) {
        BeginBatch();
        Post();
        CommitBatch();
        return;
    }
    const uint32_t recNo = m_header.recordCount + 1;
    if (recNo == 0)
        throw DbfError(m_path, QStringLiteral("the table is full"));
    // The row and the end mark after it; the header counts it at the commit.
    m_edit[0] = ' ';
    std::vector<char> row(m_edit.begin(), m_edit.end());
    row.push_back(DbfHeader::kEndMark);
    m_file->WriteAt(m_header.RecordOffset(recNo), row.data(), int64_t(row.size()));
    m_header.recordCount = recNo;
    if (m_index && !m_indexBroken) {
        try {
            for (size_t t = 0; t < m_index->Tags().size(); ++t) {
                const int field = m_header.FieldIndex(m_index->Tags()[t].expression);
                m_index->Insert(t, {CdxKey::OfRecord(m_edit.data(), m_header, field, m_path, recNo), recNo, 0});
            }
        } catch (const DbfError&) {
            m_indexBroken = true;  // the row stands; the index is rebuilt at commit
        }
    }
    Position(recNo);
}

void DbfTable::Empty()
{
    RequireWriter("Empty");
    const bool ownLock = !m_batch;
    if (ownLock)
        m_file->LockExclusive();
    struct Release {
        DbfFile* file;
        bool own;
        ~Release()
        {
            if (own)
                file->Unlock();
        }
    } release{m_file.get(), ownLock};
    // Count first, then the end mark, then the cut: a table at every moment.
    char stamp[7];
    DbfHeader::StampAndCount(0, stamp);
    m_file->WriteAt(1, stamp, 7);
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
        const QString indexPath = m_index->Path();
        m_index.reset();
        CdxFile::Write(indexPath, tags, 0);
        m_index = std::make_unique<CdxFile>(indexPath, true, m_header);
        m_indexBroken = false;
    }
    Position(0);
}
