/*
 * Reads, changes and rewrites a compound index file whose tags are B-trees of fixed-length keys.
 * Write lays out a whole new file with LayOutTree; the constructor opens the file under a shared
 * lock, and ReadDirectory reads the tag directory and checks each tag's header against the table's
 * columns. Insert walks down a tag, adds a key to a cached leaf, and Rebalance splits pages and
 * keeps separators current; every change stays in the page cache until Flush writes it
 * copy-on-write, switches the roots and records the indexed count with the free page list. Replace
 * rewrites every tree, as a new file when it can lock the file alone, otherwise appended at the
 * end.
 */
#include "CdxFile.h"

#include "DbfError.h"
#include "DbfLocking.h"
#include "LittleEndian.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <functional>

// File layout as written here: the file header (1024 bytes, the directory
// tag's header), the directory's root leaf at 0x400, then per tag its
// 1024-byte header followed by its pages. Pages added by appends and trees
// rebuilt while others hold the file open go to the end of the file; no page
// is ever freed.
namespace {

// Size of the file header and of each tag's header.
constexpr uint32_t kHeaderSize = 1024;
constexpr uint32_t kDirectoryRoot = 0x400;
// Start of the expression pool inside a tag header.
constexpr int kPoolOffset = 0x200;
constexpr int kCountOffset = 0x10;  // reserved bytes: our indexed record count
constexpr int kMagicOffset = 0x14;
constexpr char kMagic[4] = {'V', 'G', 'I', 'X'};
// Reserved bytes too: the number of pages that no tree uses (left by earlier
// updates), then their offsets.
constexpr int kFreeOffset = 0x18;
// At most 64 free offsets: after the count at 0x18 they end at byte 0x11C, before the pool at
// 0x200.
constexpr int kMaxFree = 64;
// A deeper walk is treated as a loop or a damaged tree.
constexpr int kMaxDepth = 32;
// Directory keys are tag names of 10 bytes, padded with spaces.
const CdxKeyFormat kDirectoryFormat{10, ' '};


// Root offset at byte 0, key length at 12, options at 14; the words at 0x1FC and 0x1FE give the
// key expression's place and length in the pool, which ReadDirectory reads back.
void WriteTagHeader(uint8_t* p, uint32_t root, int keyLength, uint8_t options, const QByteArray& expression)
{
    std::memset(p, 0, kHeaderSize);
    Put32(p, root);
    Put16(p + 12, uint16_t(keyLength));
    p[14] = options;
    p[15] = 1;
    // Expression pool: the key expression, then the (empty) FOR expression.
    const int keyLen = int(expression.size()) + 1;
    std::memcpy(p + kPoolOffset, expression.constData(), expression.size());
    Put16(p + 0x1F8, uint16_t(keyLen));
    Put16(p + 0x1FA, 1);
    Put16(p + 0x1FC, 0);
    Put16(p + 0x1FE, uint16_t(keyLen));
}

// Lays out a tree for sorted entries from firstPage on: leaves filled in
// order, then each interior level. Returns the root's offset.
uint32_t LayOutTree(const std::vector<CdxEntry>& entries, const CdxKeyFormat& format, uint32_t firstPage,
                    std::vector<std::pair<uint32_t, CdxPage>>& pages)
{
    // Entries are packed into leaves in order, a new leaf starting when the next entry does not
    // fit; with no entries one empty leaf remains and becomes the root.
    std::vector<CdxPage> level;
    CdxPageCodec::LeafSizer sizer(format);
    level.emplace_back();
    for (const CdxEntry& e : entries) {
        if (!sizer.TryAdd(e)) {
            level.emplace_back();
            sizer.Reset();
            // The first entry of a fresh leaf is taken without checking that it fits.
            sizer.TryAdd(e);
        }
        level.back().entries.push_back(e);
    }
    // Each level is placed right after the one below it, leaves first, so the root is the last
    // page laid out.
    uint32_t next = firstPage;
    const int capacity = CdxPageCodec::InteriorCapacity(format);
    for (;;) {
        // A level of a single page is the root.
        const bool root = level.size() == 1;
        std::vector<CdxPage> parents;
        for (size_t i = 0; i < level.size(); ++i) {
            CdxPage& page = level[i];
            const uint32_t offset = next + uint32_t(i) * CdxPage::kSize;
            // Only the leaf bit is kept; the root bit is set on the root alone, and any other
            // attribute is cleared.
            page.attributes = uint16_t((page.attributes & CdxPage::kLeaf) | (root ? CdxPage::kRoot : 0));
            page.left = i ? offset - CdxPage::kSize : CdxPage::kNone;
            page.right = i + 1 < level.size() ? offset + CdxPage::kSize : CdxPage::kNone;
            if (!root) {
                // Every `capacity` pages start a new parent, whose entry for each child carries
                // the child's last key: with capacity 3, 7 leaves give parents of 3, 3 and 1
                // entries, then a root of 3.
                if (i % capacity == 0) {
                    parents.emplace_back();
                    parents.back().attributes = 0;
                }
                CdxEntry up = page.entries.back();
                up.child = offset;
                parents.back().entries.push_back(std::move(up));
            }
            pages.emplace_back(offset, std::move(page));
        }
        next += uint32_t(level.size()) * CdxPage::kSize;
        if (root)
            return next - CdxPage::kSize;
        level = std::move(parents);
    }
}

}  // namespace

