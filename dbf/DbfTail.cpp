#include "DbfTail.h"

#include "DbfFile.h"
#include "DbfHeader.h"
#include "NumberText.h"

#include <QByteArray>
#include <algorithm>

namespace {

// A tail longer than the largest batch is not a batch of ours.
constexpr int64_t kLargestBatch = 16 * 1024 * 1024;

// Complete: a live or deleted row that is not blank (an append that counted
// a row and died before filling it leaves a blank one) with every number
// readable.
bool IsComplete(const char* row, const DbfHeader& header)
{
    if (row[0] != ' ' && row[0] != '*')
        return false;
    if (std::all_of(row + 1, row + header.recordLength, [](char c) { return c == ' '; }))
        return false;
    for (size_t f = 0; f < header.fields.size(); ++f) {
        double value;
        if (header.fields[f].IsNumeric() && !NumberText::Parse(row + header.offsets[f], header.fields[f].width, &value))
            return false;
    }
    return true;
}

}  // namespace

DbfTail DbfTail::Examine(const DbfFile& file, const DbfHeader& header)
{
    DbfTail tail;
    const int64_t end = header.EndOfRecords();
    tail.bytes = file.Size() - end;
    if (tail.bytes == 0) {
        tail.kind = Kind::NoEndMark;
        return tail;
    }
    tail.kind = Kind::CutOff;
    if (tail.bytes > kLargestBatch || (tail.bytes - 1) % header.recordLength != 0)
        return tail;
    QByteArray bytes(tail.bytes, '\0');
    if (file.ReadAt(end, bytes.data(), tail.bytes) != tail.bytes || bytes.back() != DbfHeader::kEndMark)
        return tail;
    const uint32_t rows = uint32_t((tail.bytes - 1) / header.recordLength);
    for (uint32_t i = 0; i < rows; ++i)
        if (!IsComplete(bytes.constData() + int64_t(i) * header.recordLength, header))
            return tail;
    tail.kind = rows == 0 ? Kind::EndMark : Kind::CompleteRows;
    tail.rows = rows;
    return tail;
}
