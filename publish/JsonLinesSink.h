// A JSON-lines file per meter, <folder>/<serial>.jsonl: one object per line,
// appended in one write and synced before the poll's publishing returns;
// never written through a symbolic link planted in its place. The file holds
// whole lines only: an append that fails half-way (a full disk) is cut back,
// and its rows come again whole at the next take; a line a crash left
// unfinished is cut off (kept in <serial>.jsonl.cut) before anything is
// appended after it.
#pragma once

#include "PublishSettings.h"
#include "PublishSink.h"

#include <memory>

class JsonLinesSink : public PublishSink {
    Q_OBJECT
public:
    // None without a folder in the settings.
    static std::unique_ptr<PublishSink> Make(const PublishSettings& settings, const QString& programFolder);
    explicit JsonLinesSink(const QString& folder, QObject* parent = nullptr);

    QString Take(const QString& serial, const std::vector<const PublishedRow*>& rows) override;

private:
    QString m_folder;
};