void CdxFile::Write(const QString& path, const std::vector<CdxTagContent>& tags, uint32_t indexedCount)
{
    // Tags are sorted by name so the directory leaf gets its entries in order.
    std::vector<CdxTagContent> sorted = tags;
    std::sort(sorted.begin(), sorted.end(), [](const CdxTagContent& a, const CdxTagContent& b) { return a.name < b.name; });
    // The buffer starts with the file header followed by the directory's root leaf at 0x400; each
    // tag's header is placed at the buffer's current end.
    QByteArray bytes(kHeaderSize + CdxPage::kSize, '\0');
    CdxPage directory;
    for (const CdxTagContent& tag : sorted) {
        const uint32_t headerOffset = uint32_t(bytes.size());
        std::vector<std::pair<uint32_t, CdxPage>> pages;
        // A tag's pages start right after its own header.
        const uint32_t root = LayOutTree(tag.entries, tag.format, headerOffset + kHeaderSize, pages);
        bytes.resize(headerOffset + kHeaderSize + pages.size() * CdxPage::kSize);
        // The pointer is taken again after each resize, because the resize may move the data.
        auto* base = reinterpret_cast<uint8_t*>(bytes.data());
        // Tags are written with options 0x60 and the file header with 0xE0; ReadDirectory requires
        // bit 0x40 in the file header.
        WriteTagHeader(base + headerOffset, root, tag.format.length, 0x60, tag.expression.toUpper().toLatin1());
        for (const auto& [offset, page] : pages)
            CdxPageCodec::Encode(page, tag.format, base + offset);
        // The directory key is the upper-cased name padded to 10 bytes; the record number field
        // carries the tag header's offset, which ReadDirectory reads back as headerOffset.
        directory.entries.push_back({tag.name.toUpper().leftJustified(10, QLatin1Char(' ')).toStdString(), headerOffset, 0});
    }
    // The whole directory must fit one leaf page; too many tags throw before anything is written.
    if (!CdxPageCodec::Fits(directory, kDirectoryFormat))
        throw DbfError(path, QStringLiteral("%1 tags do not fit the tag directory").arg(tags.size()));
    auto* base = reinterpret_cast<uint8_t*>(bytes.data());
    WriteTagHeader(base, kDirectoryRoot, 10, 0xE0, QByteArray());
    // The free page count at 0x18 stays zero from the buffer's initial fill, so a new file has no
    // free pages.
    Put32(base + kCountOffset, indexedCount);
    std::memcpy(base + kMagicOffset, kMagic, 4);
    CdxPageCodec::Encode(directory, kDirectoryFormat, base + kDirectoryRoot);

    DbfFile::ReplaceWhole(path, bytes, QStringLiteral("cannot replace the index file"));
}

// The file is opened for reading or for both, then shared-locked before the directory is read.
CdxFile::CdxFile(const QString& path, bool writable, const DbfHeader& table)
    : m_file(std::make_unique<DbfFile>(path, writable ? DbfFile::Access::ReadWrite : DbfFile::Access::Read)), m_table(table)
{
    DbfLocking::OpenShared(*m_file);
    ReadDirectory(table);
}

void CdxFile::LockIndex(bool exclusive)
{
    // Waits until the one-byte index range can be locked; m_indexLock records 1 for shared and 2
    // for exclusive, so Replace can take the same lock again on a new file.
    DbfLocking::Wait(Path(), [&] { return m_file->TryLockRange(DbfLockScheme::kIndexByte, 1, exclusive); });
    m_indexLock = exclusive ? 2 : 1;
}

void CdxFile::UnlockIndex()
{
    m_file->UnlockRange(DbfLockScheme::kIndexByte, 1);
    m_indexLock = 0;
}

void CdxFile::ClearCache()
{
    // Dropping the cache throws away every change not yet flushed.
    m_cache.clear();
    m_pageFormat.clear();
    m_dirty.clear();
    m_linked.clear();
    m_dirtyTags.clear();
    m_stored = m_file->Size();
    // m_end is the stored size rounded up to a whole page, so new pages never overlap the last
    // partly stored page.
    m_end = (m_stored + CdxPage::kSize - 1) / CdxPage::kSize * CdxPage::kSize;
}

