/*
 * Creates, parses and serialises the fixed 32-byte DBF table header and its 32-byte column
 * descriptors. ForFields builds a header from validated column definitions, computing each
 * column's record offset and the record and header lengths. Read parses an existing file, reading
 * first one 4096-byte block and then the full header length if it is larger, and checks that the
 * descriptors agree with the recorded lengths. Bytes writes the reverse layout and stamps the
 * current date together with the record count.
 */
#include "DbfHeader.h"

#include "DbfError.h"
#include "LittleEndian.h"
#include "DbfFile.h"

#include <QDate>
#include <cstring>

namespace {



}  // namespace

DbfHeader DbfHeader::ForFields(const DbfFields& fields, bool structuralIndex, const QString& path)
{
    // The descriptor area holds 1 to 255 columns.
    if (fields.empty() || fields.size() > 255)
        throw DbfError(path, QStringLiteral("a table needs 1 to 255 columns, %1 given").arg(fields.size()));
    DbfHeader h;
    h.flags = structuralIndex ? kHasStructuralIndex : 0;
    // Offsets start at 1 because byte 0 of every record is the deletion flag.
    int length = 1;
    for (const DbfField& f : fields) {
        const bool numeric = f.type == 'N';
        if (!IsValidDbfName(f.name))
            throw DbfError(path, QStringLiteral("column name \"%1\" is not 1 to 10 letters, digits or '_'").arg(f.name));
        // Looks for duplicates, ignoring case, among the columns accepted so far.
        if (h.FieldIndex(f.name) >= 0)
            throw DbfError(path, QStringLiteral("column %1 is defined twice").arg(f.name));
        // Numeric decimals must leave room for a point and one digit unless they are zero:
        // N(20,10) passes, and N(5,4) fails because 4 > 5 - 2.
        if (!(f.type == 'C' || numeric) || f.width < 1 || f.width > (numeric ? 20 : 254)
            || f.decimals < 0 || (numeric ? f.decimals > f.width - 2 && f.decimals != 0 : f.decimals != 0))
            throw DbfError(path, QStringLiteral("column %1: type %2 width %3 decimals %4 is not a C(1..254) or N(1..20) column")
                                     .arg(f.name, QChar(f.type), QString::number(f.width), QString::number(f.decimals)));
        h.fields.push_back(f);
        h.fields.back().name = f.name.toUpper();
        h.offsets.push_back(length);
        length += f.width;
    }
    h.recordLength = uint16_t(length);
    // 32 bytes of header, 32 per column and 2 closing bytes: three columns give 130.
    h.headerLength = uint16_t(32 + 32 * fields.size() + 2);
    return h;
}

