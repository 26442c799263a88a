// The period of a request: query items "from" and "to" as
// "YYYY-MM-DD[THH:MM[:SS]]" (the browser's date and time inputs), meter
// local time, both included; either may be left out.
#pragma once

#include <QString>
#include <QUrlQuery>
#include <cstdint>
#include <optional>

struct WebPeriod {
    std::optional<uint32_t> from, to;  // TIME
    QString fromText, toText;  // as given

    bool Contains(uint32_t time) const { return (!from || time >= *from) && (!to || time <= *to); }
    bool Bounded() const { return from || to; }
};

struct WebPeriodResult {
    std::optional<WebPeriod> period;
    QString error;  // for the 400 answer
};

WebPeriodResult ReadWebPeriod(const QUrlQuery& query);

// A moment text that ReadWebPeriod accepted as the report dialogs' entry
// text "dd.MM.yyyy HH:mm:ss".
QString ReportEntryText(const QString& moment);
