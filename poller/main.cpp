// VgNet_K57: the poller's window, one headless poll (--poll), or the schedule
// without windows (--daemon). The command line is checked before any
// application object exists, so every mistake gets one line and an exit code.
#include "CommandLine.h"
#include "DialogQuestions.h"
#include "DisplayCheck.h"
#include "HeadlessPoll.h"
#include "PollerDaemon.h"
#include "ProgramFolder.h"
#include "QtRussian.h"
#include "RuntimeFolder.h"
#include "TFMain.h"

#include <QApplication>
#include <QCommandLineParser>

#include <climits>
#include <exception>

namespace {

const char kHelp[] =
    "Exit codes of --poll:\n"
    "  0  the meter's archives were read (\"Чтение завершено\")\n"
    "  1  wrong command line\n"
    "  2  the serial is not registered or its register entry is refused, the program\n"
    "     folder is unusable, or a settings or register error (a damaged file is named)\n"
    "  3  the meter's plug-in library (or its TestDevice) is missing\n"
    "  4  the meter's line failed: its port (or the modem connection) could not be opened,\n"
    "     the port or connection was lost or refused during the poll, or the meter gave\n"
    "     no reply to NoReplyLimit repetitions in a row (VgNetk57.ini, 10)\n"
    "  5  the reading ended without completing (password refused, aborted, table error)\n"
    "  6  the poll (the meter test included) did not end within --timeout; the plug-in\n"
    "     was told to give up\n"
    "\n"
    "Exit codes of --daemon:\n"
    "  0  stopped by SIGTERM, SIGINT or SIGQUIT (a reading in progress is given up between\n"
    "     two exchanges; the next poll of that meter reads on from there)\n"
    "  1  wrong command line\n"
    "  2  the program folder is unusable, or a settings or register error\n"
    "  3  another VgNet_K57 polls this program folder on its schedule already\n"
    "  SIGHUP rereads the register and settings between polls; SIGUSR1 and SIGUSR2 are\n"
    "  ignored.\n"
    "\n"
    "Exit codes of the window:\n"
    "  0  closed by the user\n"
    "  1  wrong command line\n"
    "  2  the program folder is unusable\n"
    "  7  no display to show the window on (use --poll or --daemon)\n";

enum { kWindowNoDisplay = 7 };
constexpr int kMaxTimeoutSeconds = INT_MAX / 1000;  // timers count milliseconds in an int

int Refuse(int code, const QString& why) { return ExitWithMessage("VgNet_K57", code, why); }

}  // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("K57 meter network poller.\n\n") + QString::fromUtf8(kHelp));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Program folder (settings, register, Device_1.ini) instead of the executable's."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption poll(QStringLiteral("poll"),
                                  QStringLiteral("Read the archives of the registered meter SERIAL without windows."),
                                  QStringLiteral("SERIAL"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Give up on the poll after SECONDS, 1..%1 (default 3600).")
                                         .arg(kMaxTimeoutSeconds),
                                     QStringLiteral("SECONDS"), QStringLiteral("3600"));
    const QCommandLineOption daemon(QStringLiteral("daemon"),
                                    QStringLiteral("Poll the registered meters on their schedule without windows until SIGTERM; "
                                                   "one line per poll start, status text and result on standard error."));
    parser.addOptions({help, version, home, poll, timeout, daemon});
    if (QString why; !ParseCommandLine(parser, CommandLineArguments(argc, argv), &why))
        return Refuse(kPollUsage, why);
    if (parser.isSet(help) || parser.isSet(version)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("VgNet_K57"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VG_VERSION));
        if (parser.isSet(help))
            parser.showHelp(0);
        parser.showVersion();
    }

    const bool polling = parser.isSet(poll), scheduling = parser.isSet(daemon);
    bool ok = false;
    const int seconds = parser.value(timeout).toInt(&ok);
    if (polling && scheduling)
        return Refuse(kPollUsage, QStringLiteral("--poll and --daemon exclude each other"));
    if (parser.isSet(timeout) && !polling)
        return Refuse(kPollUsage, QStringLiteral("--timeout belongs to --poll"));
    if (!ok || seconds < 1 || seconds > kMaxTimeoutSeconds)
        return Refuse(kPollUsage, QStringLiteral("--timeout \"%1\": expected whole seconds 1..%2")
                                      .arg(parser.value(timeout), QString::number(kMaxTimeoutSeconds)));
    if (polling && parser.value(poll).isEmpty())
        return Refuse(kPollUsage, QStringLiteral("--poll: the serial is empty"));
    if (parser.isSet(home)) {
        const QString problem = ProgramFolderProblem(parser.value(home), true);
        if (!problem.isEmpty())
            return Refuse(kPollConfiguration, problem);
    }
    if (!polling && !scheduling && !HasDisplay())
        return Refuse(kWindowNoDisplay, QStringLiteral("no display for the window (DISPLAY is not set); "
                                                       "use --poll SERIAL or --daemon"));

    try {
        if (!polling && !scheduling) {
            QApplication app(argc, argv);
            LoadQtRussian();
            DialogQuestions questions;
            TFMain window(ProgramFolder(app.arguments()), questions);
            questions.SetParent(&window);
            // One process per program folder polls on a schedule: beside a
            // daemon the window polls only by hand (its status says so).
            window.Poller.OwnSchedule();
            window.show();
            return app.exec();
        }
        SetRuntimeFolder();
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("VgNet_K57"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VG_VERSION));
        if (scheduling)
            return RunPollerDaemon(ProgramFolder(app.arguments()));
        return RunHeadlessPoll(ProgramFolder(app.arguments()), parser.value(poll), seconds);
    } catch (const std::exception& e) {
        // A settings or register file that cannot be read or written.
        return Refuse(kPollConfiguration, QString::fromUtf8(e.what()));
    }
}
