/*
 * Picks the address range and slot size of an archive ring by kind and firmware generation; Daily,
 * and any kind not listed, falls through to the highest ring.
 */
#include "MemoryMap.h"

#include "RecordEncoder.h"

namespace k57sim {

RingArea AreaOf(ArchiveKind kind, double version)
{
    const bool fresh = IsNewLayout(version);
    switch (kind) {
    case ArchiveKind::Events:
        return fresh ? RingArea{2848, 3096, 8} : RingArea{2848, 3352, 8};
    case ArchiveKind::Hourly:
        return fresh ? RingArea{3104, 12744, 10} : RingArea{3360, 11976, 8};
    case ArchiveKind::Daily:
        break;
    }
    return fresh ? RingArea{12754, 16373, 11} : RingArea{11984, 16376, 8};
}

}  // namespace k57sim
