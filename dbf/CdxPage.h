// One 512-byte page of a compact index tree, decoded: a leaf holds
// (key, record) pairs, an interior page (key, record, child) triples where key
// and record are the last ones of the child's subtree.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

struct CdxEntry {
    std::string key;  // key length bytes
    uint32_t recNo = 0;
    uint32_t child = 0;  // interior pages only
};

// Keys order by bytes, equal keys by record number.
inline bool CdxLess(const CdxEntry& a, const CdxEntry& b)
{
    const int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.recNo < b.recNo);
}

struct CdxKeyFormat {
    int length = 8;
    char pad = '\0';  // ' ' for character keys
};

struct CdxPage {
    static constexpr int kSize = 512;
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    static constexpr uint16_t kRoot = 1;
    static constexpr uint16_t kLeaf = 2;

    uint16_t attributes = kLeaf | kRoot;
    uint32_t left = kNone;
    uint32_t right = kNone;
    std::vector<CdxEntry> entries;

    bool IsLeaf() const { return attributes & kLeaf; }
    bool IsRoot() const { return attributes & kRoot; }
};

namespace CdxPageCodec {

int InteriorCapacity(const CdxKeyFormat& format);
bool Fits(const CdxPage& page, const CdxKeyFormat& format);
void Encode(const CdxPage& page, const CdxKeyFormat& format, uint8_t* out);
// Throws a DbfError naming the file and the page's offset when the bytes are
// not a well-formed page.
CdxPage Decode(const uint8_t* in, const CdxKeyFormat& format, const QString& file, uint32_t offset);

// Builds leaf pages one entry at a time, knowing when the next would not fit.
class LeafSizer {
public:
    explicit LeafSizer(const CdxKeyFormat& format) : m_format(format) {}
    bool TryAdd(const CdxEntry& entry);  // false (and nothing added) when it would not fit
    void Reset();

private:
    CdxKeyFormat m_format;
    const CdxEntry* m_previous = nullptr;
    int m_previousTrail = 0;
    int m_count = 0;
    int m_keyBytes = 0;
    uint32_t m_maxRecNo = 0;
};

}  // namespace CdxPageCodec
