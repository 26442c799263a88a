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
#include "StatusReport.h"
#include "TFMain.h"

#include <QApplication>
#include <QCommandLineParser>

#include <climits>
#include <exception>

namespace {

// Appended to the parser's description, so --help prints these exit-code tables; the help test
// looks for parts of them, such as the daemon's code 3 line.
const char kHelp[] =
    "Коды завершения --poll:\n"
    "  0  архивы прибора прочитаны (\"Чтение завершено\")\n"
    "  1  неверная командная строка\n"
    "  2  прибор не зарегистрирован или его запись в реестре отклонена, папка программы\n"
    "     непригодна, или ошибка файла настроек или реестра (поврежденный файл назван)\n"
    "  3  нет библиотеки прибора (или ее TestDevice)\n"
    "  4  ошибка линии: порт (или модемное соединение) не открыт, порт или соединение\n"
    "     потеряно или отклонено во время опроса, или прибор не ответил на NoReplyLimit\n"
    "     повторов подряд (VgNetk57.ini, по умолчанию 10)\n"
    "  5  чтение не завершено (пароль не принят, опрос прерван, ошибка таблицы)\n"
    "  6  опрос (вместе с тестом прибора) не закончился за --timeout; библиотеке\n"
    "     прибора велено прервать его\n"
    "  7  остановлен сигналом SIGTERM, SIGINT или SIGQUIT: опрос прерван между двумя\n"
    "     обменами, прочитанное сохранено\n"
    "\n"
    "Коды завершения --daemon:\n"
    "  0  остановлен сигналом SIGTERM, SIGINT или SIGQUIT (начатое чтение прерывается\n"
    "     между двумя обменами; следующий опрос этого прибора читает с того же места)\n"
    "  1  неверная командная строка\n"
    "  2  папка программы непригодна, или ошибка файла настроек или реестра\n"
    "  3  другой VgNet_K57 уже опрашивает эту папку программы по расписанию\n"
    "  SIGHUP перечитывает реестр и настройки между опросами; SIGUSR1 и SIGUSR2\n"
    "  пропускаются.\n"
    "\n"
    "Коды завершения --status (одна строка на прибор; --json: документ JSON):\n"
    "  0  ни один прибор не просрочен и последняя попытка опроса каждого завершена\n"
    "  1  неверная командная строка\n"
    "  2  папка программы непригодна\n"
    "  8  есть просроченный прибор (последний завершенный опрос старше интервала\n"
    "     расписания и запаса OverdueGrace раздела Health, по умолчанию 60 мин) или\n"
    "     прибор, последняя попытка опроса которого не завершена\n"
    "\n"
    "Коды завершения окна:\n"
    "  0  окно закрыто\n"
    "  1  неверная командная строка\n"
    "  2  папка программы непригодна\n"
    "  7  нет экрана для окна (используйте --poll или --daemon)\n";

// Exit code of window mode without a display; --poll uses the same number for a stop by signal,
// and one run is never in both modes.
enum { kWindowNoDisplay = 7 };
// With INT_MAX = 2147483647 the largest accepted value is 2147483 seconds, so --timeout=4294968 is
// refused with the usage code.
constexpr int kMaxTimeoutSeconds = INT_MAX / 1000;  // timers count milliseconds in an int

// Every refusal passes the program name and the reason here, and ExitWithMessage's return value
// becomes main's exit code.
int Refuse(int code, const QString& why) { return ExitWithMessage("VgNet_K57", code, why); }

}  // namespace

