// VgNet_K57: the poller's window, one headless poll (--poll), or the schedule
// without windows (--daemon).
#include "DialogQuestions.h"
#include "HeadlessPoll.h"
#include "PollerDaemon.h"
#include "ProgramFolder.h"
#include "QtRussian.h"
#include "TFMain.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstring>

namespace {

const char kHelp[] =
    "Exit codes of --poll:\n"
    "  0  the meter's archives were read (\"Чтение завершено\")\n"
    "  1  wrong command line\n"
    "  2  the serial is not registered, or a settings or register error\n"
    "  3  the meter's plug-in library (or its TestDevice) is missing\n"
    "  4  the meter's port (or the modem connection) could not be opened\n"
    "  5  the reading ended without completing (password refused, aborted, table error)\n"
    "  6  the reading did not end within --timeout; the plug-in was told to give up\n"
    "\n"
    "Exit codes of --daemon:\n"
    "  0  stopped by SIGTERM or SIGINT (a reading in progress is given up between two\n"
    "     exchanges; the next poll of that meter reads on from there)\n"
    "  1  wrong command line\n"
    "  2  a settings or register error\n";

bool WantsConsole(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--poll", "--daemon", "--help", "-h", "--version", "-v"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!WantsConsole(argc, argv)) {
        QApplication app(argc, argv);
        LoadQtRussian();
        DialogQuestions questions;
        TFMain window(ProgramFolder(app.arguments()), questions);
        questions.SetParent(&window);
        window.show();
        return app.exec();
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VgNet_K57"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VG_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("K57 meter network poller.\n\n") + QString::fromUtf8(kHelp));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Program folder (settings, register, Device_1.ini) instead of the executable's."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption poll(QStringLiteral("poll"),
                                  QStringLiteral("Read the archives of the registered meter SERIAL without windows."),
                                  QStringLiteral("SERIAL"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Give up on the reading after SECONDS (default 3600)."),
                                     QStringLiteral("SECONDS"), QStringLiteral("3600"));
    const QCommandLineOption daemon(QStringLiteral("daemon"),
                                    QStringLiteral("Poll the registered meters on their schedule without windows until SIGTERM; "
                                                   "one line per poll start, status text and result on standard error."));
    parser.addOptions({home, poll, timeout, daemon});
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return kPollUsage;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    bool ok = false;
    const int seconds = parser.value(timeout).toInt(&ok);
    if (parser.isSet(daemon) && !parser.isSet(poll) && !parser.isSet(timeout))
        return RunPollerDaemon(ProgramFolder(app.arguments()));
    if (!parser.isSet(poll) || parser.isSet(daemon) || !ok || seconds <= 0) {
        std::fprintf(stderr, "usage: VgNet_K57 [--home DIR] --poll SERIAL [--timeout SECONDS]\n"
                             "       VgNet_K57 [--home DIR] --daemon\n");
        return kPollUsage;
    }
    return RunHeadlessPoll(ProgramFolder(app.arguments()), parser.value(poll), seconds);
}