namespace {

// Cuts off what a failed write added; the error that made it fail is the one to report.
void CutBack(DbfFile& file, int64_t size)
{
    try {
        // A failed truncation is ignored, so the error that made the write fail is what
        // propagates.
        file.Truncate(size);
    } catch (const DbfError&) {
    }
}

}  // namespace

void CdxFile::Reload()
{
    // Rereads the directory with the same table, dropping the cache and the pending changes.
    ReadDirectory(m_table);
}

void CdxFile::ReadDirectory(const DbfHeader& table)
{
    ClearCache();
    m_tags.clear();
    const QString& path = m_file->Path();
    uint8_t header[kHeaderSize];
    m_file->ReadExactly(0, header, kHeaderSize, "the index header");
    // The file header must have 10-byte keys and option bit 0x40, as Write sets them.
    if (Get16(header + 12) != 10 || !(header[14] & 0x40))
        throw DbfError(path, QStringLiteral("not a compound index: key length %1, options 0x%2")
                                 .arg(Get16(header + 12)).arg(header[14], 2, 16, QLatin1Char('0')));
    m_free.clear();
    const uint32_t freeCount = Get32(header + kFreeOffset);
    // The free list is read only when the magic is present, the count does not mark an unfinished
    // update, and it holds at most kMaxFree entries.
    if (std::memcmp(header + kMagicOffset, kMagic, 4) == 0 && Get32(header + kCountOffset) != kUpdating && freeCount <= kMaxFree)
        for (uint32_t i = 0; i < freeCount; ++i) {
            const uint32_t offset = Get32(header + kFreeOffset + 4 + 4 * i);
            // One offset off a page boundary, below 2048 bytes or past the stored end empties the
            // whole list, so no page of uncertain use is handed out again.
            if (offset % CdxPage::kSize != 0 || offset < 2 * kHeaderSize || offset + CdxPage::kSize > m_stored) {
                m_free.clear();
                break;
            }
            m_free.push_back(offset);
        }
    CdxTagInfo directory;
    directory.name = QStringLiteral("(tag directory)");
    directory.root = Get32(header);
    directory.format = kDirectoryFormat;
    // The directory is itself read as a tree, each key a tag name and each record number its
    // header offset.
    for (const CdxEntry& entry : ReadKeys(directory)) {
        CdxTagInfo tag;
        tag.name = QString::fromLatin1(entry.key.data(), int(entry.key.size())).trimmed();
        tag.headerOffset = entry.recNo;
        uint8_t th[kHeaderSize];
        // The tag header must lie wholly inside the file before it is read.
        if (int64_t(tag.headerOffset) + kHeaderSize > m_stored)
            throw DbfError(path, QStringLiteral("tag %1: header offset %2 is past the end of the file")
                                     .arg(tag.name, QString::number(tag.headerOffset)));
        m_file->ReadExactly(tag.headerOffset, th, kHeaderSize, "a tag header");
        tag.root = Get32(th);
        const int keyPos = Get16(th + 0x1FC), keyLen = Get16(th + 0x1FE);
        // The key expression must be at least one byte and lie inside the tag header.
        if (keyLen < 1 || kPoolOffset + keyPos + keyLen > int(kHeaderSize))
            throw DbfError(path, QStringLiteral("tag %1: key expression at %2, length %3 lies outside its header")
                                     .arg(tag.name, QString::number(keyPos), QString::number(keyLen)));
        const char* expression = reinterpret_cast<const char*>(th + kPoolOffset + keyPos);
        // The expression ends at its first zero byte within keyLen, with padding trimmed.
        tag.expression = QString::fromLatin1(expression, int(strnlen(expression, keyLen))).trimmed();
        const int field = table.FieldIndex(tag.expression);
        if (field < 0)
            throw DbfError(path, QStringLiteral("tag %1: key expression \"%2\" is not a column of the table").arg(tag.name, tag.expression));
        const DbfField& f = table.fields[field];
        // Numeric columns take 8-byte keys padded with zero bytes; other columns take keys of the
        // column's width padded with spaces.
        tag.format = f.IsNumeric() ? CdxKeyFormat{8, '\0'} : CdxKeyFormat{f.width, ' '};
        // A key length in the header that differs from what the column needs is an error, not
        // something corrected.
        if (Get16(th + 12) != tag.format.length)
            throw DbfError(path, QStringLiteral("tag %1: key length %2, column %3 needs %4")
                                     .arg(tag.name, QString::number(Get16(th + 12)), f.name, QString::number(tag.format.length)));
        m_tags.push_back(tag);
    }
}

