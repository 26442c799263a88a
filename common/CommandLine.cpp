#include "CommandLine.h"

#include <QCommandLineParser>

#include <cstdio>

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
        *why = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *why = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().front());
        return false;
    }
    return true;
}

int ExitWithMessage(const char* program, int code, const QString& why)
{
    std::fprintf(stderr, "%s: %s\n", program, why.toLocal8Bit().constData());
    return code;
}
