// A headless publisher process for tests, publishing as the poller does.
//   vg_publish_host --home DIR --archive DIR --serial S --begin
//     marks a run of the meter as begun (just before its run) and exits;
//   vg_publish_host --home DIR --archive DIR --serial S [--wait-ms N]
//     publishes what lies past the meter's marks, prints "queued N", then
//     serves the broker queue until it is empty or the time is up.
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
    Publisher publisher(value("--home"));
    if (args.contains(QStringLiteral("--begin"))) {
        publisher.BeginPoll(value("--serial"), value("--archive"));
        return 0;
    }
    publisher.PublishAfterPoll(value("--serial"), value("--archive"));
    std::printf("queued %lld\n", static_cast<long long>(publisher.Queued()));
    std::fflush(stdout);
    return WaitUntil([&] { return publisher.Queued() == 0; }, value("--wait-ms").toInt()) ? 0 : 5;
}