DbfHeader DbfHeader::Read(const DbfFile& file, bool wholeRecords)
{
    const QString& path = file.Path();
    // One read takes in the whole header of most tables; a short file is
    // read again exactly, for the error that names what is missing.
    QByteArray bytes(4096, '\0');
    const int64_t got = file.ReadAt(0, bytes.data(), bytes.size());
    // Only a file shorter than 32 bytes fails here, and the exact reread throws the "truncated"
    // message.
    if (got < 32)
        file.ReadExactly(0, bytes.data(), 32, "the table header");
    const auto* head = reinterpret_cast<const uint8_t*>(bytes.constData());
    DbfHeader h;
    h.version = head[0];
    h.recordCount = Get32(head + 4);
    h.headerLength = Get16(head + 8);
    h.recordLength = Get16(head + 10);
    h.flags = head[28];
    h.codePage = head[29];
    if (h.version != 0x03 && h.version != 0x83 && h.version != 0xF5 && h.version != 0x30 && h.version != 0x31)
        throw DbfError(path, QStringLiteral("not a FoxPro table: version byte 0x%1").arg(h.version, 2, 16, QLatin1Char('0')));
    // 65 is the smallest header: 32 bytes, one column descriptor and the 0x0D terminator.
    if (h.headerLength < 32 + 32 + 1)
        throw DbfError(path, QStringLiteral("header length %1 leaves no room for a column").arg(h.headerLength));

    // Headers longer than the first 4096-byte read are read again at their full length.
    if (got < h.headerLength) {
        bytes.resize(h.headerLength);
        file.ReadExactly(0, bytes.data(), h.headerLength, "the column descriptors");
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    int length = 1;
    int pos = 32;
    // Descriptors run from byte 32 in 32-byte steps until a 0x0D byte. Both the terminator and
    // each full descriptor must lie within the header length.
    for (;; pos += 32) {
        if (pos >= h.headerLength)
            throw DbfError(path, QStringLiteral("the column descriptors have no 0x0D end within the header length %1").arg(h.headerLength));
        if (p[pos] == 0x0D)
            break;
        if (pos + 32 > h.headerLength)
            throw DbfError(path, QStringLiteral("column descriptor at offset %1 runs past the header length %2").arg(pos).arg(h.headerLength));
        const char* raw = reinterpret_cast<const char*>(p + pos);
        DbfField f;
        // Reads at most 11 name bytes, stopping at the first NUL.
        f.name = QString::fromLatin1(raw, int(strnlen(raw, 11))).toUpper();
        f.type = char(p[pos + 11]);
        f.width = p[pos + 16];
        f.decimals = p[pos + 17];
        if (f.name.isEmpty())
            throw DbfError(path, QStringLiteral("column %1 has no name").arg(h.fields.size() + 1));
        if (!QByteArrayView("CNFDL").contains(f.type) || f.width == 0)
            throw DbfError(path, QStringLiteral("column %1: type '%2' width %3 is not a C, N, F, D or L column")
                                     .arg(f.name, QChar::fromLatin1(f.type), QString::number(f.width)));
        h.fields.push_back(f);
        h.offsets.push_back(length);
        length += f.width;
    }
    if (h.fields.empty())
        throw DbfError(path, QStringLiteral("the table has no columns"));
    // The record length must equal 1 plus the sum of the column widths, or offsets would point
    // into the wrong bytes.
    if (length != h.recordLength)
        throw DbfError(path, QStringLiteral("record length %1 in the header, the columns need %2").arg(h.recordLength).arg(length));
    // wholeRecords set to false skips the size check, for callers that only need the columns.
    if (!wholeRecords)
        return h;
    const int64_t size = file.Size();
    if (h.EndOfRecords() > size)
        throw DbfError(path, QStringLiteral("truncated: %1 records need %2 bytes, the file has %3")
                                 .arg(h.recordCount).arg(h.EndOfRecords()).arg(size));
    return h;
}

QByteArray DbfHeader::Bytes() const
{
    QByteArray bytes(headerLength, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    p[0] = version;
    // Fills bytes 1 to 7: year minus 1900, month and day, then the 32-bit count at byte 4, since
    // out + 3 is p + 4.
    StampAndCount(recordCount, reinterpret_cast<char*>(p + 1));
    Put16(p + 8, headerLength);
    Put16(p + 10, recordLength);
    p[28] = flags;
    p[29] = codePage;
    for (size_t i = 0; i < fields.size(); ++i) {
        uint8_t* d = p + 32 + 32 * i;
        const QByteArray name = fields[i].name.toLatin1();
        // Names are cut to 10 bytes, and the zero-filled buffer leaves byte 10 as the name's
        // terminator.
        std::memcpy(d, name.constData(), std::min<qsizetype>(name.size(), 10));
        d[11] = uint8_t(fields[i].type);
        d[16] = uint8_t(fields[i].width);
        d[17] = uint8_t(fields[i].decimals);
    }
    // The 0x0D goes right after the last descriptor, and the header's last byte stays zero.
    p[32 + 32 * fields.size()] = 0x0D;
    return bytes;
}

void DbfHeader::StampAndCount(uint32_t count, char out[7])
{
    const QDate today = QDate::currentDate();
    out[0] = char(today.year() - 1900);
    out[1] = char(today.month());
    out[2] = char(today.day());
    Put32(reinterpret_cast<uint8_t*>(out + 3), count);
}

// Linear search that ignores case, returning -1 when no column has the name.
int DbfHeader::FieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}
