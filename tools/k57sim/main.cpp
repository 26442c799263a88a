// k57sim: serves a simulated K57 meter line on a pseudo-terminal (or on a TCP
// port of 127.0.0.1) until SIGINT or SIGTERM. The first output line is what
// the client opens: the slave path or tcp://127.0.0.1:PORT[?echo=0].
#include "SimLine.h"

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
                    "  without a scenario: one meter v1.75 at address 7, serial 1049, password 40617395\n";

// Appends the exchanges logged so far and empties the line's log.
void WriteLog(k57sim::SimLine& line, QFile* file)
{
    const auto entries = line.Log();
    line.ClearLog();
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
    QString scenarioPath;
    QString logPath;
    std::optional<int> tcpPort;
    bool noEcho = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if ((args[i] == "--scenario" || args[i] == "--log") && i + 1 < args.size()) {
            (args[i] == "--scenario" ? scenarioPath : logPath) = args[i + 1];
            ++i;
        } else if (args[i] == "--version") {
            std::printf("k57sim %s\n", VG_VERSION);
            return 0;
        } else if (args[i] == "--tcp" && i + 1 < args.size()) {
            bool number = false;
            tcpPort = args[++i].toInt(&number);
            if (!number || *tcpPort < 0 || *tcpPort > 65535) {
                std::fprintf(stderr, "--tcp %s: expected a port 0..65535\n%s", qPrintable(args[i]), Usage);
                return 2;
            }
        } else if (args[i] == "--no-echo") {
            noEcho = true;
        } else {
            std::fputs(args[i] == "--help" ? Usage : (args[i].toStdString() + ": unknown option\n" + Usage).c_str(),
                       stderr);
            return args[i] == "--help" ? 0 : 2;
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the line's thread starts

    try {
        std::unique_ptr<QFile> log;
        if (!logPath.isEmpty()) {
            log = std::make_unique<QFile>(logPath);
            if (!log->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                throw std::runtime_error(("k57sim: cannot write log " + logPath + ": " + log->errorString()).toStdString());
        }
        k57sim::Scenario scenario = scenarioPath.isEmpty() ? k57sim::Scenario::Default()
                                                           : k57sim::Scenario::FromFile(scenarioPath);
        if (tcpPort)
            scenario.tcp = k57sim::NetworkLine{*tcpPort, !noEcho};
        else if (noEcho && !scenario.tcp)
            throw std::runtime_error("k57sim: --no-echo is for a network line (--tcp PORT)");
        else if (noEcho)
            scenario.tcp->echo = false;
        k57sim::SimLine line(std::move(scenario));
        std::printf("%s\n", qPrintable(line.Start()));
        std::fflush(stdout);
        const timespec second{1, 0};
        while (sigtimedwait(&stopSignals, nullptr, &second) < 0)
            WriteLog(line, log.get());
        line.Stop();
        WriteLog(line, log.get());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
