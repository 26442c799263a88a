// The text of N columns: right-aligned ASCII digits, '.' and the declared
// decimals, spaces on the left; a blank field reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NumberText {

// False when the value is not finite or cannot be written in the width
// without losing integer digits.
bool FormatDouble(double value, int width, int decimals, char* out);
bool FormatInteger(int64_t value, int width, int decimals, char* out);
// False when the text is not a number.
bool Parse(const char* text, int width, double* value);

// The layouts the engine writes (N(20,10) and N(11,0)) read in a few word
// operations: blanks, digits, and '.' with all the declared decimals. The
// value is the one Parse gives; false when the text is in any other form (a
// '-', rare in the archives, included): Parse reads it then.
using FixedParser = bool (*)(const char* text, double* value);
// Which instructions the fast readers use: vector ones (AVX2) where the
// processor has them, else word operations. Both take the same texts.
enum class Isa { Portable, Avx2 };
Isa BestIsa();  // decided once, at the first call
// The reader of a column layout; none for layouts other than those two.
// Asked for Avx2 on a processor without it, the portable one.
FixedParser FixedParserOf(int width, int decimals, Isa isa = BestIsa());
// The same reader over a column of many rows: the texts at text, text +
// stride, ... into out[0], out[outStride], ...; stops at the first text it
// does not take and returns how many it read.
using FixedColumnReader = size_t (*)(const char* text, size_t stride, size_t count, double* out, size_t outStride);
FixedColumnReader FixedColumnReaderOf(int width, int decimals, Isa isa = BestIsa());
// The same for any layout HasFixedLayout allows (integer parts of 9 to 16
// characters, 0 or 8 to 10 decimals), not specialised.
bool HasFixedLayout(int width, int decimals);
bool ParseFixed(const char* text, int width, int decimals, double* value);

}  // namespace NumberText
