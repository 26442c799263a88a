/*
 * A fixed-size dialog with four masked line edits for a report period, plus build and cancel
 * buttons. Prepare or Execute copies a ReportRequest into the edits and calls Open, which makes a
 * fresh ReportBuilder unless the request kind is None or Events. Button1Click reads the four
 * entries, asks that builder for the report, and hands a successful result to the preview
 * callable. The call order matters: until Prepare has produced a builder, the build button does
 * nothing.
 */
#include "TFReportsCHD.h"

#include "DbfError.h"
#include "ReportPage.h"
#include "ViewerHelp.h"
#include "ViewerMessages.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The masks keep blank places; a start year may lack its first two digits,
// an hour its first one.
const char* const kMasks[4] = {"00.00.0099;_", "00.00.9999;_", "09:99:99;_", "09:99:99;_"};

}  // namespace

TFReportsCHD::TFReportsCHD(ViewerMessages* messages, QWidget* parent) : QDialog(parent), m_messages(messages)
{
    setObjectName(QStringLiteral("FReportsCHD"));
    setWindowTitle(QStringLiteral("Ввод временного интервала "));
    SetHelpContext(this, kHelpViewerPeriod);
    AddHelpKey(this, kViewerHelpFile);
    auto* grid = new QGridLayout(this);
    // MaskEdit1 start date, MaskEdit2 end date, MaskEdit3 start time, MaskEdit4 end time.
    const struct {
        int edit;
        const char* label;
        const char* mask;
        const char* text;
        int row, column;
    } fields[] = {
        {1, "Дата начала :", kMasks[0], "01.01.2000", 0, 0},
        {3, "Время начала :", kMasks[2], "00:00:00", 0, 2},
        {2, "Дата окончания :", kMasks[1], "01.01.2000", 1, 0},
        {4, "Время окончания :", kMasks[3], "00:00:00", 1, 2},
    };
    // The table is listed in grid order, but m_edits is filled by edit number minus one, so
    // MaskEdit(n) and EntryText(n) always reach edit n. Labels go in columns 0 and 2, and their
    // edits sit one column to the right.
    for (const auto& f : fields) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("MaskEdit%1").arg(f.edit));
        edit->setInputMask(QString::fromLatin1(f.mask));
        edit->setText(QString::fromLatin1(f.text));
        m_edits[f.edit - 1] = edit;
        grid->addWidget(new QLabel(QString::fromUtf8(f.label), this), f.row, f.column);
        grid->addWidget(edit, f.row, f.column + 1);
    }
    auto* build = new QPushButton(QStringLiteral("Просмотр/печать"), this);
    build->setObjectName(QStringLiteral("Button1"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BitBtn1"));
    grid->addWidget(build, 2, 1);
    grid->addWidget(cancel, 2, 3);
    connect(build, &QPushButton::clicked, this, &TFReportsCHD::Button1Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // This is the default preview; SetPreview can replace it later.
    m_preview = PrintPreview(this, messages);
}

TFReportsCHD::~TFReportsCHD() = default;

int TFReportsCHD::Execute(const ReportRequest& request)
{
    // When Prepare fails, Open has already shown the error, and the dialog is not opened at all.
    return Prepare(request) ? exec() : int(QDialog::Rejected);
}

bool TFReportsCHD::Prepare(const ReportRequest& request)
{
    m_request = request;
    setWindowTitle(request.caption);
    // The edit index is the edit number minus one: 0 is the start date, 2 the start time, 1 the
    // end date and 3 the end time.
    m_edits[0]->setText(request.startDate);
    m_edits[2]->setText(request.startTime);
    m_edits[1]->setText(request.endDate);
    m_edits[3]->setText(request.endTime);
    return Open();
}

bool TFReportsCHD::Open()
{
    // The builder is dropped first, so a failed open, or a None or Events request, leaves no
    // builder from an earlier request behind.
    m_builder.reset();
    // No builder is made for these two kinds, yet Open still reports success, so Execute shows the
    // dialog with an inert build button.
    if (m_request.kind == ReportKind::None || m_request.kind == ReportKind::Events)
        return true;
    try {
        m_builder = std::make_unique<ReportBuilder>(m_request);
        return true;
    } catch (const DbfError& e) {
        m_messages->Error(QStringLiteral("Ошибка"), e.Message());
        return false;
    }
}

QString TFReportsCHD::EntryText(int n) const
{
    // displayText keeps the '_' blank character that text() would drop. A half-typed start date
    // "01.01.20__" therefore comes back as "01.01.20" followed by two spaces.
    return m_edits[n - 1]->displayText().replace(QLatin1Char('_'), QLatin1Char(' '));
}

void TFReportsCHD::Button1Click()
{
    if (!m_builder)
        return;
    ReportOutcome outcome;
    try {
        // Build takes the start date, start time, end date and end time, in that order, so the
        // edits are read as 1, 3, 2, 4.
        outcome = m_builder->Build(EntryText(1), EntryText(3), EntryText(2), EntryText(4));
    } catch (const DbfError& e) {
        m_messages->Error(QStringLiteral("Ошибка"), e.Message());
        return;
    }
    // Any outcome other than Built is shown with its caption and lines, one per line. Only
    // OutOfStep also closes the dialog; any other failure leaves it open so the period can be
    // corrected.
    if (outcome.status != ReportOutcome::Built) {
        m_messages->Error(outcome.caption, outcome.lines.join(QLatin1Char('\n')));
        if (outcome.status == ReportOutcome::OutOfStep)
            reject();
        return;
    }
    m_preview(PageOf(m_builder->Layout()), m_builder->Texts(), m_builder->ScratchFile());
}
