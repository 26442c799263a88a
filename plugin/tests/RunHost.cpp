// A headless host for tests: loads the plug-in by file name, opens a link on
// a port as the poller does for a poll, and runs TestDevice and UpDateBaza
// until the plug-in frees the line.
//   vg_run_host --home DIR --port PATH --serial S --address N [--hourlog]
#include "TVgNetCommunication.h"
#include "VgDeviceApi.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QTreeWidgetItem>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const char* name) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };

    QLibrary library(QStringLiteral(VG_BIN_DIR "/Lib/VgDevice_1.so"));
    auto testDevice = reinterpret_cast<TTestDeviceProc>(library.resolve("TestDevice"));
    auto upDateBaza = reinterpret_cast<TUpDateBazaProc>(library.resolve("UpDateBaza"));
    if (!testDevice || !upDateBaza) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 2;
    }

    TVgNetCommunication link;
    link.SetWorkType(tcK57);
    link.SetNetMasterAddress(240);
    link.SetNetSlaveAddress(uint8_t(value("--address").toInt()));
    link.SetTimeOut(1200);
    link.SetRepetition(true);
    link.SetDelay(30);
    if (!link.Open(value("--port"))) {
        std::fprintf(stderr, "%s\n", qPrintable(link.GetLastError()));
        return 3;
    }

    const QByteArray serial = value("--serial").toUtf8();
    const QByteArray home = value("--home").toUtf8();
    const QByteArray port = value("--port").toUtf8();
    TTreeInfo info{};
    info.DeviceType = 1;
    info.NetAddress = link.GetNetSlaveAddress();
    info.Serial = serial.constData();
    info.PcPort = port.constData();
    info.PathBaza = home.constData();
    info.ConnectType = 1;
    info.HourLog = args.contains(QStringLiteral("--hourlog")) ? 1 : 0;
    QTreeWidgetItem node;
    node.setData(0, kTreeInfoRole, quintptr(&info));

    uint8_t netAccess = 0;
    testDevice(&node, &link, &netAccess);
    netAccess = 0;
    upDateBaza(&node, &link, &netAccess, 0, 1);
    return WaitUntil([&] { return netAccess == 1; }, 120000) ? 0 : 4;
}
