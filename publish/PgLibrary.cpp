/*
 * Loads libpq with dlopen on the first call of PgLibrary::Get and resolves each needed function
 * into one PgLibrary table. The table, or the first failure, is kept in a function-local static,
 * so the load happens once per process.
 */
#include "PgLibrary.h"

#include <dlfcn.h>

namespace {

struct Loaded {
    PgLibrary functions{};
    QString error;
};

Loaded Load()
{
    Loaded loaded;
    // RTLD_NOW resolves the library's symbols at load time; RTLD_LOCAL keeps them out of the
    // global symbol namespace.
    void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        loaded.error = QStringLiteral("cannot load the PostgreSQL client library: %1").arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    PgLibrary& f = loaded.functions;
    bool complete = true;
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        // Every name is still looked up, but only the first missing one is reported.
        if (!function && complete) {
            complete = false;
            loaded.error = QStringLiteral("the PostgreSQL client library lacks %1").arg(QLatin1String(name));
        }
    };
    find(f.conninfoParse, "PQconninfoParse");
    find(f.conninfoFree, "PQconninfoFree");
    find(f.freemem, "PQfreemem");
    find(f.connectdbParams, "PQconnectdbParams");
    find(f.status, "PQstatus");
    find(f.errorMessage, "PQerrorMessage");
    find(f.finish, "PQfinish");
    find(f.escapeIdentifier, "PQescapeIdentifier");
    find(f.exec, "PQexec");
    find(f.execParams, "PQexecParams");
    find(f.resultStatus, "PQresultStatus");
    find(f.resultErrorMessage, "PQresultErrorMessage");
    find(f.ntuples, "PQntuples");
    find(f.getvalue, "PQgetvalue");
    find(f.clear, "PQclear");
    return loaded;  // the library stays loaded: its functions are used until the end
}

}  // namespace

const PgLibrary* PgLibrary::Get(QString* error)
{
    // Initialized once, thread-safely; a failed load is never tried again.
    static const Loaded loaded = Load();
    if (loaded.error.isEmpty())
        return &loaded.functions;
    if (error)
        *error = loaded.error;
    return nullptr;
}
