// The period dialog of the current-values, hourly and daily reports: four
// masked entry fields, "Просмотр/печать" builds the report and opens its
// preview, "Отмена" closes.
#pragma once

#include "ReportBuilder.h"
#include "ReportPreview.h"

#include <QDialog>
#include <memory>

class QLineEdit;
class ViewerMessages;

class TFReportsCHD : public QDialog {
    Q_OBJECT
public:
    TFReportsCHD(ViewerMessages* messages, QWidget* parent = nullptr);
    ~TFReportsCHD() override;

    void SetPreview(ReportPreview preview) { m_preview = std::move(preview); }
    // Takes the caller's values, runs Open and shows the dialog modally.
    int Execute(const ReportRequest& request);
    // The caller's values and Open, without showing; false when Open failed.
    bool Prepare(const ReportRequest& request);
    // Open: the scratch table afresh, the source tables; false when a table
    // could not be opened (the error has been shown).
    bool Open();
    void Button1Click();

    QLineEdit* MaskEdit(int n) const { return m_edits[n - 1]; }  // 1..4
    // The text of an entry as typed, a blank place read as a space.
    QString EntryText(int n) const;
    const ReportBuilder* Builder() const { return m_builder.get(); }

private:
    ViewerMessages* m_messages;
    ReportPreview m_preview;
    ReportRequest m_request;
    std::unique_ptr<ReportBuilder> m_builder;
    QLineEdit* m_edits[4];
};
