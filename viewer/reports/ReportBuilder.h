// The data of the period dialog without widgets: Open creates its own scratch
// table and opens the source tables; each Build reads the period,
// refills the scratch table from the meter's archive (and its partner's) and
// prepares the texts of the layout.
#pragma once

#include "ReportPeriod.h"
#include "ReportRequest.h"
#include "ReportTexts.h"

#include <QString>
#include <memory>

class DbfTable;
class ScratchTable;

struct ReportOutcome {
    enum Status { Built, BadPeriod, OutOfStep };
    Status status = Built;
    QString caption;  // of the message box when not built
    QStringList lines;
};

class ReportBuilder {
public:
    // Open. Throws DbfError when a table cannot be created or opened.
    explicit ReportBuilder(const ReportRequest& request);
    ~ReportBuilder();

    // Build from the entry texts. A malformed or rejected period builds
    // nothing; archives of a pair out of step leave the scratch table empty.
    // Throws DbfError from the data layer.
    ReportOutcome Build(const QString& startDate, const QString& startTime, const QString& endDate,
                        const QString& endTime);

    ReportLayout Layout() const { return m_layout; }
    const QString& ScratchFile() const;
    const ReportTexts& Texts() const { return m_texts; }
    const ReportPeriod& Period() const { return m_period; }

private:
    void FillJournal(DbfTable& scratch);
    bool FillArchive(DbfTable& scratch);
    void SetLastReading();
    void SetTitle(const QString& startDate, const QString& startTime, const QString& endDate, const QString& endTime);
    void SetUnits();

    ReportRequest m_request;
    ReportLayout m_layout;
    std::unique_ptr<ScratchTable> m_scratch;
    std::unique_ptr<DbfTable> m_source;
    std::unique_ptr<DbfTable> m_partner;
    std::unique_ptr<DbfTable> m_current;  // the last-reading lines of the archive kinds
    ReportPeriod m_period;
    ReportTexts m_texts;
};