// Without the magic nothing is known and the result is empty; an update that did not finish leaves
// kUpdating as the count.
std::optional<uint32_t> CdxFile::IndexedCount() const
{
    uint8_t bytes[8];
    m_file->ReadExactly(kCountOffset, bytes, 8, "the index header");
    if (std::memcmp(bytes + 4, kMagic, 4) != 0)
        return std::nullopt;
    return Get32(bytes);
}

CdxPage CdxFile::ReadPage(uint32_t offset, const CdxKeyFormat& format, int64_t fileSize) const
{
    // An offset must be on a page boundary, past the file header and wholly inside fileSize.
    if (offset % CdxPage::kSize != 0 || offset < kHeaderSize || int64_t(offset) + CdxPage::kSize > fileSize)
        throw DbfError(m_file->Path(), QStringLiteral("index page offset %1 is not a page of the %2-byte file").arg(offset).arg(fileSize));
    uint8_t bytes[CdxPage::kSize];
    m_file->ReadExactly(offset, bytes, CdxPage::kSize, "an index page");
    return CdxPageCodec::Decode(bytes, format, m_file->Path(), offset);
}

// Only each root and the offsets it points to are checked; pages below are not read.
void CdxFile::CheckRoots() const
{
    const int64_t size = m_file->Size();
    for (const CdxTagInfo& tag : m_tags) {
        const CdxPage root = ReadPage(tag.root, tag.format, size);
        if (!root.IsRoot())
            throw DbfError(m_file->Path(), QStringLiteral("tag %1: the page at its root offset %2 is not marked as a root").arg(tag.name, QString::number(tag.root)));
        if (root.IsLeaf())
            continue;
        if (root.entries.empty())
            throw DbfError(m_file->Path(), QStringLiteral("tag %1: its root is an interior page without keys").arg(tag.name));
        for (const CdxEntry& e : root.entries)
            if (e.child % CdxPage::kSize != 0 || e.child < kHeaderSize || int64_t(e.child) + CdxPage::kSize > size)
                throw DbfError(m_file->Path(), QStringLiteral("tag %1: its root points to offset %2, not a page of the %3-byte file")
                                                   .arg(tag.name, QString::number(e.child), QString::number(size)));
    }
}

// Walks the tree depth first, left to right, collecting leaf keys in order; it always rejects
// loops, depth beyond kMaxDepth, root marks off depth 0 and leaves at different depths. Strict
// also checks sibling links, order across pages, separators against their child's last key and the
// right end of each level; otherwise order is checked within each page only.
std::vector<CdxEntry> CdxFile::ReadKeys(const CdxTagInfo& tag, bool strict) const
{
    const QString& path = m_file->Path();
    const int64_t size = m_file->Size();
    std::vector<CdxEntry> keys;
    std::set<uint32_t> visited;
    int leafDepth = -1;
    // Per depth: the page met last there and its right link.
    std::vector<std::pair<uint32_t, uint32_t>> previous;
    auto fail = [&](uint32_t offset, const QString& what) {
        return DbfError(path, QStringLiteral("tag %1, page at offset %2: %3").arg(tag.name, QString::number(offset), what));
    };
    std::function<void(uint32_t, int)> walk = [&](uint32_t offset, int depth) {
        if (depth > kMaxDepth || !visited.insert(offset).second)
            throw fail(offset, QStringLiteral("the tree loops back on itself"));
        const CdxPage page = ReadPage(offset, tag.format, size);
        if (page.IsRoot() != (depth == 0))
            throw fail(offset, QStringLiteral("root mark %1 at depth %2").arg(page.IsRoot()).arg(depth));
        if (previous.size() <= size_t(depth))
            previous.resize(depth + 1, {CdxPage::kNone, CdxPage::kNone});
        auto& [left, leftsRight] = previous[depth];
        // The page's left link must be the page met last at this depth, and that page's right link
        // must name this one.
        if (strict && (page.left != left || (left != CdxPage::kNone && leftsRight != offset)))
            throw fail(offset, QStringLiteral("sibling links do not match the tree"));
        left = offset;
        leftsRight = page.right;
        if (page.IsLeaf()) {
            if (leafDepth >= 0 && leafDepth != depth)
                throw fail(offset, QStringLiteral("leaves at depths %1 and %2").arg(leafDepth).arg(depth));
            leafDepth = depth;
            const size_t pageStart = keys.size();
            for (const CdxEntry& e : page.entries) {
                // Strict compares each key with the one before it across all pages; otherwise the
                // first key of a page is not compared with the previous page's last.
                if (keys.size() > (strict ? 0 : pageStart) && !CdxLess(keys.back(), e))
                    throw fail(offset, QStringLiteral("keys out of order at record %1").arg(e.recNo));
                keys.push_back(e);
            }
            return;
        }
        if (page.entries.empty())
            throw fail(offset, QStringLiteral("an interior page without keys"));
        for (const CdxEntry& e : page.entries) {
            walk(e.child, depth + 1);
            // After a child is walked, the last key collected must equal the separator that leads
            // to it.
            if (strict && (keys.empty() || keys.back().key != e.key || keys.back().recNo != e.recNo))
                throw fail(offset, QStringLiteral("separator of child %1 is not its last key").arg(e.child));
        }
    };
    walk(tag.root, 0);
    for (const auto& [last, right] : previous)
        if (strict && right != CdxPage::kNone)
            throw fail(last, QStringLiteral("the last page of its level has a right sibling"));
    return keys;
}

