/*
 * Sets the main window's object name, title and stay-on-top flag, and gives it a 320 by 420
 * starting size.
 */
#include "TFMain.h"

TFMain::TFMain(const QString& programFolder, QWidget* parent) : QMainWindow(parent), m_programFolder(programFolder)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("VgNet K57"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(320, 420);
}
