#include "ValueText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxDecimals = 10;  // what an archive table holds
// A value whose shortest exact text has no more significant digits than a
// single-precision number holds is an exact decimal: it is shown as it is.
constexpr int kExactDigits = 7;

int SignificantDigits(double value)
{
    // "1.250000896e+01": the digits of the mantissa.
    const QString e = QString::number(std::fabs(value), 'e', QLocale::FloatingPointShortest);
    const qsizetype mantissa = e.indexOf(QLatin1Char('e'));
    return int(e.left(mantissa).remove(QLatin1Char('.')).size());
}

double RoundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace

QString ValueText(double value, const ValueDigits& digits, const QLocale& locale)
{
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    if (!std::isfinite(value))
        return l.toString(value, 'g', digits.significant);
    // Below what a table holds a value reads as 0, whatever its sign.
    if (RoundTo(value, kMaxDecimals) == 0)
        return QStringLiteral("0");
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    if (SignificantDigits(value) <= std::min(kExactDigits, digits.significant))
        return l.toString(value, 'f', std::clamp(SignificantDigits(value) - 1 - magnitude, 0, kMaxDecimals));
    // Significant digits first: the decimals they leave at this magnitude.
    int decimals = std::clamp(digits.significant - 1 - magnitude, 0, kMaxDecimals);
    double shown = RoundTo(value, decimals);
    if (digits.step > 0) {
        // The fewest decimals that stay inside the value's counting step.
        for (int d = 0; d < decimals; ++d) {
            const double candidate = RoundTo(value, d);
            if (std::fabs(candidate - value) < digits.step / 2) {
                shown = candidate;
                decimals = d;
                break;
            }
        }
    }
    QString text = l.toString(shown, 'f', decimals);
    // Trailing zeros say nothing the value holds.
    if (decimals > 0) {
        const QChar point = l.decimalPoint().front();
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    if (text == QStringLiteral("-0"))
        return QStringLiteral("0");
    return text;
}
