#include "Cp1251.h"

#include <array>

namespace Cp1251 {
namespace {

// Unicode code points of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

char16_t ToUnicode(unsigned char c)
{
    if (c < 0x80)
        return c;
    if (c >= 0xC0)
        return char16_t(0x0410 + (c - 0xC0));
    return kHigh[c - 0x80];
}

unsigned char FromUnicode(char16_t u)
{
    if (u < 0x80)
        return static_cast<unsigned char>(u);
    if (u >= 0x0410 && u <= 0x044F)
        return static_cast<unsigned char>(0xC0 + (u - 0x0410));
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == u && u != 0xFFFD)
            return static_cast<unsigned char>(0x80 + i);
    return '?';
}

}  // namespace

QString Decode(const char* data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QChar(ToUnicode(static_cast<unsigned char>(data[i])));
    return text;
}

QByteArray Encode(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(FromUnicode(text[i].unicode()));
    return bytes;
}

unsigned char ToLower(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
        return c + 32;
    // The capitals of 0x80..0xBF have their small letters scattered over the block.
    switch (c) {
    case 0x80: return 0x90;  // Ђ ђ
    case 0x81: return 0x83;  // Ѓ ѓ
    case 0x8A: return 0x9A;  // Љ љ
    case 0x8C: return 0x9C;  // Њ њ
    case 0x8D: return 0x9D;  // Ќ ќ
    case 0x8E: return 0x9E;  // Ћ ћ
    case 0x8F: return 0x9F;  // Џ џ
    case 0xA1: return 0xA2;  // Ў ў
    case 0xA3: return 0xBC;  // Ј ј
    case 0xA5: return 0xB4;  // Ґ ґ
    case 0xA8: return 0xB8;  // Ё ё
    case 0xAA: return 0xBA;  // Є є
    case 0xAF: return 0xBF;  // Ї ї
    case 0xB2: return 0xB3;  // І і
    case 0xBD: return 0xBE;  // Ѕ ѕ
    default: return c;
    }
}

}  // namespace Cp1251
