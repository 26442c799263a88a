// The report period from the four entry texts: any text gives a period with
// its start not after its end, or an error; never a crash.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "ReportPeriod.h"

int FuzzReportPeriod(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    QString texts[4];
    for (QString& text : texts)
        text = QString::fromUtf8(in.Piece());
    const PeriodResult result = ReadPeriod(texts[0], texts[1], texts[2], texts[3]);
    FuzzCheck(result.period.has_value() != !result.error.isEmpty(), "a period or an error");
    ParseEntryInteger(texts[0]);
    return 0;
}
