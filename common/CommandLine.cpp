/*
 * Prepares and checks command lines before any application object exists. Arguments are converted
 * from the local 8-bit encoding and parsed with a QCommandLineParser. Its refusals are rephrased
 * in Russian, and a refusal is printed on standard error with the caller's exit code.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>

namespace {

// The parser's own refusals name the option; they are said again in Russian
// (no translator exists before the application object).
QString RussianParseError(const QCommandLineParser& parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("неизвестный параметр %1").arg(unknown.front().size() == 1 ? QLatin1Char('-') + unknown.front()
                                                                                        : QStringLiteral("--") + unknown.front());
    const QString text = parser.errorText();
    // The patterns match the parser's English error text. Any error they do not match is returned
    // unchanged.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.+)'\\.$"));
    if (const auto m = missing.match(text); m.hasMatch())
        return QStringLiteral("после %1 не указано значение").arg(m.captured(1));
    if (const auto m = unexpected.match(text); m.hasMatch())
        return QStringLiteral("%1 не принимает значения").arg(m.captured(1));
    return text;
}

}  // namespace

QStringList CommandLineArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments, QString* why)
{
    if (!parser.parse(arguments)) {
        *why = RussianParseError(parser);
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *why = QStringLiteral("лишний аргумент \"%1\"").arg(parser.positionalArguments().front());
        return false;
    }
    return true;
}

int ExitWithMessage(const char* program, int code, const QString& why)
{
    std::fprintf(stderr, "%s: %s\n", program, why.toLocal8Bit().constData());
    return code;
}
