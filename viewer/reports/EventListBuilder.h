// The data of the events dialog without widgets: Open creates its own scratch
// table "temp$$$M.dbf" and opens the event archive; each Build copies
// the records whose numbers lie in the range, with date, time and event text.
#pragma once

#include "ReportBuilder.h"
#include "ReportScratch.h"

class EventListBuilder {
public:
    // Throws DbfError when a table cannot be created or opened.
    EventListBuilder(const QString& archiveFolder, const QString& serial);
    ~EventListBuilder();

    // `from` and `to` are the texts of the two number fields: record numbers
    // counted from 1 in file order, both included. Throws DbfError.
    ReportOutcome Build(const QString& from, const QString& to);

    const QString& ScratchFile() const { return m_scratch.Path(); }
    const ReportTexts& Texts() const { return m_texts; }

private:
    QString m_serial;
    ScratchTable m_scratch;
    std::unique_ptr<DbfTable> m_source;
    ReportTexts m_texts;
};
