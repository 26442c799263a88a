// k57sim: serves a simulated K57 meter line on a pseudo-terminal (or on a TCP
// port of 127.0.0.1) until SIGINT or SIGTERM. The first output line is what
// the client opens: the slave path or tcp://127.0.0.1:PORT[?echo=0].
#include "SimLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

const char* Usage = "usage: k57sim [--scenario FILE] [--log FILE] [--tcp PORT [--no-echo]] | --help | --version\n"
                    "  --tcp PORT: serve the line on 127.0.0.1:PORT (0: a free port) instead of a pty\n"
                    "  --no-echo: the network line does not give the computer's bytes back\n"
                    "  without a scenario: one meter v1.75 at address 7, serial 1049, password 40617395\n"
                    "  options take their value as the next argument or after '=' (--tcp=0)\n"
                    "exit codes: 0 stopped by SIGINT or SIGTERM (or --help, --version);\n"
                    "  1 the scenario or the log file is unusable, or the line cannot be served;\n"
                    "  2 wrong command line\n";

// Prints the reason with a pointer to --help and gives exit code 2 for a wrong command line.
int Refuse(const QString& why)
{
    std::fprintf(stderr, "k57sim: %s (k57sim --help)\n", why.toLocal8Bit().constData());
    return 2;
}

// Appends the exchanges logged so far and empties the line's log.
void WriteLog(k57sim::SimLine& line, QFile* file)
{
    const auto entries = line.Log();
    line.ClearLog();
    // The log is emptied even without a file, so it does not keep growing.
    if (!file)
        return;
    QTextStream out(file);
    for (const k57sim::Exchange& e : entries)
        out << e.microseconds << (e.direction == k57sim::Exchange::FromComputer ? " > " : " < ")
            << e.bytes.toHex(' ') << '\n';
    out.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption logOption(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption tcpOption(QStringLiteral("tcp"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption noEchoOption(QStringLiteral("no-echo"), QString());
    const QCommandLineOption helpOption(QStringLiteral("help"), QString());
    const QCommandLineOption versionOption(QStringLiteral("version"), QString());
    parser.addOptions({scenarioOption, logOption, tcpOption, noEchoOption, helpOption, versionOption});
    // parse rather than process, so a bad option is reported through Refuse with exit code 2
    // instead of Qt's own exit.
    if (!parser.parse(app.arguments()))
        return Refuse(parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("k57sim %s\n", VG_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return Refuse(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().front()));
    const QString scenarioPath = parser.value(scenarioOption);
    const QString logPath = parser.value(logOption);
    std::optional<int> tcpPort;
    if (parser.isSet(tcpOption)) {
        bool number = false;
        tcpPort = parser.value(tcpOption).toInt(&number);
        // toInt fails on text that is not a number; the same range is checked here so that a bad
        // port is a command line error with code 2 rather than a failure from TcpListener.
        if (!number || *tcpPort < 0 || *tcpPort > 65535)
            return Refuse(QStringLiteral("--tcp \"%1\": expected a port 0..65535").arg(parser.value(tcpOption)));
    }
    const bool noEcho = parser.isSet(noEchoOption);

    // Threads inherit the signal mask, so with both signals blocked everywhere they stay pending
    // for sigtimedwait below instead of ending the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the line's thread starts

    try {
        std::unique_ptr<QFile> log;
        if (parser.isSet(logOption)) {
            log = std::make_unique<QFile>(logPath);
            if (!log->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                throw std::runtime_error(("k57sim: cannot write log " + logPath + ": " + log->errorString()).toStdString());
        }
        k57sim::Scenario scenario = parser.isSet(scenarioOption) ? k57sim::Scenario::FromFile(scenarioPath)
                                                                 : k57sim::Scenario::Default();
        // --tcp replaces any network line of the scenario, with echo unless --no-echo; --no-echo
        // on its own only turns off the echo of a scenario that already has a network line.
        if (tcpPort)
            scenario.tcp = k57sim::NetworkLine{*tcpPort, !noEcho};
        else if (noEcho && !scenario.tcp)
            throw std::runtime_error("k57sim: --no-echo is for a network line (--tcp PORT)");
        else if (noEcho)
            scenario.tcp->echo = false;
        k57sim::SimLine line(std::move(scenario));
        std::printf("%s\n", qPrintable(line.Start()));
        // Flushed at once because stdout into a pipe is fully buffered and the client has to read
        // the path before it can open the line.
        std::fflush(stdout);
        const timespec second{1, 0};
        // Waits up to one second at a time; each timeout writes the log, and a pending SIGINT or
        // SIGTERM makes the call return 0 or more and ends the loop.
        while (sigtimedwait(&stopSignals, nullptr, &second) < 0)
            WriteLog(line, log.get());
        // The line stops before the last WriteLog, so exchanges up to the stop are written too.
        line.Stop();
        WriteLog(line, log.get());
    } catch (const std::exception& e) {
        // Errors from the log file, the scenario or starting the line end with exit code 1.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