// Checks the whole command line before any application object exists, then creates only the one
// the chosen mode needs: QCoreApplication for help, version, --status, --poll and --daemon, and
// QApplication only for the window.
int main(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Опрос сети приборов K57.\n\n") + QString::fromUtf8(kHelp));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Показать эту справку."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию."));
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Папка программы (настройки, реестр, Device_1.ini) вместо папки исполняемого файла."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption poll(QStringLiteral("poll"),
                                  QStringLiteral("Прочитать архивы зарегистрированного прибора SERIAL без окон."),
                                  QStringLiteral("SERIAL"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Прервать опрос через SECONDS секунд, 1..%1 (по умолчанию 3600).")
                                         .arg(kMaxTimeoutSeconds),
                                     QStringLiteral("SECONDS"), QStringLiteral("3600"));
    const QCommandLineOption daemon(QStringLiteral("daemon"),
                                    QStringLiteral("Опрашивать зарегистрированные приборы по расписанию без окон до SIGTERM; "
                                                   "начало опроса, тексты состояния и итог - по строке в стандартный "
                                                   "поток ошибок."));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Показать состояние опроса каждого прибора и выйти (ничего не опрашивает)."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("С --status: документ JSON вместо строк."));
    parser.addOptions({help, version, home, poll, timeout, daemon, status, json});
    // Parse failures, such as an unknown option, a missing value or an extra argument, end here
    // with the usage code before any option is read.
    if (QString why; !ParseCommandLine(parser, CommandLineArguments(argc, argv), &why))
        return Refuse(kPollUsage, why);
    // showHelp and showVersion end the process themselves, so control never leaves this block; the
    // name and version are set first because they appear in the printed text.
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
    // Read even without --timeout: the default "3600" parses with ok true, so the range check
    // passes unless a bad value was typed. "0" gives ok true and seconds 0 and is refused;
    // "99999999999" does not fit an int and leaves ok false.
    const int seconds = parser.value(timeout).toInt(&ok);
    // Mode conflicts are checked before values, so --timeout with --daemon reports the pairing
    // rather than the number.
    if (polling && scheduling)
        return Refuse(kPollUsage, QStringLiteral("--poll и --daemon не задаются вместе"));
    if (parser.isSet(status) && (polling || scheduling))
        return Refuse(kPollUsage, QStringLiteral("--status не задается вместе с --poll или --daemon"));
    if (parser.isSet(json) && !parser.isSet(status))
        return Refuse(kPollUsage, QStringLiteral("--json задается только вместе с --status"));
    if (parser.isSet(timeout) && !polling)
        return Refuse(kPollUsage, QStringLiteral("--timeout задается только вместе с --poll"));
    if (!ok || seconds < 1 || seconds > kMaxTimeoutSeconds)
        return Refuse(kPollUsage, QStringLiteral("--timeout \"%1\": нужно целое число секунд 1..%2")
                                      .arg(parser.value(timeout), QString::number(kMaxTimeoutSeconds)));
    // "--poll=" gives an empty value that parsing accepts, so it is refused here.
    if (polling && parser.value(poll).isEmpty())
        return Refuse(kPollUsage, QStringLiteral("--poll: серийный номер пуст"));
    // Only a given --home is checked; an empty or unusable one ends with the configuration code.
    // When several are given, value() returns the last, which is also the one the program then
    // uses.
    if (parser.isSet(home)) {
        // --status only reads: a monitoring agent's user may not write the folder.
        const QString problem = ProgramFolderProblem(parser.value(home), !parser.isSet(status));
        if (!problem.isEmpty())
            return Refuse(kPollConfiguration, problem);
    }
    // --status is handled before the display check, so it works from cron or a monitoring agent
    // with no screen.
    if (parser.isSet(status)) {
        QCoreApplication app(argc, argv);
        return RunStatusReport(ProgramFolder(app.arguments()), parser.isSet(json));
    }
    // Only window mode needs a display; the command-line test removes DISPLAY and expects code 7
    // here.
    if (!polling && !scheduling && !HasDisplay())
        return Refuse(kWindowNoDisplay, QStringLiteral("нет экрана для окна (DISPLAY не задан); "
                                                       "без окон: --poll SERIAL или --daemon"));

    // Covers all three modes, so a std::exception from any of them ends in one line and a code
    // rather than std::terminate.
    try {
        if (!polling && !scheduling) {
            QApplication app(argc, argv);
            LoadQtRussian();
            DialogQuestions questions;
            TFMain window(ProgramFolder(app.arguments()), questions);
            // questions is declared before window, so it outlives it; it can only be given a
            // parent once the window exists.
            questions.SetParent(&window);
            // One process per program folder polls on a schedule: beside a
            // daemon the window polls only by hand (its status says so).
            window.Poller.OwnSchedule();
            window.show();
            return app.exec();
        }
        // Only the headless modes call this, and they call it before their application object is
        // created.
        SetRuntimeFolder();
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("VgNet_K57"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VG_VERSION));
        if (scheduling)
            return RunPollerDaemon(ProgramFolder(app.arguments()));
        // seconds has already passed the 1..kMaxTimeoutSeconds check, so the poll always gets a
        // positive timeout.
        return RunHeadlessPoll(ProgramFolder(app.arguments()), parser.value(poll), seconds);
    } catch (const std::exception& e) {
        // A settings or register file that cannot be read or written.
        return Refuse(kPollConfiguration, QString::fromUtf8(e.what()));
    }
}
