#include "ValueText.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kMaxDecimals = 10;  // what an archive table holds
constexpr int kBuffer = 64;

// The value to `significant` digits, correctly rounded (a round trip through their text).
double ToSignificant(double value, int significant)
{
    char text[kBuffer];
    const auto end = std::to_chars(text, text + kBuffer, value, std::chars_format::scientific, significant - 1).ptr;
    double rounded = value;
    std::from_chars(text, end, rounded);
    return rounded;
}

}  // namespace

int ColumnDecimals(const ValueDigits& digits)
{
    if (!(digits.step > 0))
        return digits.decimals;
    // 10^-d <= step, allowing for the step's own binary rounding.
    int d = 0;
    for (double unit = 1; d < kMaxDecimals && unit > digits.step * (1 + 1e-9); unit /= 10)
        ++d;
    return d;
}

int ValueChars(double value, const ValueDigits& digits, char* out)
{
    if (!std::isfinite(value))
        return int(std::to_chars(out, out + kBuffer, value).ptr - out);  // "nan", "inf", "-inf"
    if (digits.significant < 15 && value != 0)
        value = ToSignificant(value, digits.significant);
    const int decimals = ColumnDecimals(digits);
    char* end;
    if (decimals >= 0) {
        end = std::to_chars(out, out + kBuffer, value, std::chars_format::fixed, decimals).ptr;
    } else {
        // Below what a table holds a value reads as 0; the rest in its shortest exact form.
        if (std::fabs(value) < 0.5e-10)
            value = 0;
        end = std::to_chars(out, out + kBuffer, value, std::chars_format::fixed).ptr;
    }
    if (end == out + kBuffer)  // beyond what 64 characters hold: too large to be a reading
        end = std::to_chars(out, out + kBuffer, value).ptr;
    // "-0.00": a negative value that rounds to zero is zero.
    if (*out == '-' && end - out > 1) {
        bool zero = true;
        for (const char* p = out + 1; p < end && zero; ++p)
            zero = *p == '0' || *p == '.';
        if (zero) {
            std::copy(out + 1, end, out);
            --end;
        }
    }
    return int(end - out);
}

QString ValueText(double value, const ValueDigits& digits, QChar point)
{
    char text[kBuffer];
    const int n = ValueChars(value, digits, text);
    QString result(n, Qt::Uninitialized);
    QChar* o = result.data();
    for (int i = 0; i < n; ++i)
        o[i] = text[i] == '.' ? point : QLatin1Char(text[i]);
    return result;
}

QString ValueText(double value, const ValueDigits& digits, const QLocale& locale)
{
    return ValueText(value, digits, locale.decimalPoint().front());
}
