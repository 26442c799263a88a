// The text of N columns: right-aligned ASCII digits, '.' and the declared
// decimals, spaces on the left; a blank field reads as 0.
#pragma once

#include <cstdint>

namespace NumberText {

// False when the value is not finite or cannot be written in the width
// without losing integer digits.
bool FormatDouble(double value, int width, int decimals, char* out);
bool FormatInteger(int64_t value, int width, int decimals, char* out);
// False when the text is not a number.
bool Parse(const char* text, int width, double* value);

}  // namespace NumberText
