/*
 * Builds the viewer's device tree from the keys of the Devises section of the settings file,
 * reading each key's record from the registry file. A key whose plugin library file is missing
 * gets a node with the no-library image and no record. For other keys, ConnectType picks the image
 * and the record fills the node. The first text that should be an integer and is not stops the
 * build; tree.error gets the message, and the nodes added so far stay.
 */
#include "DeviceTree.h"

#include "MeterNode.h"
#include "TIniFile.h"

#include <QFileInfo>

namespace {

const QString kDevises = QStringLiteral("Devises");

// A text the build relies on that is not an integer stops the build, naming
// where it came from.
struct NotAnInteger {
    QString message;
};

int ToInteger(const QString& text, const QString& where)
{
    int value = 0;
    if (!TIniFile::ParseInteger(text, &value))
        throw NotAnInteger{QStringLiteral("\"%1\" не является целым числом (%2)").arg(text, where)};
    return value;
}

MeterNodeInfo ReadTreeInfo(const TIniFile& registry, const QString& section, const QString& archiveFolder)
{
    // A missing key yields the default text, so only a present, non-integer value throws; for
    // example, a missing NetAddress gives 5.
    const auto integer = [&](const char* key, const char* def) {
        const QString name = QString::fromLatin1(key);
        return ToInteger(registry.ReadString(section, name, QString::fromLatin1(def)),
                         QStringLiteral("VgDevices.ini, [%1] %2").arg(section, name));
    };
    MeterNodeInfo info;
    // Values outside 0..255 wrap modulo 256: 300 becomes 44.
    info.DeviceType = uint8_t(integer("DeviseTipe", "0"));
    info.NetAddress = uint8_t(integer("NetAddress", "5"));
    info.Serial = registry.ReadString(section, QStringLiteral("Serial"), QStringLiteral("0"));
    info.PcPort = registry.ReadString(section, QStringLiteral("PC Port"), QStringLiteral("COM2"));
    info.PathBaza = archiveFolder;
    info.ConnectType = integer("ConnectType", "1");
    info.TelephoneNumber = registry.ReadString(section, QStringLiteral("TelephoneNumbe"), QString());
    info.WindowsClass = registry.ReadString(section, QStringLiteral("Windows Class"), QString());
    info.WindowsName = registry.ReadString(section, QStringLiteral("Windows Name"), QString());
    return info;
}

}  // namespace

DeviceTree BuildDeviceTree(const DeviceTreeSources& sources)
{
    DeviceTree tree;
    for (const QString& key : sources.settings.ReadSection(kDevises)) {
        // Used only to locate the plugin library; it is not checked for being an integer here.
        const QString typeText = sources.registry.ReadString(key, QStringLiteral("DeviseTipe"), QStringLiteral("0"));
        if (!QFileInfo::exists(PluginLibraryPath(sources.libraryFolder, typeText))) {
            tree.meters.push_back({QStringLiteral("№") + key, kImageNoLibrary, std::nullopt});
            continue;
        }
        try {
            const int connectType = sources.registry.ReadInteger(key, QStringLiteral("ConnectType"), 1);
            // The key itself must be an integer; if it is not, the build stops before this node is
            // added.
            const int n = ToInteger(key, QStringLiteral("VgNetk57.ini, [Devises] %1").arg(key));
            DeviceNode node{MeterNodeText(n, sources.device1), kImageNet, std::nullopt};
            // 1 gives the local-line image, 2 the modem image, and any other value keeps the net
            // image.
            if (connectType == 1)
                node.image = kImageLocalLine;
            else if (connectType == 2)
                node.image = kImageModem;
            // The node stands in the tree before its record is read, as the
            // record's conversion errors leave it there.
            tree.meters.push_back(node);
            tree.meters.back().info = ReadTreeInfo(sources.registry, key, sources.archiveFolder);
        } catch (const NotAnInteger& e) {
            tree.error = e.message;
            // Ends the loop, so later keys get no nodes. A throw from ReadTreeInfo leaves the node
            // just added in the tree without info.
            break;
        }
    }
    return tree;
}
