#include "QtRussian.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QLocale RussianLocale()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

bool LoadQtRussian()
{
    // Only Qt's texts: numbers keep the system's decimal separator, and the
    // printouts ask for Russian dates themselves (RussianLocale).
    const QLocale russian = RussianLocale();
    // qt_ru covers qtbase and the modules Debian translates; it lives as long as the application.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(russian, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        qWarning().noquote() << "Qt's Russian translations not found in" << folder;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
