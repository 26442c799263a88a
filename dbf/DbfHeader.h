// The table file's header: 32 bytes, one 32-byte descriptor per column, 0x0D.
#pragma once

#include "DbfField.h"

#include <QByteArray>
#include <cstdint>

class DbfFile;

struct DbfHeader {
    static constexpr uint8_t kVersion = 0x03;  // C and N columns, no memo
    static constexpr uint8_t kHasStructuralIndex = 0x01;
    static constexpr uint8_t kCp1251 = 0xC9;
    static constexpr char kEndMark = 0x1A;
    static constexpr int kCountOffset = 4;

    uint8_t version = kVersion;
    uint32_t recordCount = 0;
    uint16_t headerLength = 0;
    uint16_t recordLength = 0;
    uint8_t flags = 0;
    uint8_t codePage = kCp1251;
    DbfFields fields;
    std::vector<int> offsets;  // of each column within a record (the flag byte is 0)

    static DbfHeader ForFields(const DbfFields& fields, bool structuralIndex, const QString& path);
    // Reads and checks the header of an open table file; unless told
    // otherwise, a file shorter than its counted records is refused.
    static DbfHeader Read(const DbfFile& file, bool wholeRecords = true);
    QByteArray Bytes() const;
    // Bytes 1..7: the date of the last update and the record count.
    static void StampAndCount(uint32_t count, char out[7]);

    int64_t RecordOffset(uint32_t recNo) const { return headerLength + int64_t(recNo - 1) * recordLength; }
    int64_t EndOfRecords() const { return headerLength + int64_t(recordCount) * recordLength; }
    int FieldIndex(const QString& name) const;  // -1 when absent; case-insensitive
};
