#include "NumberText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace NumberText {
namespace {

static_assert(std::endian::native == std::endian::little, "the word operations read the leftmost byte as the lowest");

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLimit = uint64_t(1) << 53;  // every integer up to here is exact in a double
constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
constexpr uint64_t kIntegerPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

uint64_t Load(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// 0x80 in each byte of `word` that is 0, nothing elsewhere (no carry between bytes).
uint64_t ZeroBytes(uint64_t word)
{
    constexpr uint64_t low7 = 0x7F * kOnes;
    return ~(((word & low7) + low7) | word | low7);
}

// 0x80 in each byte of `word` that is c.
uint64_t ByteIs(uint64_t word, uint8_t c) { return ZeroBytes(word ^ (c * kOnes)); }

bool EightDigitChars(uint64_t word)
{
    return ((word & (0xF0 * kOnes)) | (((word + 0x06 * kOnes) & (0xF0 * kOnes)) >> 4)) == 0x33 * kOnes;
}

// Eight digit characters, the first the most significant.
[[gnu::always_inline]] inline uint64_t EightDigits(uint64_t word)
{
    word -= 0x30 * kOnes;
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
}

// Part of an integer part: its blanks read as '0' (a leading '0' changes no
// value); false unless the blanks come first and the rest are digits.
// `blanks`: 0xFF in each blank byte.
[[gnu::always_inline]] inline bool IntegerWord(uint64_t word, uint64_t* digits, uint64_t* blanks)
{
    *blanks = (ByteIs(word, ' ') >> 7) * 0xFF;
    *digits = word | (*blanks & (0x10 * kOnes));
    return !(*blanks & (*blanks + 1)) && EightDigitChars(*digits);
}

// The text's first n (1..8) bytes as the right end of a word of blanks; `first8` holds them.
uint64_t RightAligned(uint64_t first8, int n)
{
    return n == 8 ? first8 : (first8 << (64 - 8 * n)) | ((0x20 * kOnes) >> (8 * n));
}

// Reads non-negative numbers only: a '-' (rare in the archives) goes to Parse.
[[gnu::always_inline]] inline bool Fixed(const char* text, int width, int decimals, double* value)
{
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

bool RightAlign(const char* text, int length, int width, char* out)
{
    if (length <= 0 || length > width)
        return false;
    std::memset(out, ' ', width - length);
    std::memcpy(out + width - length, text, length);
    return true;
}

}  // namespace

bool FormatDouble(double value, int width, int decimals, char* out)
{
    if (!std::isfinite(value))
        return false;
    if (value == 0)
        value = 0;  // no "-0.000"
    char buf[400];
    // Fewer decimals before ever cutting the integer part.
    for (int d = decimals; d >= 0; --d) {
        const int n = std::snprintf(buf, sizeof buf, "%.*f", d, value);
        if (n <= width)
            return RightAlign(buf, n, width, out);
    }
    if (decimals == 0)
        return false;  // an integer column holds whole numbers only
    for (int precision = 16; precision >= 0; --precision) {
        const int n = std::snprintf(buf, sizeof buf, "%.*E", precision, value);
        if (n <= width)
            return RightAlign(buf, n, width, out);
    }
    return false;
}

bool FormatInteger(int64_t value, int width, int decimals, char* out)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    if (decimals > 0) {
        if (n + 1 + decimals >= int(sizeof buf))
            return false;
        buf[n++] = '.';
        for (int i = 0; i < decimals; ++i)
            buf[n++] = '0';
    }
    return RightAlign(buf, n, width, out);
}

template <int Width, int Decimals>
bool ParseLayout(const char* text, double* value)
{
    return Fixed(text, Width, Decimals, value);
}

#if defined(__x86_64__)
namespace {

// The same readers with vector instructions: each text checked and converted
// as a row of 16 digits in a few instructions, without a branch per byte.
// They take exactly the texts the word readers take; neither reads outside
// the column.

#define VG_AVX2 __attribute__((target("avx2")))

// Bit i set when lane i of `v` holds a digit character.
VG_AVX2 inline uint32_t DigitLanes(__m256i v)
{
    const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d)));
}

VG_AVX2 inline uint32_t LanesOf(__m256i v, char c) { return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)))); }

// 16 digit characters or blanks (the most significant first) as a number;
// a blank reads as 0.
VG_AVX2 inline uint64_t SixteenDigits(__m128i chars)
{
    const __m128i digits = _mm_subs_epu8(chars, _mm_set1_epi8('0'));  // a blank falls to 0
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));  // 10 * first + second
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 * first + second
    const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000 * first + second
    const auto both = uint64_t(_mm_cvtsi128_si64(eights));
    return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

// Blanks first, then digits, in the lanes of `lanes`.
inline bool BlanksThenDigits(uint32_t digits, uint32_t blanks, uint32_t lanes)
{
    blanks &= lanes;
    return ((digits | blanks) & lanes) == lanes && !(blanks & (blanks + 1));
}

