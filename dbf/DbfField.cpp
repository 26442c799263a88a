/*
 * Builds upper-cased column definitions for the four encodings and checks column and tag names
 * against the ten-character ASCII rule.
 */
#include "DbfField.h"

DbfField DbfField::String(const QString& name, int width) { return {name.toUpper(), 'C', width, 0}; }
DbfField DbfField::Float(const QString& name) { return {name.toUpper(), 'N', 20, 10}; }
DbfField DbfField::Int32(const QString& name) { return {name.toUpper(), 'N', 11, 0}; }
DbfField DbfField::Word(const QString& name) { return {name.toUpper(), 'N', 5, 0}; }

bool IsValidDbfName(const QString& name)
{
    if (name.isEmpty() || name.size() > 10 || name[0].isDigit())
        return false;
    // The unicode() < 128 test is needed because isLetterOrNumber also accepts non-ASCII letters.
    for (QChar c : name)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'))))
            return false;
    return true;
}
