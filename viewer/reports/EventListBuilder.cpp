/*
 * Fills the events report's scratch table from the meter's event archive. The constructor opens
 * the archive and checks its five fields once. Each Build empties the scratch table and appends,
 * in one batch, a row of date, time and event text for every record whose number lies in the
 * range.
 */
#include "EventListBuilder.h"

#include "ArchiveTime.h"
#include "DbfTable.h"
#include "EventText.h"

EventListBuilder::EventListBuilder(const QString& archiveFolder, const QString& serial)
    : m_serial(serial), m_scratch(ReportKind::Events, ReportLayout::QuickRep7)
{
    m_source = std::make_unique<DbfTable>(SourcePath(archiveFolder, serial, ReportKind::Events));
    m_source->RequireFields({QStringLiteral("TIME"), QStringLiteral("TYPE"), QStringLiteral("PARAMETR1"),
                             QStringLiteral("PARAMETR2"), QStringLiteral("PARAMETR3")});
}

EventListBuilder::~EventListBuilder() = default;

ReportOutcome EventListBuilder::Build(const QString& fromText, const QString& toText)
{
    // When both texts are bad, the error names the start text, because the end text is named only
    // when the start text parsed.
    const auto from = ParseEntryInteger(fromText);
    const auto to = ParseEntryInteger(toText);
    if (!from || !to)
        return {ReportOutcome::BadPeriod, QStringLiteral("Ошибка"),
                {QStringLiteral("\"%1\" не является целым числом").arg(from ? toText : fromText)}};

    DbfTable& src = *m_source;
    const int time = src.FieldIndex(QStringLiteral("TIME")), type = src.FieldIndex(QStringLiteral("TYPE")),
              p1 = src.FieldIndex(QStringLiteral("PARAMETR1")), p2 = src.FieldIndex(QStringLiteral("PARAMETR2")),
              p3 = src.FieldIndex(QStringLiteral("PARAMETR3"));
    DbfTable scratch(m_scratch.Path(), DbfTable::Mode::Append);
    scratch.Empty();
    scratch.BeginBatch();
    // The whole archive is scanned and records outside the range are skipped. For example, from 3
    // to 5 copies records 3, 4 and 5. A start above the end copies nothing but still leaves the
    // scratch table emptied.
    for (src.First(); !src.Eof(); src.Next()) {
        const int64_t number = src.RecNo();
        if (number < *from || number > *to)
            continue;
        // The integers are truncated by the casts: TIME to 32 bits, and the type and parameters to
        // 8 bits each.
        const auto moment = Oldk57::DecodeTime(uint32_t(src.AsInteger(time)));
        scratch.Append();
        scratch.SetString(0, moment ? Oldk57::DateText(*moment) : QStringLiteral("Ошибка"));
        scratch.SetString(1, moment ? Oldk57::TimeText(*moment) : QStringLiteral("Ошибка"));
        scratch.SetString(2, Oldk57::EventText(uint8_t(src.AsInteger(type)), uint8_t(src.AsInteger(p1)),
                                               uint8_t(src.AsInteger(p2)), uint8_t(src.AsInteger(p3))));
        scratch.Post();
    }
    scratch.CommitBatch();
    scratch.Close();
    m_texts.title = {QStringLiteral("Аварийный журнал."), QStringLiteral("Тепловодосчетчик K57 №") + m_serial};
    return {};
}
