// The text of N columns: right-aligned ASCII digits, '.' and the declared
// decimals, spaces on the left; a blank field reads as 0.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace NumberText {

// False when the value is not finite or cannot be written in the width
// without losing integer digits.
bool FormatDouble(double value, int width, int decimals, char* out);
bool FormatInteger(int64_t value, int width, int decimals, char* out);
// False when the text is not a number.
bool Parse(const char* text, int width, double* value);

// The layouts the engine writes (N(20,10) and N(11,0)) read in a few word
// operations: blanks, an optional '-', digits, and '.' with all the declared
// decimals. The value is the one Parse gives; false when the text is in any
// other form (Parse reads it then). Only for widths where HasFixedLayout holds.
bool HasFixedLayout(int width, int decimals);
inline bool ParseFixed(const char* text, int width, int decimals, double* value);

namespace Detail {

static_assert(std::endian::native == std::endian::little, "the word operations read the leftmost byte as the lowest");

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLimit = uint64_t(1) << 53;  // every integer up to here is exact in a double
constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
constexpr uint64_t kIntegerPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

inline uint64_t Load(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// 0x80 in each byte of `word` that is 0, nothing elsewhere (no carry between bytes).
inline uint64_t ZeroBytes(uint64_t word)
{
    constexpr uint64_t low7 = 0x7F * kOnes;
    return ~(((word & low7) + low7) | word | low7);
}

// 0x80 in each byte of `word` that is c.
inline uint64_t ByteIs(uint64_t word, uint8_t c) { return ZeroBytes(word ^ (c * kOnes)); }

inline bool EightDigitChars(uint64_t word)
{
    return ((word & (0xF0 * kOnes)) | (((word + 0x06 * kOnes) & (0xF0 * kOnes)) >> 4)) == 0x33 * kOnes;
}

// Eight digit characters, the first the most significant.
inline uint64_t EightDigits(uint64_t word)
{
    word -= 0x30 * kOnes;
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
}

// Part of an integer part: its blanks read as '0' (a leading '0' changes no
// value); false unless the blanks come first and the rest are digits.
// `blanks`: 0xFF in each blank byte.
inline bool IntegerWord(uint64_t word, uint64_t* digits, uint64_t* blanks)
{
    *blanks = (ByteIs(word, ' ') >> 7) * 0xFF;
    *digits = word | (*blanks & (0x10 * kOnes));
    return !(*blanks & (*blanks + 1)) && EightDigitChars(*digits);
}

// The text's first n (1..8) bytes as the right end of a word of blanks; `first8` holds them.
inline uint64_t RightAligned(uint64_t first8, int n)
{
    return n == 8 ? first8 : (first8 << (64 - 8 * n)) | ((0x20 * kOnes) >> (8 * n));
}

}  // namespace Detail

// Reads non-negative numbers only: a '-' (rare in the archives) goes to Parse.
inline bool ParseFixed(const char* text, int width, int decimals, double* value)
{
    using namespace Detail;
    const int integerWidth = decimals ? width - decimals - 1 : width;
    // The integer part as up to 16 bytes: `left` (blanks in front) then `right`.
    uint64_t right, rightBlanks;
    if (!IntegerWord(Load(text + integerWidth - 8), &right, &rightBlanks))
        return false;
    uint64_t integer = EightDigits(right);
    if (integerWidth == 9) {
        const unsigned first = unsigned(uint8_t(text[0])) - '0';
        if (first <= 9 && !rightBlanks)
            integer += first * 100000000;
        else if (text[0] != ' ')
            return false;  // not a digit, or a digit before blanks
    } else {
        uint64_t left, leftBlanks;
        if (!IntegerWord(RightAligned(Load(text), integerWidth - 8), &left, &leftBlanks) ||
            (leftBlanks != ~uint64_t(0) && rightBlanks))
            return false;
        integer += EightDigits(left) * 100000000;
    }
    uint64_t mantissa = integer;
    if (decimals) {
        const char* fraction = text + integerWidth + 1;
        const uint64_t eight = Load(fraction);
        if (text[integerWidth] != '.' || !EightDigitChars(eight))
            return false;
        uint64_t part = EightDigits(eight);
        for (int i = 8; i < decimals; ++i) {
            const unsigned d = unsigned(uint8_t(fraction[i])) - '0';
            if (d > 9)
                return false;
            part = part * 10 + d;
        }
        if (integer > kLimit / kIntegerPowers[decimals])
            return false;
        mantissa = integer * kIntegerPowers[decimals] + part;
    }
    if (mantissa > kLimit)
        return false;
    // An exact integer over an exact power of ten: the quotient is correctly rounded.
    *value = double(int64_t(mantissa)) / kPowers[decimals];
    return true;
}

}  // namespace NumberText
