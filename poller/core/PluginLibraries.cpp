#include "PluginLibraries.h"

#include <QLibrary>

PluginLibraries::PluginLibraries() = default;

PluginLibraries::~PluginLibraries() = default;

bool PluginLibraries::Load(int entry, const QString& fileName)
{
    if (entry < 0 || entry > kViewer)
        return false;
    if (m_libraries[entry])
        return true;
    auto library = std::make_unique<QLibrary>(fileName);
    // Unloading would pull code from under what a library left behind (the
    // plug-in's dialogs and run state): loaded libraries stay for good.
    library->setLoadHints(QLibrary::PreventUnloadHint);
    if (!library->load())
        return false;
    m_libraries[entry] = std::move(library);
    return true;
}

bool PluginLibraries::Loaded(int entry) const { return entry >= 0 && entry <= kViewer && m_libraries[entry]; }

QFunctionPointer PluginLibraries::Resolve(int entry, const char* name) const
{
    return Loaded(entry) ? m_libraries[entry]->resolve(name) : nullptr;
}
