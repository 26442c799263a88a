// Text pieces of exported rows, appended to one output buffer without locale
// machinery: Windows-1251 column bytes as UTF-8, JSON strings and numbers,
// CSV fields.
#pragma once

#include <QByteArrayView>
#include <string>
#include <string_view>

namespace RowText {

// Column bytes without their trailing blanks and NULs (and, for numbers, the leading blanks).
QByteArrayView TrimmedText(QByteArrayView stored);
QByteArrayView TrimmedNumber(QByteArrayView stored);

void AppendUtf8(std::string& out, QByteArrayView cp1251);
// A quoted JSON string of UTF-8 text: quotes, backslashes and control characters escaped.
void AppendJsonString(std::string& out, std::string_view utf8);
void AppendJsonStringCp1251(std::string& out, QByteArrayView cp1251);
// The stored text of a number as a JSON number (no leading zeros, no trailing
// decimal zeros); false, with nothing appended, when the text is not a number.
bool AppendJsonNumber(std::string& out, QByteArrayView stored);
// A CSV field: quoted when it holds a comma, a quote or a line end.
void AppendCsvField(std::string& out, std::string_view utf8);
void AppendDecimal(std::string& out, long long value);

}  // namespace RowText