// Pages are read against m_stored, the size when the cache was last cleared, and their format is
// kept for Flush to encode them.
CdxPage& CdxFile::Load(uint32_t offset, const CdxKeyFormat& format)
{
    auto it = m_cache.find(offset);
    if (it == m_cache.end()) {
        it = m_cache.emplace(offset, ReadPage(offset, format, m_stored)).first;
        m_pageFormat[offset] = format;
    }
    return it->second;
}

// New pages always go at m_end, not into free pages, so Flush treats them as added and never moves
// them.
uint32_t CdxFile::NewPage(CdxPage page, const CdxKeyFormat& format)
{
    const uint32_t offset = uint32_t(m_end);
    m_pageFormat[offset] = format;
    m_end += CdxPage::kSize;
    m_cache[offset] = std::move(page);
    m_dirty.insert(offset);
    return offset;
}

void CdxFile::Insert(size_t tagIndex, CdxEntry entry)
{
    CdxTagInfo& tag = m_tags.at(tagIndex);
    // A key of any other length would corrupt the fixed-length leaf, so it is refused before any
    // page is touched.
    if (entry.key.size() != size_t(tag.format.length))
        throw DbfError(Path(), QStringLiteral("tag %1: a %2-byte key for %3-byte keys")
                                   .arg(tag.name, QString::number(entry.key.size()), QString::number(tag.format.length)));
    std::vector<Step> path;
    uint32_t offset = tag.root;
    for (;;) {
        if (int(path.size()) > kMaxDepth)
            throw DbfError(Path(), QStringLiteral("tag %1: the tree is deeper than %2 levels").arg(tag.name, QString::number(kMaxDepth)));
        CdxPage& page = Load(offset, tag.format);
        if (page.IsLeaf())
            break;
        if (page.entries.empty())
            throw DbfError(Path(), QStringLiteral("tag %1: interior page at offset %2 has no keys").arg(tag.name, QString::number(offset)));
        // The first separator not below the entry leads to the child that holds it; an entry above
        // every separator goes to the last child.
        auto it = std::lower_bound(page.entries.begin(), page.entries.end(), entry, CdxLess);
        const size_t index = it == page.entries.end() ? page.entries.size() - 1 : size_t(it - page.entries.begin());
        path.push_back({offset, index});
        offset = page.entries[index].child;
    }
    CdxPage& leaf = Load(offset, tag.format);
    // upper_bound places a new entry after any equal ones; its position guides how Rebalance
    // splits.
    auto it = std::upper_bound(leaf.entries.begin(), leaf.entries.end(), entry, CdxLess);
    const size_t at = size_t(it - leaf.entries.begin());
    leaf.entries.insert(it, std::move(entry));
    Rebalance(tag, path, offset, at);
}

