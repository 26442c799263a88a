// What each program does with its command line before any application object
// exists: the arguments as Qt's parser takes them, the parse with an argument
// that is no option refused, and a refusal as one line "PROGRAM: why" on
// standard error with the exit code the program lists for it.
#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

QStringList CommandLineArguments(int argc, char** argv);
// False with `why` set for an unknown option, a missing value or a stray argument.
bool ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments, QString* why);
// Prints "program: why" on standard error and returns `code`.
int ExitWithMessage(const char* program, int code, const QString& why);
