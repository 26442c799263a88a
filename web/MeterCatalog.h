// The meters a web request may name: the keys of section "Devises" of
// VgNetk57.ini with their register sections (VgDevices.ini) and Device_1.ini
// values, and the archive folder. A serial is found only as a registered key,
// exactly: a path, a file-name pattern or an unknown serial finds nothing.
// The files are looked at again at every call (the poller may register
// meters meanwhile); secrets in them (passwords) are never handed out.
#pragma once

#include "ArchiveColumns.h"
#include "ProgramSettings.h"
#include "SDeviceSettings.h"

#include <QString>
#include <vector>

struct WebMeter {
    QString serial;
    QString name;  // the tree's node text
    QString port;  // "PC Port"
    int connectType = 1;  // 1 direct line, 2 modem
    SDeviceSettings settings;
};

class MeterCatalog {
public:
    explicit MeterCatalog(const QString& programFolder);

    QString ArchiveFolder() const;
    std::vector<WebMeter> Meters() const;
    // The registered meter of this serial, or none.
    std::optional<WebMeter> Find(const QString& serial) const;
    // The table of a registered meter's archive.
    QString TablePath(const QString& serial, ArchiveKind kind) const;

private:
    WebMeter Read(const QString& serial) const;

    ProgramSettings m_files;
};
