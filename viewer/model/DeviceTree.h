// The meter tree of the viewer, built once from the settings file (list of
// meters), the register file (their properties) and Device_1.ini (model and
// channel texts), without widgets: the window turns the nodes into items.
#pragma once

#include "MeterNodeInfo.h"

#include <QString>
#include <optional>
#include <vector>

class ProgramSettings;

// Indices of the tree's images.
enum TreeImage { kImageNet = 0, kImageNoLibrary = 1, kImageLocalLine = 2, kImageModem = 3 };

struct DeviceNode {
    QString text;
    int image = kImageNet;  // a new node's default image is the first one
    std::optional<MeterNodeInfo> info;  // only for a meter whose plug-in library is present
};

struct DeviceTree {
    std::vector<DeviceNode> meters;  // the children of the root "Сеть", in key order
    QString error;  // why the build stopped early (a text that is not an integer); empty when complete
};

struct DeviceTreeSources {
    // The register list, the meters' sections and their models and channels.
    const ProgramSettings& files;
    QString libraryFolder;  // PathLib
    QString archiveFolder;  // PathBaza, copied into every record
};

DeviceTree BuildDeviceTree(const DeviceTreeSources& sources);

