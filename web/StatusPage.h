// The page "Состояние опроса" (/status): every meter's poll health as
// --status prints it, overdue and failing meters first and marked, with the
// newest archive moment of each table; it reloads itself every 30 s.
#pragma once

#include "HealthTable.h"
#include "WebAnswer.h"

#include <QByteArray>

QByteArray StatusPageHtml(const HealthTable& table);
// The answer for the program folder now.
WebReply StatusPageReply(const QString& programFolder);
