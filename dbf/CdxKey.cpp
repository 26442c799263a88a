/*
 * Builds index keys from one column of a record: character columns are copied byte for byte, and
 * numeric columns are parsed and turned into 8 big-endian bytes that compare in the same order as
 * the numbers.
 */
#include "CdxKey.h"

#include "DbfError.h"
#include "NumberText.h"

#include <bit>
#include <cstdint>

namespace CdxKey {

std::string Numeric(double value)
{
    if (value == 0)
        value = 0;  // -0 sorts as +0
    uint64_t bits = std::bit_cast<uint64_t>(value);
    // Negatives flip every bit and positives flip only the sign bit: 1.0 (0x3FF0...) becomes
    // 0xBFF0..., and -1.0 (0xBFF0...) becomes 0x400F..., so -1 sorts below 1.
    bits = bits >> 63 ? ~bits : bits | 1ull << 63;
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i)
        key[i] = char(bits >> (56 - 8 * i));
    return key;
}

std::string OfRecord(const char* record, const DbfHeader& header, int field, const QString& path, uint32_t recNo)
{
    const DbfField& f = header.fields[field];
    const char* text = record + header.offsets[field];
    if (!f.IsNumeric())
        return std::string(text, f.width);
    double value = 0;
    if (!NumberText::Parse(text, f.width, &value))
        throw DbfError(path, QStringLiteral("record %1, column %2: \"%3\" is not a number")
                                 .arg(recNo).arg(f.name, QString::fromLatin1(text, f.width)));
    return Numeric(value);
}

}  // namespace CdxKey
