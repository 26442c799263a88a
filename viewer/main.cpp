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
#include "RuntimeFolder.h"
#include "TFMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>

namespace {

// The names and the version are set before any application object exists, so the help and version
// texts can be printed from the parser alone.
void Describe(QCommandLineParser& parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("VgView_K57"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VG_VERSION));
    parser.setApplicationDescription(QStringLiteral("Просмотр архивов приборов K57.\n"
                                                    "Коды завершения: 0 окно закрыто или отчет записан;\n"
                                                    "1 неверная командная строка (в том числе папка --home, которой нет\n"
                                                    "или которую нельзя прочитать); 2 отчет не составлен (нет или не\n"
                                                    "читается файл настроек или таблица, период отклонен, архивы\n"
                                                    "двух каналов не совпадают); 3 файл PDF не записан;\n"
                                                    "4 нет экрана для окна (используйте --report)."));
    // The options are added by hand rather than with addHelpOption and addVersionOption, so both
    // carry Russian descriptions.
    parser.addOptions({{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Показать эту справку.")},
                       {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Показать версию.")}});
    parser.addOption({QStringLiteral("home"), QStringLiteral("Папка программы (настройки, реестр, Device_1.ini)."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("serial"), QStringLiteral("Открыть этот прибор при запуске (с --report: прибор отчета)."),
                      QStringLiteral("S")});
    parser.addOption({QStringLiteral("report"),
                      QStringLiteral("Записать отчет без окон: current (текущие значения), hourly (часовой), "
                                     "daily (суточный) или events (события)."),
                      QStringLiteral("KIND")});
    parser.addOption({QStringLiteral("from"),
                      QStringLiteral("Начало периода, \"дд.ММ.гггг чч:мм:сс\"; для событий номер первой записи "
                                     "(по умолчанию 0)."),
                      QStringLiteral("FROM")});
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("Конец периода, \"дд.ММ.гггг чч:мм:сс\"; для событий номер последней записи "
                                     "(по умолчанию последняя)."),
                      QStringLiteral("TO")});
    parser.addOption({QStringLiteral("pdf"), QStringLiteral("Файл PDF, в который записывается отчет."), QStringLiteral("FILE")});
}

// The exit code for a run without a display; it follows the three report codes of ReportExit.
constexpr int kNoDisplay = 4;

// Every refusal prints one line under the program name and returns the given code.
int Refuse(int code, const QString& why) { return ExitWithMessage("VgView_K57", code, why); }

}  // namespace

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    Describe(parser);
    // A parse error is reported before any application object exists and ends the run with code 1.
    if (QString why; !ParseCommandLine(parser, CommandLineArguments(argc, argv), &why))
        return Refuse(kReportBadCommand, why);
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        // showHelp and showVersion print their text and end the process, so the code after this
        // block is never reached when either option is given.
        QCoreApplication app(argc, argv);
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp(0);
        parser.showVersion();
    }
    if (parser.isSet(QStringLiteral("home"))) {
        // A --home folder that is missing or unreadable is refused with code 1 before any window
        // or report is started.
        const QString problem = ProgramFolderProblem(parser.value(QStringLiteral("home")), false);
        if (!problem.isEmpty())
            return Refuse(kReportBadCommand, problem);
    }

    if (parser.isSet(QStringLiteral("report"))) {
        // Fonts and the PDF writer need a GUI application, but no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        SetRuntimeFolder();
        QGuiApplication app(argc, argv);
        LoadQtRussian();
        // The report path returns RunReportCommand's own exit code, and no window is ever created.
        return RunReportCommand({ProgramFolder(app.arguments()), parser.value(QStringLiteral("report")),
                                 parser.value(QStringLiteral("serial")), parser.value(QStringLiteral("from")),
                                 parser.value(QStringLiteral("to")), parser.value(QStringLiteral("pdf"))});
    }
    // --from, --to and --pdf only mean something for a report, so they are refused without it,
    // while --serial is also accepted for the window.
    for (const char* option : {"from", "to", "pdf"})
        if (parser.isSet(QString::fromLatin1(option)))
            return Refuse(kReportBadCommand, QStringLiteral("--%1 задается только вместе с --report").arg(QLatin1String(option)));
    // Checked before QApplication is created, so a missing display gives exit code 4 and a message
    // instead of a platform failure.
    if (!HasDisplay())
        return Refuse(kNoDisplay, QStringLiteral("нет экрана для окна (DISPLAY не задан); отчет без окон: --report"));

    QApplication app(argc, argv);
    LoadQtRussian();
    TFMain window(ProgramFolder(app.arguments()));
    window.show();
    if (parser.isSet(QStringLiteral("serial"))) {
        const QString serial = parser.value(QStringLiteral("serial"));
        // An unknown serial only prints a warning; the window stays open and the exit code still
        // comes from app.exec.
        if (!window.SelectSerial(serial))
            std::fprintf(stderr, "VgView_K57: %s\n", QStringLiteral("прибора %1 нет в дереве").arg(serial).toLocal8Bit().constData());
    }
    return app.exec();
}
