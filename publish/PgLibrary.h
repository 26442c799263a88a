// libpq, loaded when the store first needs it: the programs that carry the
// publishing code (vgdbf above all, whose dump starts often) do not load the
// client library and its twenty libraries of TLS, Kerberos and LDAP at every
// start. The package depends on libpq5.
#pragma once

#include <QString>
#include <libpq-fe.h>

struct PgLibrary {
    decltype(&PQconninfoParse) conninfoParse;
    decltype(&PQconninfoFree) conninfoFree;
    decltype(&PQfreemem) freemem;
    decltype(&PQconnectdbParams) connectdbParams;
    decltype(&PQstatus) status;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQfinish) finish;
    decltype(&PQescapeIdentifier) escapeIdentifier;
    decltype(&PQexec) exec;
    decltype(&PQexecParams) execParams;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQresultErrorMessage) resultErrorMessage;
    decltype(&PQntuples) ntuples;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQclear) clear;

    // The library, loaded at the first call; null when it cannot be, with
    // the reason in `error`.
    static const PgLibrary* Get(QString* error = nullptr);
};
