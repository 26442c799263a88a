#pragma once

#include <QTemporaryDir>
#include <QString>

// A fresh folder per test.
struct TempFolder {
    QTemporaryDir dir;
    QString File(const QString& name) const { return dir.filePath(name); }
};
