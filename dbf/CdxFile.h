// The structural compound index (.cdx): a directory of tags, each a compact
// B+ tree of 512-byte pages. Whole files are written at once (creation,
// rebuild); appends insert keys through a page cache flushed at the end of a
// batch. The caller holds the table's lock around every operation.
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
    CdxFile(const QString& path, bool writable, const DbfHeader& table);
    const QString& Path() const { return m_file.Path(); }

    const std::vector<CdxTagInfo>& Tags() const { return m_tags; }
    // Empty when another program wrote the file last.
    std::optional<uint32_t> IndexedCount() const;
    // Every key of a tag in tree order, checking the tree's structure on the
    // way (page bounds, loops, sibling links, separators, order).
    std::vector<CdxEntry> ReadKeys(const CdxTagInfo& tag) const;

    void Insert(size_t tag, CdxEntry entry);
    // Writes the changed pages; marks the file as being updated until done.
    void Flush(uint32_t indexedCount);
    void Sync() { m_file.Sync(); }

private:
    struct Step {
        uint32_t page;
        size_t index;
    };
    void ReadDirectory(const DbfHeader& table);
    CdxPage ReadPage(uint32_t offset, const CdxKeyFormat& format, int64_t fileSize) const;
    CdxPage& Load(uint32_t offset, const CdxKeyFormat& format);
    uint32_t NewPage(CdxPage page, const CdxKeyFormat& format);
    void Rebalance(CdxTagInfo& tag, std::vector<Step>& path, uint32_t pageOffset, size_t insertedAt);
    void RaiseLast(const CdxTagInfo& tag, const std::vector<Step>& path, size_t level, uint32_t child);
    void WriteIndexedCount(uint32_t count);

    DbfFile m_file;
    std::vector<CdxTagInfo> m_tags;
    std::map<uint32_t, CdxPage> m_cache;
    std::map<uint32_t, CdxKeyFormat> m_pageFormat;  // of each cached page's tag
    std::set<uint32_t> m_dirty;
    std::set<size_t> m_dirtyTags;
    int64_t m_end = 0;
};
