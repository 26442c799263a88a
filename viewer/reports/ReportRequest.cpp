/*
 * Picks the printed layout of a request: journals and the event list by their kind, and every
 * other kind, None included, by the archive rules in the order written.
 */
#include "ReportRequest.h"

ReportLayout LayoutOf(const ReportRequest& r)
{
    switch (r.kind) {
    case ReportKind::Current: return ReportLayout::QuickRep1;
    case ReportKind::CurrentWater: return ReportLayout::QuickRep2;
    case ReportKind::Events: return ReportLayout::QuickRep7;
    default: break;
    }
    if (r.settings.DeviceType == 3)
        return ReportLayout::QuickRep4;
    if (r.settings.Channel == 0)
        return ReportLayout::QuickRep3;
    // Tools other than the poller may register a partner typed so.
    if ((r.partnerDeviceType & 0x70) == 0x30)
        return ReportLayout::QuickRep5;
    return ReportLayout::QuickRep6;
}