// Splits the page at offset while it does not fit, carrying the split up the
// path; then keeps the ancestors' separators equal to their children's last keys.
void CdxFile::Rebalance(CdxTagInfo& tag, std::vector<Step>& path, uint32_t offset, size_t insertedAt)
{
    // level counts the page's depth on the path; 0 is the root.
    for (size_t level = path.size();; --level) {
        CdxPage& page = Load(offset, tag.format);
        m_dirty.insert(offset);
        if (CdxPageCodec::Fits(page, tag.format)) {
            RaiseLast(tag, path, level, offset);
            return;
        }
        // Appending at the far right keeps the left page full; otherwise halve.
        const size_t count = page.entries.size();
        // Example: ten entries on the rightmost page with the new one last split at 9, leaving 9
        // and 1; otherwise 5 and 5.
        const size_t split = page.right == CdxPage::kNone && insertedAt + 1 == count ? count - 1 : count / 2;
        CdxPage right;
        right.attributes = uint16_t(page.attributes & CdxPage::kLeaf);
        right.entries.assign(std::make_move_iterator(page.entries.begin() + split), std::make_move_iterator(page.entries.end()));
        page.entries.resize(split);
        // The left half can no longer be the root; a new root is made below if this page was it.
        page.attributes &= uint16_t(~CdxPage::kRoot);
        right.left = offset;
        right.right = page.right;
        const uint32_t oldRight = page.right;
        const uint32_t rightOffset = NewPage(std::move(right), tag.format);
        CdxPage& left = Load(offset, tag.format);  // the map may have rebalanced, references stay valid
        left.right = rightOffset;
        if (oldRight != CdxPage::kNone) {
            Load(oldRight, tag.format).left = rightOffset;
            // m_linked records pages whose left link changed but whose keys did not, so Flush
            // rewrites their links too.
            m_linked.insert(oldRight);
        }
        const CdxPage& rightPage = m_cache.at(rightOffset);
        if (!CdxPageCodec::Fits(left, tag.format) || !CdxPageCodec::Fits(rightPage, tag.format))
            throw DbfError(Path(), QStringLiteral("tag %1: a page split at offset %2 does not fit").arg(tag.name, QString::number(offset)));
        CdxEntry lower = left.entries.back(), upper = rightPage.entries.back();
        lower.child = offset;
        upper.child = rightOffset;
        // The split page was the root: a new root with both separators is created, and m_dirtyTags
        // tells Flush to write its offset into the tag header.
        if (level == 0) {
            CdxPage root;
            root.attributes = CdxPage::kRoot;
            root.entries = {std::move(lower), std::move(upper)};
            tag.root = NewPage(std::move(root), tag.format);
            m_dirtyTags.insert(size_t(&tag - m_tags.data()));
            return;
        }
        const Step step = path[level - 1];
        CdxPage& parent = Load(step.page, tag.format);
        // The parent's old separator becomes the left half's last key and the right half's is
        // inserted after it; the loop then checks whether the parent still fits.
        parent.entries[step.index] = std::move(lower);
        parent.entries.insert(parent.entries.begin() + step.index + 1, std::move(upper));
        offset = step.page;
        insertedAt = step.index + 1;
    }
}

// Walks up while the child is its parent's last entry, copying the child's last key into the
// separator; it stops at the first separator that already matches or at a child that is not the
// rightmost, since only rightmost descendants affect higher separators.
void CdxFile::RaiseLast(const CdxTagInfo& tag, const std::vector<Step>& path, size_t level, uint32_t child)
{
    while (level > 0) {
        const Step step = path[--level];
        CdxPage& parent = Load(step.page, tag.format);
        const CdxEntry& last = Load(child, tag.format).entries.back();
        CdxEntry& separator = parent.entries[step.index];
        if (separator.key == last.key && separator.recNo == last.recNo)
            return;
        separator.key = last.key;
        separator.recNo = last.recNo;
        m_dirty.insert(step.page);
        if (step.index + 1 != parent.entries.size())
            return;
        child = step.page;
    }
}

// Count and magic in one 8-byte write, leaving the free list untouched.
void CdxFile::WriteIndexedCount(uint32_t count)
{
    uint8_t bytes[8];
    Put32(bytes, count);
    std::memcpy(bytes + 4, kMagic, 4);
    m_file->WriteAt(kCountOffset, bytes, 8);
}

// The count and the pages no tree uses, in one write.
void CdxFile::WriteState(uint32_t count)
{
    if (m_free.size() > size_t(kMaxFree))
        m_free.resize(kMaxFree);  // the rest stay unused
    // Room for the count, the magic, the free count and up to kMaxFree offsets; only the part in
    // use is written.
    uint8_t bytes[kFreeOffset - kCountOffset + 4 + 4 * kMaxFree];
    Put32(bytes, count);
    std::memcpy(bytes + 4, kMagic, 4);
    Put32(bytes + 8, uint32_t(m_free.size()));
    for (size_t i = 0; i < m_free.size(); ++i)
        Put32(bytes + 12 + 4 * i, m_free[i]);
    m_file->WriteAt(kCountOffset, bytes, 12 + 4 * int64_t(m_free.size()));
}

void CdxFile::ForgetFreePages()
{
    m_free.clear();
}

void CdxFile::WriteRoot(const CdxTagInfo& tag)
{
    uint8_t bytes[4];
    Put32(bytes, tag.root);
    // The root offset is the first four bytes of the tag header, so one 4-byte write switches a
    // tag to its new tree.
    m_file->WriteAt(tag.headerOffset, bytes, 4);
}

