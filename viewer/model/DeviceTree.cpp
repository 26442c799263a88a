/*
 * Builds the meter tree from the register: each key of the settings' device list becomes one node,
 * in list order. A meter whose plug-in library file is missing gets the no-library image and no
 * record. Otherwise the node's image follows ConnectType (1 local line, 2 modem, any other value
 * the network image) and its record is read from the key's section. The first text that is not an
 * integer, whether the key itself or a record value, stops the build: its message is kept in the
 * tree and later keys are left out.
 */
#include "DeviceTree.h"

#include "MeterEntry.h"
#include "MeterNode.h"
#include "ProgramSettings.h"

#include <QFileInfo>

namespace {

// A text the build relies on that is not an integer stops the build, naming
// where it came from.
struct NotAnInteger {
    QString message;
};

// The message quotes the text and names where it was read: file, section and key.
[[noreturn]] void RefuseText(const QString& text, const QString& where)
{
    throw NotAnInteger{QStringLiteral("\"%1\" не является целым числом (%2)").arg(text, where)};
}

// Only a text that ParseInteger accepts gives a value; any other stops the build through
// RefuseText.
int ToInteger(const QString& text, const QString& where)
{
    int value = 0;
    if (!TIniFile::ParseInteger(text, &value))
        RefuseText(text, where);
    return value;
}

// DeviceType and NetAddress are cast to 8 bits, keeping their value modulo 256; for example, 261
// becomes 5. PathBaza comes from the caller, not from the section.
MeterNodeInfo ReadTreeInfo(const TIniFile& registry, const QString& section, const QString& archiveFolder)
{
    const auto read = ReadMeterEntry(registry, section);
    if (const auto* bad = std::get_if<MeterEntryError>(&read))
        RefuseText(bad->text, QStringLiteral("VgDevices.ini, [%1] %2").arg(section, bad->key));
    const MeterEntry& entry = std::get<MeterEntry>(read);
    MeterNodeInfo info;
    info.DeviceType = uint8_t(entry.DeviceType);
    info.NetAddress = uint8_t(entry.NetAddress);
    info.Serial = entry.Serial;
    info.PcPort = entry.PcPort;
    info.PathBaza = archiveFolder;
    info.ConnectType = entry.ConnectType;
    info.TelephoneNumber = entry.TelephoneNumber;
    info.WindowsClass = entry.WindowsClass;
    info.WindowsName = entry.WindowsName;
    return info;
}

}  // namespace

DeviceTree BuildDeviceTree(const DeviceTreeSources& sources)
{
    DeviceTree tree;
    const TIniFile& registry = sources.files.Register();
    for (const QString& key : sources.files.Devises()) {
        const QString typeText = registry.ReadString(key, QStringLiteral("DeviseTipe"), QStringLiteral("0"));
        // The library is looked up by the raw DeviseTipe text, default "0". Such a node is
        // labelled "№" plus the key instead of the model text.
        if (!QFileInfo::exists(PluginLibraryPath(sources.libraryFolder, typeText))) {
            tree.meters.push_back({QStringLiteral("№") + key, kImageNoLibrary, std::nullopt});
            continue;
        }
        try {
            const int connectType = registry.ReadInteger(key, QStringLiteral("ConnectType"), 1);
            const int n = ToInteger(key, QStringLiteral("VgNetk57.ini, [Devises] %1").arg(key));
            DeviceNode node{MeterNodeText(n, sources.files.Device1()), kImageNet, std::nullopt};
            if (connectType == 1)
                node.image = kImageLocalLine;
            else if (connectType == 2)
                node.image = kImageModem;
            // The node stands in the tree before its record is read, as the
            // record's conversion errors leave it there.
            tree.meters.push_back(node);
            tree.meters.back().info = ReadTreeInfo(registry, key, sources.archiveFolder);
        } catch (const NotAnInteger& e) {
            // The break keeps the nodes already pushed, including this one, and leaves out the
            // remaining keys.
            tree.error = e.message;
            break;
        }
    }
    return tree;
}
