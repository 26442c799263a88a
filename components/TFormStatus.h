// TFormStatus: remembers, from one run to the next, where every named window of
// the application stood, its size, and what the user left in its spin boxes,
// numeric edit fields and combo boxes. One placement file per program.
#pragma once

#include "TIniFile.h"

#include <QString>
#include <stdexcept>

class QWidget;

class TFormStatusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFormStatus {
public:
    // The placement file of a program: its folder, its file's base name and
    // "_SP.ini". A program file on Linux has no extension, so only the file
    // name is cut at its last ".", never the folder.
    static QString PlacementFile(const QString& programFolder, const QString& programFile);

    explicit TFormStatus(const QString& placementFile);

    bool SP_Left = false;
    bool SP_Top = false;
    bool SP_Width = false;
    bool SP_Height = false;
    bool Value_CSpinEdit = false;
    bool Text_EditDigital = false;
    bool Text_ComboBox = false;

    void SetAll(bool on);

    // Restores every named top-level window. A spin box value that is neither
    // "NULL" nor an integer throws TFormStatusError naming file, section and key;
    // what follows it is not restored.
    void SetSizePosition();
    // Saves every named top-level window; each value reaches the file at once.
    void SaveSizePosition();

    const QString& FileName() const { return m_ini.FileName(); }

private:
    void Restore(QWidget* window);
    void Save(QWidget* window);

    TIniFile m_ini;
};
