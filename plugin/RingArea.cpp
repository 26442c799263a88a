/*
 * Gives each ring kind's first slot, top slot and record size for the old or new layout; Current
 * gets a zero RingArea.
 */
#include "RingArea.h"

namespace K57 {

RingArea AreaOf(ArchiveKind kind, double version)
{
    const bool wide = IsNewLayout(version);
    switch (kind) {
    case ArchiveKind::Hourly:
        return wide ? RingArea{3104, 12744, 10} : RingArea{3360, 11976, 8};
    case ArchiveKind::Daily:
        return wide ? RingArea{12754, 16373, 11} : RingArea{11984, 16376, 8};
    case ArchiveKind::Events:
        return wide ? RingArea{2848, 3096, 8} : RingArea{2848, 3352, 8};
    case ArchiveKind::Current:
        break;  // read from the meter's registers: no ring
    }
    return {};
}

}  // namespace K57
