// VgWeb_K57: the archives of a program folder in a browser, read-only.
//   VgWeb_K57 [--home DIR] [--listen ADDRESS:PORT]
//   VgWeb_K57 --hash-password      (the password on standard input; prints the PasswordHash line)
#include "CommandLine.h"
#include "PasswordHash.h"
#include "ProgramSettings.h"
#include "RuntimeFolder.h"
#include "WebServer.h"
#include "WebSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The same three codes the help text lists.
enum Exit { kStopped = 0, kBadCommandLine = 1, kNotStarted = 2 };

int Fail(int code, const QString& text) { return ExitWithMessage("VgWeb_K57", code, text); }

// One line of standard input, not echoed when it is a terminal.
std::string ReadSecretLine()
{
    // Echo is turned off only when standard input is a terminal whose attributes could be read,
    // and those saved attributes are put back after the line, whether or not getline read
    // anything.
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fprintf(stderr, "Password: ");
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    // A line ending in CR LF, as from a file written on another system, gives the same password as
    // one ending in LF alone.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// SIGTERM (systemctl stop) and SIGINT end the event loop, so the program
// stops as it does by itself, with exit code 0: the handler only writes a
// byte to a pipe the loop watches.
int g_stopPipe[2] = {-1, -1};

// Does no more than one write(), which may be called inside a signal handler; whatever it returns,
// the loop wakes only if the byte arrives.
void StopOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_stopPipe[1], &byte, 1);
}

// The pipe and the notifier exist before the handlers, so a signal arriving at once already finds
// a reader. The notifier belongs to app, and SA_RESTART resumes system calls the signal
// interrupted. False when the pipe or either handler cannot be set.
bool StopOnTermination(QCoreApplication* app)
{
    if (pipe(g_stopPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

// Prints a line ready to paste into section [Web]; an empty line, including end of input, is
// refused with exit code 1.
int HashPassword()
{
    const std::string password = ReadSecretLine();
    if (password.empty())
        return Fail(kBadCommandLine, QStringLiteral("an empty password is refused"));
    std::printf("PasswordHash=%s\n", qPrintable(PasswordHash::Make(QByteArray::fromStdString(password))));
    return kStopped;
}

}  // namespace

int main(int argc, char** argv)
{
    // The report painter needs fonts and a GUI application, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SetRuntimeFolder();
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VgWeb_K57"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VG_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Read-only web view of the meter archives of a program folder.\n"
        "Settings: section [Web] of VgNetk57.ini (Listen, User, PasswordHash, CertFile, KeyFile).\n"
        "Exit codes: 0 stopped, 1 bad command line, 2 not started (settings refused, no program folder, cannot listen)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("home"), QStringLiteral("The program folder (default: the program's own)."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("listen"),
                      QStringLiteral("Address and port, default 127.0.0.1:%1; beyond loopback only with User and PasswordHash.")
                          .arg(WebSettings::kDefaultPort),
                      QStringLiteral("ADDRESS:PORT")});
    parser.addOption({QStringLiteral("hash-password"), QStringLiteral("Read a password from standard input and print its PasswordHash line.")});
    // parse(), unlike process(), neither prints nor exits, so help and version are answered below
    // with exit code 0.
    if (!parser.parse(app.arguments()))
        return Fail(kBadCommandLine, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kStopped;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("VgWeb_K57 %s\n", VG_VERSION);
        return kStopped;
    }
    if (!parser.positionalArguments().isEmpty())
        return Fail(kBadCommandLine, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().front()));
    // Handled before the program folder is looked at, so hashing works anywhere and --home and
    // --listen are ignored with it.
    if (parser.isSet(QStringLiteral("hash-password")))
        return HashPassword();

    // Without --home, the folder of the executable itself.
    const QString home = parser.isSet(QStringLiteral("home")) ? parser.value(QStringLiteral("home"))
                                                              : QCoreApplication::applicationDirPath();
    if (!ProgramSettings(home).Exists())
        return Fail(kNotStarted, QStringLiteral("%1 is no program folder (no VgNetk57.ini)").arg(home));

    // value() is empty when --listen is not given, which LoadWebSettings takes as "use Listen from
    // the file".
    const WebSettingsResult settings = LoadWebSettings(home, parser.value(QStringLiteral("listen")));
    if (!settings.settings)
        return Fail(kNotStarted, settings.error);
    for (const QString& warning : settings.warnings)
        std::fprintf(stderr, "VgWeb_K57: warning: %s\n", qPrintable(warning));

    // Set up before the server starts, so a stop signal during the rest of startup is queued in
    // the pipe and ends the loop once it runs.
    StopOnTermination(&app);
    // Reports paint on worker threads: the font database is filled here first.
    QFontDatabase::families();
    WebServer server(home, *settings.settings);
    QString error;
    // 0 means not listening; otherwise the port really bound, which differs from the settings when
    // port 0 asked for a free one.
    const quint16 port = server.Start(&error);
    if (port == 0)
        return Fail(kNotStarted, error);
    const QHostAddress& address = settings.settings->address;
    // An IPv6 address goes in brackets in the printed URL, so ::1 and port 8057 read as
    // [::1]:8057.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                                                             : address.toString();
    std::fprintf(stderr, "VgWeb_K57: serving %s on %s://%s:%u/\n", qPrintable(QDir(home).absolutePath()),
                 settings.settings->Tls() ? "https" : "http", qPrintable(host), unsigned(port));
    std::fflush(stderr);
    // The loop ends only through quit(), as on SIGTERM or SIGINT, so the program exits with
    // kStopped.
    app.exec();
    return kStopped;
}
