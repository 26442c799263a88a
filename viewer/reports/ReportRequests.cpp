/*
 * Builds the request the reports button hands on. Caption and kind come from the archive source
 * and from whether DeviceType is 3. For hourly and daily sources, the partner meter's serial and
 * type are then read from the register section that the channel names.
 */
#include "ReportRequests.h"

#include "TIniFile.h"

ReportRequest MakeReportRequest(ArchiveKind source, const QString& archiveFolder, const QString& serial,
                                const SDeviceSettings& settings, const TIniFile& registry)
{
    ReportRequest r;
    r.archiveFolder = archiveFolder;
    r.serial = serial;
    r.settings = settings;
    const bool water = settings.DeviceType == 3;
    switch (source) {
    case ArchiveKind::Current:
        r.caption = QStringLiteral("Отчет текущих значений");
        r.kind = water ? ReportKind::CurrentWater : ReportKind::Current;
        // Journal and event requests return here, so their partnerSerial stays empty and
        // partnerDeviceType stays 0.
        return r;
    case ArchiveKind::Events:
        r.caption = QStringLiteral("Отчет архива событий");
        r.kind = ReportKind::Events;
        return r;
    case ArchiveKind::Hourly:
        r.caption = QStringLiteral("Отчет часового архива");
        r.kind = water ? ReportKind::HourlyWater : ReportKind::Hourly;
        break;
    case ArchiveKind::Daily:
        r.caption = QStringLiteral("Отчет суточного архива");
        r.kind = water ? ReportKind::DailyWater : ReportKind::Daily;
        break;
    }
    // These defaults stay for any Channel other than 1 or 2.
    r.partnerSerial = serial;
    r.partnerDeviceType = 0;
    QString section;
    int serialDefault = 0;
    if (settings.Channel == 1) {
        section = settings.SecondDevice;
    } else if (settings.Channel == 2) {
        section = settings.FirstDevice;
        // Only the second channel's hourly report falls back to serial 1. Its daily report and
        // every channel 1 report fall back to 0.
        serialDefault = source == ArchiveKind::Hourly ? 1 : 0;
    }
    if (settings.Channel == 1 || settings.Channel == 2) {
        r.partnerSerial = QString::number(registry.ReadInteger(section, QStringLiteral("Serial"), serialDefault));
        // A missing DeviseTipe gives 0, whose masked bits are not 0x30, so LayoutOf then picks
        // QuickRep6.
        r.partnerDeviceType = registry.ReadInteger(section, QStringLiteral("DeviseTipe"), 0);
    }
    return r;
}
