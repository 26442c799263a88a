// Port names as the register keeps them ("COM1".."COM4") turned into device
// paths: section "Ports" of the settings file maps a name to a device; without
// a mapping COMn is /dev/ttyS<n-1>; a name starting with '/' is a path as it is.
#pragma once

#include <QString>

// settingsFile may be empty (no mappings). Returns an empty text for a name
// that is neither mapped, nor COMn, nor a path.
QString ResolvePortName(const QString& name, const QString& settingsFile);
