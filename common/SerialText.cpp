/*
 * Checks serial text character by character; IsRegisterSerial adds the profile-syntax characters
 * to IsSafeSerial's rules.
 */
#include "SerialText.h"

bool IsSafeSerial(const QString& serial)
{
    // ".." is refused anywhere in the text, so "a..b" fails too.
    if (serial.isEmpty() || serial.contains(QLatin1String("..")) || serial.front() == QLatin1Char('.')
        || serial.front().isSpace() || serial.back().isSpace())
        return false;
    for (const QChar c : serial)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?')
            || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

bool IsRegisterSerial(const QString& serial)
{
    if (!IsSafeSerial(serial))
        return false;
    for (const QChar c : serial)
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('='))
            return false;
    return true;
}
