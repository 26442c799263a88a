// The web view's HTML pages. Every text from the files (meter names, event
// texts, cells, the request's own values) goes through Escaped, so markup in
// them shows as text; scripts come only from /static (no inline script), so
// the pages work under a strict Content-Security-Policy.
#pragma once

#include "ArchivePage.h"
#include "MeterCatalog.h"

#include <QByteArray>
#include <QString>
#include <vector>

QString Escaped(const QString& text);
void AppendEscaped(QString& out, const QString& text);

// A page of the site: its title, body and what its head adds (scripts).
QByteArray Document(const QString& title, const QString& body, const QString& scripts = {});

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
