// A headless publisher process for tests: publishes the rows of a meter's
// tables past the given counts as the poller does after a poll, prints
// "queued N", then serves the broker queue until it is empty or the time is up.
//   vg_publish_host --home DIR --archive DIR --serial S --counts C,H,D,M --wait-ms N
// Exit 0 when the queue emptied, 5 when time ran out.
#include "Publisher.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const char* name) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };
    RowCounts before;
    const QStringList counts = value("--counts").split(QLatin1Char(','));
    for (int k = 0; k < kTableKinds && k < counts.size(); ++k)
        before.rows[k] = counts[k].toUInt();

    Publisher publisher(value("--home"));
    publisher.PublishAfterPoll(value("--serial"), value("--archive"), before);
    std::printf("queued %lld\n", static_cast<long long>(publisher.Queued()));
    std::fflush(stdout);
    return WaitUntil([&] { return publisher.Queued() == 0; }, value("--wait-ms").toInt()) ? 0 : 5;
}
