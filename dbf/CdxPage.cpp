/*
 * Converts a tag page between its 512-byte on-disk form and a CdxPage of whole keys, and measures
 * whether entries fit in one page. Interior pages hold fixed-width entries of key, record number
 * and child. Leaf pages compress each key against the key before it, so keys must be encoded and
 * decoded in page order. LeafSizer applies the same packing rule as Encode, so a writer can fill a
 * leaf entry by entry.
 */
#include "CdxPage.h"

#include "DbfError.h"
#include "LittleEndian.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Leaf layout: attributes, key count, left, right (12 bytes); free space,
// record-number mask, duplicate and trailing masks, their bit counts and the
// bytes per entry (12 bytes); the packed entries from offset 24 (record
// number in the low bits, then duplicate count, then trailing count); the key
// bytes left after dropping the bytes shared with the previous key and the
// trailing pad, stored from the end of the page backwards.
namespace CdxPageCodec {
namespace {

constexpr int kLeafHeader = 24;
constexpr int kInteriorHeader = 12;

uint32_t GetBig32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
void PutBig32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}

// Bits for a count from 0 to the key length: a 10-byte key needs bit_width(10) = 4.
int CountBits(const CdxKeyFormat& format) { return std::bit_width(unsigned(format.length)); }

int BytesPerEntry(uint32_t maxRecNo, const CdxKeyFormat& format)
{
    // For example, record numbers up to 1000 need 10 bits and the two 4-bit counts need 8 more: 18
    // bits round up to 3 bytes. At least one record bit is kept even when every record number is
    // 0.
    const int bits = std::max(1, int(std::bit_width(maxRecNo))) + 2 * CountBits(format);
    return (bits + 7) / 8;
}

int Shared(const std::string& a, const std::string& b)
{
    int n = 0;
    const int limit = int(std::min(a.size(), b.size()));
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

int Trailing(const std::string& key, int shared, char pad)
{
    int n = 0;
    // Stops at the shared prefix, so shared and trailing bytes together never exceed the key
    // length.
    for (int i = int(key.size()) - 1; i >= shared && key[i] == pad; --i)
        ++n;
    return n;
}

// Shared leading bytes never reach into the previous key's dropped trailing
// pad: some readers rebuild that pad with zeros, not with the pad byte.
struct Packing {
    int dup;
    int trail;
};
Packing Pack(const CdxEntry* previous, int previousTrail, const CdxEntry& entry, const CdxKeyFormat& format)
{
    // For example, with 10-byte keys, a previous key "AB" plus 8 pad bytes (trail 8) and an equal
    // entry share 10 bytes, which are clipped to 2; the entry's own trail is then 8, so no key
    // byte is stored.
    const int dup = previous ? std::min(Shared(previous->key, entry.key), format.length - previousTrail) : 0;
    return {dup, Trailing(entry.key, dup, format.pad)};
}

}  // namespace

// Each interior entry is the key plus a 4-byte record number and a 4-byte child: a 10-byte key
// gives 500 / 18 = 27 entries.
int InteriorCapacity(const CdxKeyFormat& format) { return (CdxPage::kSize - kInteriorHeader) / (format.length + 8); }

bool LeafSizer::TryAdd(const CdxEntry& entry)
{
    // The entry width is recomputed with the new largest record number, because a wider record
    // number widens every entry already counted. State changes only when the entry fits. The entry
    // is kept by address as the next entry's predecessor, so it must stay in place until the
    // following call.
    const Packing packing = Pack(m_previous, m_previousTrail, entry, m_format);
    const int stored = m_format.length - packing.dup - packing.trail;
    const uint32_t maxRecNo = std::max(m_maxRecNo, entry.recNo);
    if (kLeafHeader + (m_count + 1) * BytesPerEntry(maxRecNo, m_format) + m_keyBytes + stored > CdxPage::kSize)
        return false;
    m_previous = &entry;
    m_previousTrail = packing.trail;
    ++m_count;
    m_keyBytes += stored;
    m_maxRecNo = maxRecNo;
    return true;
}

void LeafSizer::Reset() { *this = LeafSizer(m_format); }

bool Fits(const CdxPage& page, const CdxKeyFormat& format)
{
    // Interior pages are bounded by entry count alone; leaf entries are tried in page order, as
    // Encode packs them.
    if (!page.IsLeaf())
        return int(page.entries.size()) <= InteriorCapacity(format);
    LeafSizer sizer(format);
    for (const CdxEntry& e : page.entries)
        if (!sizer.TryAdd(e))
            return false;
    return true;
}

void Encode(const CdxPage& page, const CdxKeyFormat& format, uint8_t* out)
{
    std::memset(out, 0, CdxPage::kSize);
    out[0] = uint8_t(page.attributes);
    out[2] = uint8_t(page.entries.size());
    out[3] = uint8_t(page.entries.size() >> 8);
    Put32(out + 4, page.left);
    Put32(out + 8, page.right);
    const int keyLength = format.length;
    if (!page.IsLeaf()) {
        uint8_t* p = out + kInteriorHeader;
        for (const CdxEntry& e : page.entries) {
            std::memcpy(p, e.key.data(), keyLength);
            // The record number and child are big-endian here, unlike the little-endian header
            // fields.
            PutBig32(p + keyLength, e.recNo);
            PutBig32(p + keyLength + 4, e.child);
            p += keyLength + 8;
        }
        return;
    }
    // One entry width serves the whole leaf, chosen by its largest record number.
    uint32_t maxRecNo = 0;
    for (const CdxEntry& e : page.entries)
        maxRecNo = std::max(maxRecNo, e.recNo);
    const int countBits = CountBits(format);
    const int bytes = BytesPerEntry(maxRecNo, format);
    // The record field takes every bit the two counts leave: 18 needed bits in 3 bytes give 24 - 8
    // = 16 record bits.
    const int recBits = bytes * 8 - 2 * countBits;
    const uint32_t countMask = (1u << countBits) - 1;
    // A shift by 32 would be undefined, hence the full mask.
    Put32(out + 14, recBits >= 32 ? 0xFFFFFFFF : (1u << recBits) - 1);
    out[18] = uint8_t(countMask);
    out[19] = uint8_t(countMask);
    out[20] = uint8_t(recBits);
    out[21] = uint8_t(countBits);
    out[22] = uint8_t(countBits);
    out[23] = uint8_t(bytes);
    int keyPos = CdxPage::kSize;
    const CdxEntry* previous = nullptr;
    int previousTrail = 0;
    for (size_t i = 0; i < page.entries.size(); ++i) {
        const CdxEntry& e = page.entries[i];
        const auto [dup, trail] = Pack(previous, previousTrail, e, format);
        previousTrail = trail;
        const int stored = keyLength - dup - trail;
        keyPos -= stored;
        std::memcpy(out + keyPos, e.key.data() + dup, stored);
        uint64_t packed = e.recNo | uint64_t(dup) << recBits | uint64_t(trail) << (recBits + countBits);
        for (int b = 0; b < bytes; ++b)
            out[kLeafHeader + i * bytes + b] = uint8_t(packed >> (8 * b));
        previous = &e;
    }
    // The free space is what lies between the end of the entry table and the lowest key byte.
    const int free = keyPos - kLeafHeader - int(page.entries.size()) * bytes;
    out[12] = uint8_t(free);
    out[13] = uint8_t(free >> 8);
}

CdxPage Decode(const uint8_t* in, const CdxKeyFormat& format, const QString& file, uint32_t offset)
{
    auto corrupt = [&](const QString& what) {
        return DbfError(file, QStringLiteral("index page at offset %1 is corrupt: %2").arg(offset).arg(what));
    };
    CdxPage page;
    page.attributes = uint16_t(in[0] | in[1] << 8);
    const int count = in[2] | in[3] << 8;
    page.left = Get32(in + 4);
    page.right = Get32(in + 8);
    if (page.attributes > 3)
        throw corrupt(QStringLiteral("attributes %1, expected 0 to 3").arg(page.attributes));
    const int keyLength = format.length;
    // The entries are sized once before decoding, so pointers to earlier keys stay valid while
    // later entries are filled.
    page.entries.resize(count);
    if (!page.IsLeaf()) {
        if (count > InteriorCapacity(format))
            throw corrupt(QStringLiteral("%1 keys in an interior page that holds %2").arg(count).arg(InteriorCapacity(format)));
        const uint8_t* p = in + kInteriorHeader;
        for (CdxEntry& e : page.entries) {
            e.key.assign(reinterpret_cast<const char*>(p), keyLength);
            e.recNo = GetBig32(p + keyLength);
            e.child = GetBig32(p + keyLength + 4);
            p += keyLength + 8;
        }
        return page;
    }
    const int recBits = in[20], dupBits = in[21], trailBits = in[22], bytes = in[23];
    // These are checked before any shift or mask is built from these bytes, so a damaged header
    // throws instead of shifting past 64 bits or yielding a record number wider than 32 bits.
    if (bytes < 1 || bytes > 8 || recBits + dupBits + trailBits > bytes * 8 || recBits > 32 || dupBits > 8 || trailBits > 8)
        throw corrupt(QStringLiteral("entry packing %1+%2+%3 bits in %4 bytes").arg(recBits).arg(dupBits).arg(trailBits).arg(bytes));
    if (kLeafHeader + count * bytes > CdxPage::kSize)
        throw corrupt(QStringLiteral("%1 entries of %2 bytes do not fit a page").arg(count).arg(bytes));
    const uint64_t recMask = recBits >= 32 ? 0xFFFFFFFFull : (1ull << recBits) - 1;
    const uint64_t dupMask = (1ull << dupBits) - 1, trailMask = (1ull << trailBits) - 1;
    int keyPos = CdxPage::kSize;
    const int entriesEnd = kLeafHeader + count * bytes;
    const std::string* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        uint64_t packed = 0;
        for (int b = 0; b < bytes; ++b)
            packed |= uint64_t(in[kLeafHeader + i * bytes + b]) << (8 * b);
        CdxEntry& e = page.entries[i];
        e.recNo = uint32_t(packed & recMask);
        const int dup = int(packed >> recBits & dupMask);
        const int trail = int(packed >> (recBits + dupBits) & trailMask);
        // A leaf's first entry has no predecessor to share bytes with.
        if (dup + trail > keyLength || (dup > 0 && !previous))
            throw corrupt(QStringLiteral("entry %1: %2 shared and %3 trailing bytes of a %4-byte key").arg(i).arg(dup).arg(trail).arg(keyLength));
        const int stored = keyLength - dup - trail;
        // Key bytes growing down from the end of the page may not reach into the entry table.
        if (keyPos - stored < entriesEnd)
            throw corrupt(QStringLiteral("entry %1: key bytes overlap the entry table").arg(i));
        keyPos -= stored;
        e.key.reserve(keyLength);
        if (dup)
            e.key.assign(*previous, 0, dup);
        e.key.append(reinterpret_cast<const char*>(in + keyPos), stored);
        e.key.append(trail, format.pad);
        previous = &e.key;
    }
    return page;
}

}  // namespace CdxPageCodec