// Pages read from the cache down from each tag's root: the parent of each
// cached page that a cached interior page points at.
std::map<uint32_t, uint32_t> CdxFile::CachedParents() const
{
    // Only cached pages reached from cached roots get a parent; a page outside that walk has none.
    std::map<uint32_t, uint32_t> parents;
    std::vector<uint32_t> pending;
    for (const CdxTagInfo& tag : m_tags)
        if (m_cache.count(tag.root))
            pending.push_back(tag.root);
    while (!pending.empty()) {
        const uint32_t offset = pending.back();
        pending.pop_back();
        const CdxPage& page = m_cache.at(offset);
        if (page.IsLeaf())
            continue;
        for (const CdxEntry& e : page.entries)
            if (m_cache.count(e.child) && parents.emplace(e.child, offset).second)
                pending.push_back(e.child);
    }
    return parents;
}

// Free pages are taken from the back of the list first; otherwise the file's end grows by one
// page.
uint32_t CdxFile::Allocate()
{
    if (!m_free.empty()) {
        const uint32_t offset = m_free.back();
        m_free.pop_back();
        return offset;
    }
    const uint32_t offset = uint32_t(m_end);
    m_end += CdxPage::kSize;
    return offset;
}

// Copy on write: no page of the tree on disk changes before the switch. Every
// changed page, and every page above it, is written anew at a free place
// (past the end of the file, or a page an earlier update left unused), fsync;
// then each tag's root pointer switches to the new tree in one write. Only
// after that, the sibling links of the unchanged pages beside the copied ones
// are pointed at the copies. A failure before the switch cuts the added pages
// off again and leaves the index as it was.
void CdxFile::Flush(uint32_t indexedCount)
{
    // With nothing changed only the count and the free list are written and synced.
    if (m_dirty.empty() && m_dirtyTags.empty() && m_linked.empty()) {
        WriteState(indexedCount);
        m_file->Sync();
        ClearCache();
        return;
    }
    const std::map<uint32_t, uint32_t> parents = CachedParents();
    std::set<uint32_t> roots;
    for (const CdxTagInfo& tag : m_tags)
        roots.insert(tag.root);
    std::set<uint32_t> changed;
    // Each dirty page and all its ancestors up to the root join changed; the climb stops at a page
    // already there.
    for (uint32_t offset : m_dirty)
        for (auto at = offset;;) {
            if (!changed.insert(at).second)
                break;
            const auto up = parents.find(at);
            if (up == parents.end()) {
                if (!roots.count(at))  // its copy would hang in the air
                    throw DbfError(Path(), QStringLiteral("index page at offset %1 changed without its parent").arg(at));
                break;
            }
            at = up->second;
        }
    // Where each changed page that is on disk now goes; new pages keep theirs.
    std::map<uint32_t, uint32_t> moved;
    std::vector<uint32_t> released;
    for (uint32_t offset : changed)
        if (offset < m_stored) {
            moved[offset] = Allocate();
            released.push_back(offset);
        }
    const auto place = [&](uint32_t offset) {
        const auto it = moved.find(offset);
        return it == moved.end() ? offset : it->second;
    };
    // Works on a copy, pointing links and child offsets at the new places of the moved pages.
    const auto relinked = [&](CdxPage page) {
        page.left = page.left == CdxPage::kNone ? page.left : place(page.left);
        page.right = page.right == CdxPage::kNone ? page.right : place(page.right);
        if (!page.IsLeaf())
            for (CdxEntry& e : page.entries)
                e.child = place(e.child);
        return page;
    };
    std::map<uint32_t, QByteArray> added, reused;  // by their new offsets
    // Pages at or past the stored end are appended; the rest overwrite free pages, which no tree
    // uses, so the tree on disk stays intact until the switch.
    for (uint32_t offset : changed) {
        QByteArray bytes(CdxPage::kSize, '\0');
        CdxPageCodec::Encode(relinked(m_cache.at(offset)), m_pageFormat.at(offset), reinterpret_cast<uint8_t*>(bytes.data()));
        (place(offset) >= m_stored ? added : reused)[place(offset)] = bytes;
    }
    // The unchanged pages beside a copied one (and those a split gave a new
    // neighbour) keep their keys; only their links change, after the switch.
    std::map<uint32_t, CdxKeyFormat> neighbours;
    for (uint32_t offset : m_linked)
        neighbours.emplace(offset, m_pageFormat.at(offset));
    // The neighbours of each moved page need their links pointed at its copy; they belong to the
    // same tag, so the moved page's format is used.
    for (const auto& [offset, to] : moved) {
        const CdxPage& page = m_cache.at(offset);
        for (uint32_t side : {page.left, page.right})
            if (side != CdxPage::kNone)
                neighbours.emplace(side, m_pageFormat.at(offset));
    }
    std::vector<std::pair<uint32_t, QByteArray>> links;
    for (const auto& [offset, format] : neighbours) {
        // A neighbour that changed itself is already written as a copy.
        if (changed.count(offset))
            continue;
        QByteArray bytes(CdxPage::kSize, '\0');
        // Load may read a neighbour from disk that was never cached.
        CdxPageCodec::Encode(relinked(Load(offset, format)), format, reinterpret_cast<uint8_t*>(bytes.data()));
        links.emplace_back(offset, bytes);
    }
    // The added pages first: only they need room on the disk.
    try {
        if (!added.empty()) {
            const uint32_t first = added.begin()->first;
            // The added pages are written as one run from the lowest to the highest offset, any
            // gap filled with zeros.
            QByteArray run(int64_t(added.rbegin()->first) + CdxPage::kSize - first, '\0');
            for (const auto& [offset, bytes] : added)
                std::memcpy(run.data() + (offset - first), bytes.constData(), CdxPage::kSize);
            m_file->WriteAt(first, run.constData(), run.size());
        }
        for (const auto& [offset, bytes] : reused)
            m_file->WriteAt(offset, bytes.constData(), CdxPage::kSize);
        m_file->Sync();
    } catch (const DbfError&) {
        // Cuts the file back to its stored size and rereads the directory, dropping the cache, so
        // the index stays as it was before Flush.
        CutBack(*m_file, m_stored);
        Reload();
        throw;
    }
    WriteIndexedCount(kUpdating);  // a writer cut off from here on leaves the index marked stale
    for (size_t t = 0; t < m_tags.size(); ++t)
        if (place(m_tags[t].root) != m_tags[t].root || m_dirtyTags.count(t)) {
            m_tags[t].root = place(m_tags[t].root);
            WriteRoot(m_tags[t]);
        }
    // Only after the switch do the unchanged neighbours get their new links.
    for (const auto& [offset, bytes] : links)
        m_file->WriteAt(offset, bytes.constData(), CdxPage::kSize);
    // The old copies become free only now, so no page of the old tree was reused while it was
    // still the live one.
    m_free.insert(m_free.end(), released.begin(), released.end());
    WriteState(indexedCount);
    m_file->Sync();
    ClearCache();
}

