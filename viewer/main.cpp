// VgView_K57: the archive viewer. --home DIR replaces the program folder
// (settings, register, Device_1.ini, placement file); --serial S opens that
// meter at start.
#include "ProgramFolder.h"
#include "TFMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void Describe(QCommandLineParser& parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("VgView_K57"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    parser.setApplicationDescription(QStringLiteral("Archive viewer of K57 meters.\n"
                                                    "Exit codes: 0 closed by the user; 1 bad command line."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("home"), QStringLiteral("Program folder (settings, register, Device_1.ini)."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("serial"), QStringLiteral("Open this meter at start."), QStringLiteral("S")});
}

// Help and version need no display.
bool AsksForInformation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--help", "-h", "-?", "--help-all", "--version", "-v"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (AsksForInformation(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCommandLineParser parser;
    Describe(parser);
    parser.process(*app);  // prints help, version or the error (exit code 1) and ends there

    TFMain window(ProgramFolder(app->arguments()));
    window.show();
    if (parser.isSet(QStringLiteral("serial"))) {
        const QString serial = parser.value(QStringLiteral("serial"));
        if (!window.SelectSerial(serial))
            std::fprintf(stderr, "VgView_K57: meter %s is not in the tree\n", qPrintable(serial));
    }
    return app->exec();
}
