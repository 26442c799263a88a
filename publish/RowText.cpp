#include "RowText.h"

#include "Cp1251.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace RowText {
namespace {

// UTF-8 form of each Windows-1251 byte, built once from the code-page table.
struct Utf8Table {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<uint8_t, 256> length{};
    Utf8Table()
    {
        for (int c = 0; c < 256; ++c) {
            const char byte = char(c);
            const QByteArray utf8 = Cp1251::Decode(&byte, 1).toUtf8();
            length[c] = uint8_t(utf8.size());
            std::copy(utf8.begin(), utf8.end(), bytes[c].begin());
        }
    }
};

const Utf8Table& Table()
{
    static const Utf8Table table;
    return table;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Eight bytes at a time: a field is a dozen bytes, and a loop over its bytes
// with four compares each was the larger part of a CSV dump.
constexpr uint64_t kOnes = 0x0101010101010101ULL;

uint64_t Load(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// 0x80 in each byte of `word` that is c, nothing elsewhere.
uint64_t ByteIs(uint64_t word, char c)
{
    constexpr uint64_t low7 = 0x7F * kOnes;
    word ^= uint8_t(c) * kOnes;
    return ~(((word & low7) + low7) | word | low7);
}

uint64_t QuotedBytes(uint64_t word) { return ByteIs(word, ',') | ByteIs(word, '"') | ByteIs(word, '\r') | ByteIs(word, '\n'); }

bool NeedsQuotes(std::string_view text)
{
    const char* p = text.data();
    size_t n = text.size();
    uint64_t found = 0;
    for (; n >= 8; p += 8, n -= 8)
        found |= QuotedBytes(Load(p));
    if (n) {
        uint64_t tail = 0;  // NULs: never quoted
        std::memcpy(&tail, p, n);
        found |= QuotedBytes(tail);
    }
    return found != 0;
}

}  // namespace

QByteArrayView TrimmedText(QByteArrayView stored)
{
    qsizetype n = stored.size();
    while (n > 0 && (stored[n - 1] == ' ' || stored[n - 1] == '\0'))
        --n;
    return stored.first(n);
}

QByteArrayView TrimmedNumber(QByteArrayView stored)
{
    QByteArrayView text = TrimmedText(stored);
    qsizetype start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    return text.sliced(start);
}

void AppendUtf8(std::string& out, QByteArrayView cp1251)
{
    const Utf8Table& table = Table();
    for (const char c : cp1251) {
        const auto u = uint8_t(c);
        if (u < 0x80)
            out.push_back(c);
        else
            out.append(table.bytes[u].data(), table.length[u]);
    }
}

void AppendJsonString(std::string& out, std::string_view utf8)
{
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (const char c : utf8) {
        const auto u = uint8_t(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7F) {
            out.append("\\u00");
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

void AppendJsonStringCp1251(std::string& out, QByteArrayView cp1251)
{
    thread_local std::string utf8;
    utf8.clear();
    AppendUtf8(utf8, TrimmedText(cp1251));
    AppendJsonString(out, utf8);
}

bool AppendJsonNumber(std::string& out, QByteArrayView stored)
{
    // One pass over the column's bytes, written straight into the buffer: the
    // hot path of every export.
    const char* p = stored.data();
    const char* e = p + stored.size();
    while (p < e && *p == ' ')
        ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\0'))
        --e;
    const bool negative = p < e && *p == '-';
    if (p < e && (*p == '-' || *p == '+'))
        ++p;
    const char* intStart = p;
    while (p < e && IsDigit(*p))
        ++p;
    const char* intEnd = p;
    const char* fracStart = p;
    const char* fracEnd = p;
    if (p < e && *p == '.') {
        fracStart = ++p;
        while (p < e && IsDigit(*p))
            ++p;
        fracEnd = p;
    }
    if (intEnd == intStart && fracEnd == fracStart)
        return false;  // blank, a lone sign or point, a FoxPro overflow of stars
    const char* expStart = p;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < e && (*p == '-' || *p == '+'))
            ++p;
        const char* digits = p;
        while (p < e && IsDigit(*p))
            ++p;
        if (p == digits)
            return false;
    }
    if (p != e)
        return false;

    while (intStart + 1 < intEnd && *intStart == '0')
        ++intStart;
    while (fracEnd > fracStart && fracEnd[-1] == '0')
        --fracEnd;
    // Written into a piece of the stack and appended once: no zero-filled
    // growth of the output, one capacity check.
    char piece[512];
    const size_t most = size_t(e - stored.data()) + 3;
    std::string wide;
    char* o = most <= sizeof piece ? piece : (wide.resize(most), wide.data());
    char* const first = o;
    if (negative)
        *o++ = '-';
    if (intStart == intEnd)
        *o++ = '0';
    else
        o = std::copy(intStart, intEnd, o);
    if (fracEnd > fracStart) {
        *o++ = '.';
        o = std::copy(fracStart, fracEnd, o);
    }
    o = std::copy(expStart, e, o);
    out.append(first, size_t(o - first));
    return true;
}

void AppendCsvField(std::string& out, std::string_view utf8)
{
    // Not find_first_of: it looks each byte up with a call of its own, and
    // most fields are short numbers that never need quotes.
    if (!NeedsQuotes(utf8)) {
        out.append(utf8);
        return;
    }
    out.push_back('"');
    for (const char c : utf8) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendDecimal(std::string& out, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace RowText