void CdxFile::Replace(const std::vector<CdxTagContent>& tags, uint32_t indexedCount)
{
    // When an exclusive open lock can be had, the whole file is rewritten with Write; on failure
    // TryLockOpen(false) is called before the error is rethrown.
    if (m_file->TryLockOpen(true)) {
        try {
            Write(Path(), tags, indexedCount);
        } catch (const DbfError&) {
            m_file->TryLockOpen(false);
            throw;
        }
        // The path is opened again so m_file reads what Write produced; a held index lock is taken
        // again in the same mode.
        auto fresh = std::make_unique<DbfFile>(Path(), DbfFile::Access::ReadWrite);
        DbfLocking::OpenShared(*fresh);
        const int held = m_indexLock;
        m_file = std::move(fresh);  // the old file's locks go with it
        if (held)
            LockIndex(held == 2);
        ReadDirectory(m_table);
        return;
    }
    // Otherwise the new trees are appended after m_end, one tag after another in m_tags order with
    // m_tags' key formats; tags must give at least that many entries or at() throws.
    ClearCache();
    const int64_t start = m_end;
    QByteArray bytes;
    std::vector<uint32_t> roots;
    for (size_t t = 0; t < m_tags.size(); ++t) {
        std::vector<std::pair<uint32_t, CdxPage>> pages;
        const uint32_t first = uint32_t(start + bytes.size());
        roots.push_back(LayOutTree(tags.at(t).entries, m_tags[t].format, first, pages));
        bytes.resize(bytes.size() + qsizetype(pages.size()) * CdxPage::kSize);
        for (const auto& [offset, page] : pages)
            CdxPageCodec::Encode(page, m_tags[t].format, reinterpret_cast<uint8_t*>(bytes.data()) + (offset - start));
    }
    try {
        // All new pages go in one write and are synced before any root changes; a failure cuts
        // them off again.
        m_file->WriteAt(start, bytes.constData(), bytes.size());
        m_file->Sync();
    } catch (const DbfError&) {
        CutBack(*m_file, m_stored);
        throw;
    }
    WriteIndexedCount(kUpdating);
    for (size_t t = 0; t < m_tags.size(); ++t) {
        m_tags[t].root = roots[t];
        WriteRoot(m_tags[t]);
    }
    // The old trees' pages are not added to the free list, and the earlier free entries are
    // dropped.
    m_free.clear();
    WriteState(indexedCount);
    m_file->Sync();
    ClearCache();
}
