// VgView_K57: the archive viewer. --home DIR replaces the program folder
// (settings, register, Device_1.ini, placement file); --serial S opens that
// meter at start.
#include "ProgramFolder.h"
#include "TFMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VgView_K57"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Archive viewer of K57 meters.\n"
                                                    "Exit codes: 0 closed by the user; 2 bad command line."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("home"), QStringLiteral("Program folder (settings, register, Device_1.ini)."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("serial"), QStringLiteral("Open this meter at start."), QStringLiteral("S")});
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    TFMain window(ProgramFolder(app.arguments()));
    window.show();
    if (parser.isSet(QStringLiteral("serial"))) {
        const QString serial = parser.value(QStringLiteral("serial"));
        if (!window.SelectSerial(serial))
            std::fprintf(stderr, "VgView_K57: meter %s is not in the tree\n", qPrintable(serial));
    }
    return app.exec();
}
