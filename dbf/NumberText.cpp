#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace NumberText {
namespace {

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
