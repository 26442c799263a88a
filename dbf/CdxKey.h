// Index keys of a record: character columns as stored, numeric columns as
// 8 bytes whose byte order is the numeric order.
#pragma once

#include "DbfHeader.h"

#include <string>

namespace CdxKey {

std::string Numeric(double value);
// The key of one column of a record; a numeric column whose text is not a
// number throws a DbfError naming the file, record and column.
std::string OfRecord(const char* record, const DbfHeader& header, int field, const QString& path, uint32_t recNo);

}  // namespace CdxKey
