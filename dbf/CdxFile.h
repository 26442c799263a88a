// The structural compound index (.cdx): a directory of tags, each a compact
// B+ tree of 512-byte pages. Whole files are written at once (creation, a
// rebuild nobody else watches); appends insert keys through a page cache
// flushed at the end of a batch. The file is held open under a shared open
// lock; the caller holds the index lock (DbfLockScheme::kIndexByte) around
// every read and write of pages.
#pragma once

#include "CdxPage.h"
#include "DbfFile.h"
#include "DbfHeader.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

struct CdxTagInfo {
    QString name;
    QString expression;  // a column name
    uint32_t headerOffset = 0;
    uint32_t root = 0;
    CdxKeyFormat format;
};

struct CdxTagContent {
    QString name;
    QString expression;
    CdxKeyFormat format;
    std::vector<CdxEntry> entries;  // sorted by CdxLess
};

class CdxFile {
public:
    // The record count the index covers is kept in reserved header bytes;
    // kUpdating while a writer changes pages.
    static constexpr uint32_t kUpdating = 0xFFFFFFFF;

    // Writes a complete index file: first to a temporary file, then renamed
    // over the path, so a kill never leaves half a file under the name.
    static void Write(const QString& path, const std::vector<CdxTagContent>& tags, uint32_t indexedCount);

    // The table header tells each tag key's kind (character or numeric).
    // Waits (bounded) while another program has the file open exclusively.
    CdxFile(const QString& path, bool writable, const DbfHeader& table);
    const QString& Path() const { return m_file->Path(); }

    // The index lock: shared to read pages, exclusive to write them; waits
    // (bounded) while another program holds it. Kept across Replace.
    void LockIndex(bool exclusive);
    void UnlockIndex();

    const std::vector<CdxTagInfo>& Tags() const { return m_tags; }
    // Empty when another program wrote the file last.
    std::optional<uint32_t> IndexedCount() const;
    // Every key of a tag in tree order, checking the tree's structure on the
    // way: page bounds, loops and depth always; with `strict` also the
    // sibling links of every level, separators and the order across pages.
    std::vector<CdxEntry> ReadKeys(const CdxTagInfo& tag, bool strict = true) const;
    // What can be told of the trees without walking them: each tag's root a
    // well-formed page of the file marked as the root, and the pages it points
    // to pages of the file. Throws a DbfError naming the first that is not.
    void CheckRoots() const;

    // Drops cached pages and reads the tags' roots again (another program
    // may have changed them).
    void Reload();
    void Insert(size_t tag, CdxEntry entry);
    // Writes the changes as a new copy of every changed page and the pages
    // above it, fsync; then switches each tag's root to its new tree; then
    // points the unchanged neighbours' sibling links at the copies; then the
    // count and the pages left unused, fsync. A failure before the switch
    // leaves the index as it was.
    void Flush(uint32_t indexedCount);
    // The pages left unused by earlier updates are reused only while the
    // index is ours and in step: the caller forgets them otherwise.
    void ForgetFreePages();
    // Replaces every tag's tree (same tags, in Tags() order). With nobody
    // else holding the file open: a whole new file renamed over it, which
    // this object then opens. Otherwise new trees past the end of the file,
    // then their roots (the old pages stay unused), so that another program
    // holding the file open keeps using the one index.
    void Replace(const std::vector<CdxTagContent>& tags, uint32_t indexedCount);

private:
    struct Step {
        uint32_t page;
        size_t index;
    };
    void ReadDirectory(const DbfHeader& table);
    void ClearCache();
    void WriteRoot(const CdxTagInfo& tag);
    CdxPage ReadPage(uint32_t offset, const CdxKeyFormat& format, int64_t fileSize) const;
    CdxPage& Load(uint32_t offset, const CdxKeyFormat& format);
    uint32_t NewPage(CdxPage page, const CdxKeyFormat& format);
    void Rebalance(CdxTagInfo& tag, std::vector<Step>& path, uint32_t pageOffset, size_t insertedAt);
    void RaiseLast(const CdxTagInfo& tag, const std::vector<Step>& path, size_t level, uint32_t child);
    void WriteIndexedCount(uint32_t count);
    void WriteState(uint32_t count);
    std::map<uint32_t, uint32_t> CachedParents() const;
    uint32_t Allocate();

    std::unique_ptr<DbfFile> m_file;
    DbfHeader m_table;
    int m_indexLock = 0;  // 0 none, 1 shared, 2 exclusive
    std::vector<CdxTagInfo> m_tags;
    std::map<uint32_t, CdxPage> m_cache;
    std::map<uint32_t, CdxKeyFormat> m_pageFormat;  // of each cached page's tag
    std::set<uint32_t> m_dirty;  // pages whose keys or children changed
    std::set<uint32_t> m_linked;  // pages whose sibling links changed
    std::vector<uint32_t> m_free;  // pages no tree uses
    std::set<size_t> m_dirtyTags;
    int64_t m_stored = 0;  // the file's size: pages from here on are new
    int64_t m_end = 0;  // where the next new page goes
};

// Holds the index lock for a scope.
class CdxIndexLock {
public:
    CdxIndexLock(CdxFile& index, bool exclusive) : m_index(index) { index.LockIndex(exclusive); }
    ~CdxIndexLock() { m_index.UnlockIndex(); }
    CdxIndexLock(const CdxIndexLock&) = delete;
    CdxIndexLock& operator=(const CdxIndexLock&) = delete;

private:
    CdxFile& m_index;
};
