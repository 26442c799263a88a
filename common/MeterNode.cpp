/*
 * Composes a meter's tree text from its section in Device_1.ini, named by the serial number, and
 * builds a plug-in library path from a type text.
 */
#include "MeterNode.h"

#include "TIniFile.h"

QString MeterKindText(int deviceType)
{
    // Types 1 and 2 share one kind and 3 and 4 another; 0, the result for a missing DeviceType,
    // and every other value give the generic kind.
    switch (deviceType) {
    case 1:
    case 2: return QStringLiteral("Тепловодосчетчик K57");
    case 3:
    case 4: return QStringLiteral("Водосчетчик K57");
    default: return QStringLiteral("Прибор K57");
    }
}

QString MeterNodeText(int serialNumber, const TIniFile& device1)
{
    const QString section = QString::number(serialNumber);
    QString text = QStringLiteral("№") + section + QLatin1Char(' ') +
                   MeterKindText(device1.ReadInteger(section, QStringLiteral("DeviceType"), 0));
    const QString unknown = QStringLiteral("(Не определен)");
    // Example: serial 12 with DeviceType 3, Channel 2 and FirstDevice 11 gives "№12 Водосчетчик
    // K57 Первый канал №11"; a missing Channel reads as 0 and adds nothing.
    switch (device1.ReadInteger(section, QStringLiteral("Channel"), 0)) {
    case 1:
        text += QStringLiteral(" Второй канал №") + device1.ReadString(section, QStringLiteral("SecondDevice"), unknown);
        break;
    case 2:
        text += QStringLiteral(" Первый канал №") + device1.ReadString(section, QStringLiteral("FirstDevice"), unknown);
        break;
    default: break;
    }
    return text;
}

QString PluginLibraryPath(const QString& libraryFolder, const QString& typeText)
{
    // Example: folder /lib and type text 7 give /lib/VgDevice_7.so.
    return libraryFolder + QStringLiteral("/VgDevice_") + typeText + QStringLiteral(".so");
}
