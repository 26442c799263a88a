// The poller's main window.
#pragma once

#include <QMainWindow>

// Main window that keeps the program folder given at construction and returns it through
// ProgramFolder.
class TFMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFMain(const QString& programFolder, QWidget* parent = nullptr);

    const QString& ProgramFolder() const { return m_programFolder; }

private:
    QString m_programFolder;
};