// N(20,10). A value past 2^53 has more than 16 digits; so the first three of
// the integer part are blanks or '0's, and the 16 others make the mantissa.
[[gnu::always_inline]] VG_AVX2 inline bool ParseAvx2Float(const char* text, double* value)
{
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));  // text[0..15]
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 4));  // text[4..19]
    const __m256i both = _mm256_set_m128i(tail, head);
    const uint32_t digits = DigitLanes(both), blanks = LanesOf(both, ' '), zeros = LanesOf(both, '0');
    if ((digits >> 16 & 0xFFC0) != 0xFFC0 || !BlanksThenDigits(digits, blanks, 0x1FF) || ((blanks | zeros) & 7) != 7 ||
        text[9] != '.')
        return false;
    // text[3..8] then text[10..19]
    const uint64_t mantissa = SixteenDigits(_mm_blend_epi16(_mm_srli_si128(head, 3), tail, 0xF8));
    if (mantissa > kLimit)
        return false;
    // An exact integer over an exact power of ten: the quotient is correctly rounded.
    *value = double(int64_t(mantissa)) / kPowers[10];
    return true;
}

// N(11,0): right-aligned in 16 lanes, blanks in front; the value is exact.
[[gnu::always_inline]] VG_AVX2 inline bool ParseAvx2Integer(const char* text, double* value)
{
    const __m128i both = _mm_set_epi64x(int64_t(Load(text + 3)), int64_t(Load(text)));  // text[0..7], text[3..10]
    const __m128i row = _mm_or_si128(_mm_shuffle_epi8(both, _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 13, 14, 15)),
                                     _mm_setr_epi8(' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i chars = _mm256_castsi128_si256(row);
    if (!BlanksThenDigits(DigitLanes(chars), LanesOf(chars, ' '), 0xFFFF))
        return false;
    *value = double(int64_t(SixteenDigits(row)));
    return true;
}

template <bool (*Parse)(const char*, double*)>
VG_AVX2 size_t ReadAvx2Column(const char* text, size_t stride, size_t count, double* out, size_t outStride)
{
    for (size_t i = 0; i < count; ++i, text += stride, out += outStride)
        if (!Parse(text, out))
            return i;
    return count;
}

#undef VG_AVX2

}  // namespace
#endif

Isa BestIsa()
{
#if defined(__x86_64__)
    static const Isa best = __builtin_cpu_supports("avx2") ? Isa::Avx2 : Isa::Portable;
    return best;
#else
    return Isa::Portable;
#endif
}

template <bool (*Parse)(const char*, double*)>
size_t ReadColumn(const char* text, size_t stride, size_t count, double* out, size_t outStride)
{
    for (size_t i = 0; i < count; ++i, text += stride, out += outStride)
        if (!Parse(text, out))
            return i;
    return count;
}

FixedColumnReader FixedColumnReaderOf(int width, int decimals, Isa isa)
{
#if defined(__x86_64__)
    if (isa == Isa::Avx2 && BestIsa() == Isa::Avx2) {
        if (width == 20 && decimals == 10)
            return &ReadAvx2Column<ParseAvx2Float>;
        if (width == 11 && decimals == 0)
            return &ReadAvx2Column<ParseAvx2Integer>;
    }
#endif
    if (width == 20 && decimals == 10)
        return &ReadColumn<ParseLayout<20, 10>>;
    if (width == 11 && decimals == 0)
        return &ReadColumn<ParseLayout<11, 0>>;
    return nullptr;
}

FixedParser FixedParserOf(int width, int decimals, Isa isa)
{
#if defined(__x86_64__)
    if (isa == Isa::Avx2 && BestIsa() == Isa::Avx2) {
        if (width == 20 && decimals == 10)
            return &ParseAvx2Float;
        if (width == 11 && decimals == 0)
            return &ParseAvx2Integer;
    }
#endif
    if (width == 20 && decimals == 10)
        return &ParseLayout<20, 10>;
    if (width == 11 && decimals == 0)
        return &ParseLayout<11, 0>;
    return nullptr;
}

bool ParseFixed(const char* text, int width, int decimals, double* value)
{
    return HasFixedLayout(width, decimals) && Fixed(text, width, decimals, value);
}

bool HasFixedLayout(int width, int decimals)
{
    // Integer parts of 9 to 16 characters fill the two words ParseFixed reads; 8 to 10 decimals one word and a few bytes.
    const int integerWidth = decimals ? width - decimals - 1 : width;
    return integerWidth >= 9 && integerWidth <= 16 && (decimals == 0 || (decimals >= 8 && decimals <= 10));
}

bool Parse(const char* text, int width, double* value)
{
    const char* first = text;
    const char* last = text + width;
    while (first < last && (*first == ' ' || *first == '\0'))
        ++first;
    while (last > first && (last[-1] == ' ' || last[-1] == '\0'))
        --last;
    if (first == last) {
        *value = 0;
        return true;
    }
    // Fast path: at most 15 digits with a decimal point make an exact integer
    // and an exact power of ten, whose quotient is correctly rounded.
    {
        const char* p = first;
        const bool negative = *p == '-';
        if (negative || *p == '+')
            ++p;
        int64_t mantissa = 0;
        int digits = 0, decimals = -1;
        for (; p < last; ++p) {
            if (*p >= '0' && *p <= '9') {
                // Past 15 digits the slow path reads the number: the mantissa stops there, before it could overflow.
                if (++digits <= 15)
                    mantissa = mantissa * 10 + (*p - '0');
                if (decimals >= 0)
                    ++decimals;
            } else if (*p == '.' && decimals < 0) {
                decimals = 0;
            } else {
                break;
            }
        }
        if (p == last && digits > 0 && digits <= 15) {
            static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double magnitude = double(mantissa) / kPowers[decimals < 0 ? 0 : decimals];
            *value = negative ? -magnitude : magnitude;
            return true;
        }
    }
    if (*first == '+')
        ++first;
    const auto result = std::from_chars(first, last, *value);
    return result.ec == std::errc() && result.ptr == last;
}

}  // namespace NumberText
