// VgView_K57: the archive viewer. --home DIR replaces the program folder
// (settings, register, Device_1.ini, placement file); --serial S opens that
// meter at start. --report KIND --serial S --from --to --pdf FILE writes a
// report to a PDF file without windows.
#include "ProgramFolder.h"
#include "QtRussian.h"
#include "ReportCommand.h"
#include "TFMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void Describe(QCommandLineParser& parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("VgView_K57"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    parser.setApplicationDescription(QStringLiteral("Archive viewer of K57 meters.\n"
                                                    "Exit codes: 0 closed by the user, or the report written;\n"
                                                    "1 bad command line; 2 the report could not be built (settings\n"
                                                    "file or table missing or unreadable, period rejected, archives of\n"
                                                    "a channel pair out of step); 3 the PDF file could not be written."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("home"), QStringLiteral("Program folder (settings, register, Device_1.ini)."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("serial"), QStringLiteral("Open this meter at start (with --report: the meter reported)."),
                      QStringLiteral("S")});
    parser.addOption({QStringLiteral("report"),
                      QStringLiteral("Write a report without windows: current, hourly, daily or events."), QStringLiteral("KIND")});
    parser.addOption({QStringLiteral("from"),
                      QStringLiteral("Start of the period, \"dd.MM.yyyy HH:mm:ss\"; for events the first record number "
                                     "(default 0)."),
                      QStringLiteral("FROM")});
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("End of the period, \"dd.MM.yyyy HH:mm:ss\"; for events the last record number "
                                     "(default: the last record)."),
                      QStringLiteral("TO")});
    parser.addOption({QStringLiteral("pdf"), QStringLiteral("The PDF file the report is written to."), QStringLiteral("FILE")});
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

bool AsksForReport(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--report", 8) == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (AsksForInformation(argc, argv)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else if (AsksForReport(argc, argv)) {
        // Fonts and the PDF writer need a GUI application, but no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCommandLineParser parser;
    Describe(parser);
    parser.process(*app);  // prints help, version or the error (exit code 1) and ends there
    LoadQtRussian();

    if (parser.isSet(QStringLiteral("report")))
        return RunReportCommand({ProgramFolder(app->arguments()), parser.value(QStringLiteral("report")),
                                 parser.value(QStringLiteral("serial")), parser.value(QStringLiteral("from")),
                                 parser.value(QStringLiteral("to")), parser.value(QStringLiteral("pdf"))});

    TFMain window(ProgramFolder(app->arguments()));
    window.show();
    if (parser.isSet(QStringLiteral("serial"))) {
        const QString serial = parser.value(QStringLiteral("serial"));
        if (!window.SelectSerial(serial))
            std::fprintf(stderr, "VgView_K57: meter %s is not in the tree\n", qPrintable(serial));
    }
    return app->exec();
}
