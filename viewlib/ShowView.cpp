// Lib/VgView_K57.so: the viewer library the poller calls when the user asks
// for the archives and when it closes. Its one entry point starts the viewer
// program VgView_K57 beside the calling program, with the caller's program
// folder when it was given one (--home), and returns at once.
#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QStringList>

#define VG_EXPORT extern "C" __attribute__((visibility("default")))

VG_EXPORT void _ShowView()
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/VgView_K57");
    const QStringList callerArguments = QCoreApplication::arguments();
    QStringList arguments;
    const qsizetype home = callerArguments.indexOf(QStringLiteral("--home"));
    if (home >= 0 && home + 1 < callerArguments.size())
        arguments << QStringLiteral("--home") << callerArguments.at(home + 1);
    if (!QProcess::startDetached(program, arguments))
        qWarning().noquote() << QStringLiteral("%1 не запускается").arg(program);
}
