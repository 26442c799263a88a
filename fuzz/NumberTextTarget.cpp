// The table engine's fast number reading against its general one: for every
// text of a column layout that the fast reader (FixedParserOf for the
// engine's two layouts, ParseFixed for the others) takes, it gives the very value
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
    double fast = 0, general = 0;
    const NumberText::FixedParser engineLayout = NumberText::FixedParserOf(width, decimals);
    if (!(engineLayout ? engineLayout(field.data(), &fast) : NumberText::ParseFixed(field.data(), width, decimals, &fast)))
        return 0;
    FuzzCheck(NumberText::Parse(field.data(), width, &general), "a text the fast path reads is a number");
    FuzzCheck(std::memcmp(&fast, &general, sizeof fast) == 0, "the fast path's value is the general one");
    return 0;
}
