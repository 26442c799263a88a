// The period of a request: query items "from" and "to", meter local time,
// both included, either may be left out. Written as the site's fields show
// them, "dd.mm.yyyy[ чч:мм[:сс]]", or as "YYYY-MM-DD[THH:MM[:SS]]" (links
// and scripts); refusals in Russian, for the refusal page.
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

// Why a period of these ends is refused, or empty: the one check of a
// period's ends, for pages, exports, charts and reports.
QString PeriodProblem(std::optional<uint32_t> from, std::optional<uint32_t> to, bool bothNeeded);

// A TIME as the report dialogs' entry text "dd.MM.yyyy HH:mm:ss".
QString ReportEntryText(uint32_t time);
