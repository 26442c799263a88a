// What the reports button hands to the period dialog and the events dialog:
// the report kind, the meter's files and settings, and the texts of the
// entry fields.
#pragma once

#include "SDeviceSettings.h"

#include <QString>

#include <cstdint>

// 1, 2 current-values journals (full, water meter); 3, 4 hourly archive;
// 5, 6 daily archive (the even kinds are a water meter's); 7 event list.
enum class ReportKind { None = 0, Current = 1, CurrentWater = 2, Hourly = 3, HourlyWater = 4, Daily = 5, DailyWater = 6, Events = 7 };

// The printed layouts, named after the report form's components.
enum class ReportLayout { QuickRep1 = 1, QuickRep2, QuickRep3, QuickRep4, QuickRep5, QuickRep6, QuickRep7 };

struct ReportRequest {
    QString caption;
    ReportKind kind = ReportKind::None;
    QString archiveFolder;
    QString serial;
    QString partnerSerial;  // archive kinds: the other channel's meter, or the serial itself
    int partnerDeviceType = 0;  // its register "DeviseTipe", or 0
    SDeviceSettings settings;
    // Period dialog: start date, start time, end date, end time.
    QString startDate, startTime, endDate, endTime;
    // Events dialog: the record numbers "from" and "to", counted from 1.
    int64_t firstRecord = 0, lastRecord = 0;
};

inline bool IsHourly(ReportKind k) { return k == ReportKind::Hourly || k == ReportKind::HourlyWater; }
inline bool IsDaily(ReportKind k) { return k == ReportKind::Daily || k == ReportKind::DailyWater; }
inline bool IsJournal(ReportKind k) { return k == ReportKind::Current || k == ReportKind::CurrentWater; }
inline bool IsArchive(ReportKind k) { return IsHourly(k) || IsDaily(k); }

// Archive kinds: the layout by the first rule that holds (water meter, single
// meter, partner typed 0x30 in bits 0x70, else the return meter). Journals
// and the event list have theirs by kind.
ReportLayout LayoutOf(const ReportRequest& request);
// Archive layouts 1..4 of QuickRep3..6.
inline int ArchiveLayoutNumber(ReportLayout l) { return int(l) - 2; }
inline bool HasPartner(ReportLayout l) { return l == ReportLayout::QuickRep5 || l == ReportLayout::QuickRep6; }
