// The table engine's fast number reading against its general one: for every
// text of a column layout that a fast reader (FixedParserOf for the engine's
// two layouts, both its word and its vector reader; ParseFixed for the
// others) takes, it gives the very value
// (bit for bit, the sign of a zero included) that Parse gives, and it never
// takes a text Parse refuses; nor does it read outside the column.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "NumberText.h"

#include <cstring>
#include <vector>

int FuzzNumberText(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // The engine's two layouts first, then any other the fast path takes.
    const uint8_t layout = in.Byte();
    int width = 20, decimals = 10;
    if (layout == 1) {
        width = 11;
        decimals = 0;
    } else if (layout > 1) {
        width = layout % 32;
        decimals = in.Byte() % 12;
        if (!NumberText::HasFixedLayout(width, decimals))
            return 0;
    }
    const QByteArray text = in.Rest();
    std::vector<char> field(size_t(width), ' ');  // exactly the column: a read past it is a sanitizer report
    std::memcpy(field.data() + width - std::min<qsizetype>(width, text.size()), text.constData(),
                size_t(std::min<qsizetype>(width, text.size())));
    double general = 0;
    const bool number = NumberText::Parse(field.data(), width, &general);
    const auto check = [&](bool taken, double fast) {
        if (!taken)
            return;
        FuzzCheck(number, "a text the fast path reads is a number");
        FuzzCheck(std::memcmp(&fast, &general, sizeof fast) == 0, "the fast path's value is the general one");
    };
    if (!NumberText::FixedParserOf(width, decimals)) {
        double fast = 0;
        const bool taken = NumberText::ParseFixed(field.data(), width, decimals, &fast);
        check(taken, fast);
        return 0;
    }
    // The engine's layouts: the word reader and the vector one (where the
    // processor has it) take the same texts.
    double portable = 0, vector = 0;
    const bool portableTaken = NumberText::FixedParserOf(width, decimals, NumberText::Isa::Portable)(field.data(), &portable);
    const bool vectorTaken = NumberText::FixedParserOf(width, decimals, NumberText::Isa::Avx2)(field.data(), &vector);
    check(portableTaken, portable);
    check(vectorTaken, vector);
    FuzzCheck(portableTaken == vectorTaken, "the vector reader takes the texts the word reader takes");
    return 0;
}
