// The web view's HTML pages. Every text from the files (meter names, event
// texts, cells, the request's own values) goes through Escaped, so markup in
// them shows as text; scripts come only from /static (no inline script), so
// the pages work under a strict Content-Security-Policy.
#pragma once

#include "ArchivePage.h"
#include "MeterCatalog.h"

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <vector>

// Text as UTF-8 with markup characters as entities.
QByteArray Escaped(const QString& text);
QByteArray Escaped(const QByteArray& utf8);
void AppendEscaped(QByteArray& out, QByteArrayView utf8);

// A page of the site: its title, its body given in pieces (a table's rows
// among them, so that the body is copied once) and what its head adds.
QByteArray Document(const QString& title, std::initializer_list<QByteArrayView> body, const char* scripts = "");

// A refusal or "not found" as a page of the site, saying `text`.
QByteArray RefusalHtml(const QString& text);

struct MeterListEntry {
    WebMeter meter;
    QString lastPoll;  // the computer's date and time of the newest current reading; empty without one
    QStringList readingLabels, readings;  // that reading's values
    QString problem;  // why the current readings could not be read
};

QByteArray MeterListHtml(const std::vector<MeterListEntry>& meters, const QString& search);

struct TableView {
    const WebMeter& meter;
    ArchiveKind kind;
    const PageRequest& request;
    const ArchivePageRows& rows;
    QString problem;  // the table could not be read
};

// The meter's page with one of its tables; `rowsOnly` gives the table body
// alone, for the page's own refresh.
QByteArray TableHtml(const TableView& view, bool rowsOnly = false);
QByteArray ChartHtml(const WebMeter& meter, ArchiveKind kind, const WebPeriod& period);
