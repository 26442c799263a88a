// The library-handle table: entries 0..255 hold the plug-in of that device
// type, entry 256 the viewer library. A library once loaded stays loaded
// until the program ends; entry points are looked up by name at each use.
#pragma once

#include <QFunctionPointer>
#include <QString>

#include <array>
#include <memory>

class QLibrary;

class PluginLibraries {
public:
    static constexpr int kViewer = 256;

    PluginLibraries();
    ~PluginLibraries();

    // Loads the file into an empty entry; true when the entry holds a library.
    bool Load(int entry, const QString& fileName);
    bool Loaded(int entry) const;
    // Null when the entry is empty or the library has no such export.
    QFunctionPointer Resolve(int entry, const char* name) const;

private:
    std::array<std::unique_ptr<QLibrary>, 257> m_libraries;
};
