// TFormStatus: remembers, from one run to the next, where every named window of
// the program stood (its frame), its size, and what the user left in its spin
// boxes, numeric edit fields and combo boxes. One placement file per program;
// each window's section holds the controls that window owns, never a secret.
#pragma once

#include "TIniFile.h"

#include <QList>
#include <QPointer>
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

    // The program's own windows, in the order it created them. Without this
    // list every named top-level window counts (a library's windows too).
    void SetWindows(const QList<QWidget*>& windows);
    // A field whose text is never written (a password): its key is removed
    // from the file at the next save, and a value found there is not restored.
    static void NeverSave(QWidget* field);
    // Removes a key from the file (a value an earlier version should not have written).
    void Forget(const QString& section, const QString& key) { m_ini.DeleteKey(section, key); }

    // Restores every window. A saved place on no screen now is moved onto the
    // nearest one, whole where it fits. A spin box value that is neither
    // "NULL" nor an integer throws TFormStatusError naming file, section and key;
    // what follows it is not restored.
    void SetSizePosition();
    // Saves every window; each value reaches the file at once.
    void SaveSizePosition();

    const QString& FileName() const { return m_ini.FileName(); }

private:
    QList<QWidget*> Windows() const;
    void Restore(QWidget* window);
    void Save(QWidget* window);

    TIniFile m_ini;
    QList<QPointer<QWidget>> m_windows;
    bool m_listed = false;
};
