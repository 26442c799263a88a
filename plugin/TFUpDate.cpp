/*
 * Progress window for a TVgDevice_1WorkBaza run. The constructor connects the run's state,
 * repetition and progress signals straight to the bar and labels, and accepts the dialog when the
 * run finishes. Reset returns the widgets to their start state for the next meter, and every
 * rejection first aborts the run.
 */
#include "TFUpDate.h"

#include "TVgDevice_1WorkBaza.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TFUpDate::TFUpDate(TVgDevice_1WorkBaza& run, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_run(run)
{
    setObjectName(QStringLiteral("FUpDate"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // 0..100 holds only until the run sends each archive area's own range through progressRange.
    ProgressBar1->setRange(0, 100);
    LabelState = new QLabel(this);
    LabelState->setObjectName(QStringLiteral("LabelState"));
    LabelRepetition = new QLabel(this);
    LabelRepetition->setObjectName(QStringLiteral("LabelRepetition"));
    BitBtn1 = new QPushButton(QStringLiteral("Прервать"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(ProgressBar1, 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Состояние :"), this), 1, 0);
    layout->addWidget(LabelState, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Повторы :"), this), 2, 0);
    layout->addWidget(LabelRepetition, 2, 1);
    layout->addWidget(BitBtn1, 3, 0, 1, 2, Qt::AlignCenter);
    setMinimumWidth(360);

    connect(&run, &TVgDevice_1WorkBaza::stateText, LabelState, &QLabel::setText);
    connect(&run, &TVgDevice_1WorkBaza::repetitions, this,
            [this](int count) { LabelRepetition->setText(QString::number(count)); });
    connect(&run, &TVgDevice_1WorkBaza::progressRange, ProgressBar1, &QProgressBar::setRange);
    connect(&run, &TVgDevice_1WorkBaza::progressValue, ProgressBar1, &QProgressBar::setValue);
    connect(&run, &TVgDevice_1WorkBaza::finished, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &TFUpDate::reject);
    // Puts the widgets in their start state before the first run.
    Reset(QString());
}

void TFUpDate::reject()
{
    m_run.Abort();  // nothing when the run has already ended or failed
    QDialog::reject();
}

void TFUpDate::Reset(const QString& serial)
{
    setWindowTitle(QStringLiteral("Прибор №") + serial);
    // The range is restored because the last area of the previous run left its own.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    LabelState->setText(QStringLiteral("OK"));
    LabelRepetition->setText(QStringLiteral("0"));
}
