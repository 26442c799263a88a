// The events print dialog: a range of record numbers of the event archive,
// "Просмотр/печать" builds the list and opens its preview.
#pragma once

#include "EventListBuilder.h"
#include "ReportPreview.h"
#include "ReportRequest.h"

#include <QDialog>
#include <memory>

class TEditDigital;
class ViewerMessages;

class TFEvents : public QDialog {
    Q_OBJECT
public:
    TFEvents(ViewerMessages* messages, QWidget* parent = nullptr);
    ~TFEvents() override;

    void SetPreview(ReportPreview preview) { m_preview = std::move(preview); }
    // The caller's values (the record numbers firstRecord and lastRecord), Open, modal.
    int Execute(const ReportRequest& request);
    // The caller's values and Open, without showing; false when Open failed.
    bool Prepare(const ReportRequest& request);
    bool Open();
    void Button1Click();

    TEditDigital* EditDigital(int n) const { return n == 1 ? m_from : m_to; }
    const EventListBuilder* Builder() const { return m_builder.get(); }

private:
    ViewerMessages* m_messages;
    ReportPreview m_preview;
    ReportRequest m_request;
    std::unique_ptr<EventListBuilder> m_builder;
    TEditDigital* m_from;
    TEditDigital* m_to;
};
