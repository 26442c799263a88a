// VgView_K57: the archive viewer. --home DIR replaces the program folder
// (settings, register, Device_1.ini, placement file); --serial S opens that
// meter at start. --report KIND --serial S --from --to --pdf FILE writes a
// report to a PDF file without windows. The command line is checked before
// any application object exists, so every mistake gets one line and an exit code.
#include "CommandLine.h"
#include "DisplayCheck.h"
#include "ProgramFolder.h"
#include "QtRussian.h"
#include "ReportCommand.h"
#include "TFMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>

namespace {

void Describe(QCommandLineParser& parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("VgView_K57"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    parser.setApplicationDescription(QStringLiteral("Archive viewer of K57 meters.\n"
                                                    "Exit codes: 0 closed by the user, or the report written;\n"
                                                    "1 bad command line (a --home folder that does not exist or cannot\n"
                                                    "be read included); 2 the report could not be built (settings\n"
                                                    "file or table missing or unreadable, period rejected, archives of\n"
                                                    "a channel pair out of step); 3 the PDF file could not be written;\n"
                                                    "4 no display to show the window on (use --report)."));
    parser.addOptions({{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help.")},
                       {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Displays version information.")}});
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

constexpr int kNoDisplay = 4;

int Refuse(int code, const QString& why) { return ExitWithMessage("VgView_K57", code, why); }

}  // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    Describe(parser);
    if (QString why; !ParseCommandLine(parser, CommandLineArguments(argc, argv), &why))
        return Refuse(kReportBadCommand, why);
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        QCoreApplication app(argc, argv);
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp(0);
        parser.showVersion();
    }
    if (parser.isSet(QStringLiteral("home"))) {
        const QString problem = ProgramFolderProblem(parser.value(QStringLiteral("home")), false);
        if (!problem.isEmpty())
            return Refuse(kReportBadCommand, problem);
    }

    if (parser.isSet(QStringLiteral("report"))) {
        // Fonts and the PDF writer need a GUI application, but no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        LoadQtRussian();
        return RunReportCommand({ProgramFolder(app.arguments()), parser.value(QStringLiteral("report")),
                                 parser.value(QStringLiteral("serial")), parser.value(QStringLiteral("from")),
                                 parser.value(QStringLiteral("to")), parser.value(QStringLiteral("pdf"))});
    }
    for (const char* option : {"from", "to", "pdf"})
        if (parser.isSet(QString::fromLatin1(option)))
            return Refuse(kReportBadCommand, QStringLiteral("--%1 belongs to --report").arg(QLatin1String(option)));
    if (!HasDisplay())
        return Refuse(kNoDisplay, QStringLiteral("no display for the window (DISPLAY is not set); use --report"));

    QApplication app(argc, argv);
    LoadQtRussian();
    TFMain window(ProgramFolder(app.arguments()));
    window.show();
    if (parser.isSet(QStringLiteral("serial"))) {
        const QString serial = parser.value(QStringLiteral("serial"));
        if (!window.SelectSerial(serial))
            std::fprintf(stderr, "VgView_K57: meter %s is not in the tree\n", qPrintable(serial));
    }
    return app.exec();
}
