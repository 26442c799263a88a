// Windows-1251 text: the single-byte code page of every text on disk
// (profile files, table strings).
#pragma once

#include <QByteArray>
#include <QString>

namespace Cp1251 {

QString Decode(const char* data, qsizetype size);
inline QString Decode(const QByteArray& bytes) { return Decode(bytes.constData(), bytes.size()); }
// Characters without a Windows-1251 form become '?'.
QByteArray Encode(const QString& text);
// Lower-case form of one Windows-1251 byte: every upper/lower pair of the code page.
unsigned char ToLower(unsigned char c);

}  // namespace Cp1251
