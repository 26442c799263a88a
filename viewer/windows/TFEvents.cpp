/*
 * Dialog that takes a range of event record numbers, builds the event list for the requested meter
 * and shows it in a report preview. Prepare stores the request and fills both fields, and Open
 * creates the list builder for the meter's archive folder. The build button runs the builder on
 * the typed range and hands its page, texts and scratch table to the preview callable, which
 * SetPreview may replace.
 */
#include "TFEvents.h"

#include "DbfError.h"
#include "ReportPage.h"
#include "TEditDigital.h"
#include "ViewerHelp.h"
#include "ViewerMessages.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TFEvents::TFEvents(ViewerMessages* messages, QWidget* parent) : QDialog(parent), m_messages(messages)
{
    setObjectName(QStringLiteral("FEvents"));
    setWindowTitle(QStringLiteral("Архив событий"));
    SetHelpContext(this, kHelpViewerEvents);
    AddHelpKey(this, kViewerHelpFile);
    auto* grid = new QGridLayout(this);
    m_from = new TEditDigital(this);
    m_from->setObjectName(QStringLiteral("EditDigital1"));
    m_to = new TEditDigital(this);
    m_to->setObjectName(QStringLiteral("EditDigital2"));
    for (TEditDigital* edit : {m_from, m_to}) {
        // The viewer's fields take "," as the decimal separator whatever the system's.
        edit->SetDecimalSeparator(QLatin1Char(','));
        edit->SetDigitalType(deSerial);
        edit->setText(QStringLiteral("0"));
    }
    grid->addWidget(new QLabel(QStringLiteral("Печать записей С"), this), 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("ПО"), this), 0, 2);
    grid->addWidget(m_to, 0, 3);
    auto* build = new QPushButton(QStringLiteral("Просмотр/печать"), this);
    build->setObjectName(QStringLiteral("Button1"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BitBtn1"));
    grid->addWidget(build, 1, 1);
    grid->addWidget(cancel, 1, 3);
    connect(build, &QPushButton::clicked, this, &TFEvents::Button1Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_preview = PrintPreview(this, messages);
}

TFEvents::~TFEvents() = default;

int TFEvents::Execute(const ReportRequest& request)
{
    // A failed Open has already shown its error, so the dialog is not shown and Rejected is
    // returned.
    return Prepare(request) ? exec() : int(QDialog::Rejected);
}

bool TFEvents::Prepare(const ReportRequest& request)
{
    m_request = request;
    setWindowTitle(request.caption);
    m_from->setText(QString::number(request.firstRecord));
    m_to->setText(QString::number(request.lastRecord));
    return Open();
}

bool TFEvents::Open()
{
    // The old builder is dropped first, so a failed open or a request of kind None leaves none,
    // and the build button then does nothing.
    m_builder.reset();
    if (m_request.kind == ReportKind::None)
        return true;
    try {
        m_builder = std::make_unique<EventListBuilder>(m_request.archiveFolder, m_request.serial);
        return true;
    } catch (const DbfError& e) {
        m_messages->Error(QStringLiteral("Ошибка"), e.Message());
        return false;
    }
}

void TFEvents::Button1Click()
{
    if (!m_builder)
        return;
    ReportOutcome outcome;
    try {
        // The range texts go to the builder exactly as typed; the builder judges them and reports
        // a bad range through the outcome.
        outcome = m_builder->Build(m_from->text(), m_to->text());
    } catch (const DbfError& e) {
        m_messages->Error(QStringLiteral("Ошибка"), e.Message());
        return;
    }
    // Any status but Built shows the outcome's caption and lines as an error and opens no preview.
    if (outcome.status != ReportOutcome::Built) {
        m_messages->Error(outcome.caption, outcome.lines.join(QLatin1Char('\n')));
        return;
    }
    // The page is the events layout; texts and scratch file come from the same builder that just
    // built them.
    m_preview(PageOf(ReportLayout::QuickRep7), m_builder->Texts(), m_builder->ScratchFile());
}
