// Column and index-tag definitions of a table, with the column encodings the
// archive tables use (FoxPro 2.x C and N, readable by every DBF reader).
#pragma once

#include <QString>
#include <vector>

struct DbfField {
    QString name;  // upper case on disk, at most 10 characters
    char type = 'C';  // 'C' text, 'N' number; 'F', 'D', 'L' are read from foreign tables
    int width = 1;
    int decimals = 0;

    static DbfField String(const QString& name, int width);
    // N(20,10): ten decimals, nine integer digits; larger values give up
    // decimals (or use an exponent) but never integer digits.
    static DbfField Float(const QString& name);
    static DbfField Int32(const QString& name);  // N(11,0): -2147483648 fits
    static DbfField Word(const QString& name);  // N(5,0): 65535 fits

    bool IsNumeric() const { return type == 'N' || type == 'F'; }
};

// One tag of the structural index; its key expression is one column name.
struct DbfTag {
    QString name;  // at most 10 letters, digits or '_', not starting with a digit
    QString keyField;
};

using DbfFields = std::vector<DbfField>;
using DbfTags = std::vector<DbfTag>;

// Column and tag names: at most 10 ASCII letters, digits or '_', not starting with a digit.
bool IsValidDbfName(const QString& name);
