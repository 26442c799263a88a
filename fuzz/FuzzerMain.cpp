// The libFuzzer entry of one target, chosen at compile time by VG_FUZZ_TARGET.
// The link's timers want an application object; Qt's warnings about damaged
// input would only slow the run down.
#include "FuzzTargets.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VG_FUZZ_TARGET(data, size);
}
