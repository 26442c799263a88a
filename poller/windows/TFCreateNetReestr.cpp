/*
 * Local network scan dialog. The port box, the address range and the scan rows sit in a
 * four-column grid, and the buttons drive the LocalScan member. Start reads and checks the range,
 * then hands the port and addresses to Scan.Start. The second button closes the dialog when idle
 * or stops a running scan. Both ways of leaving, the close event and reject, close the scan first.
 */
#include "TFCreateNetReestr.h"

#include "DialogParts.h"
#include "HelpPages.h"
#include "TEditDigital.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TFCreateNetReestr::TFCreateNetReestr(TNetPoller& poller, PollerQuestions& questions, QWidget* parent)
    : ScanDialog(Scan, parent), Scan(poller, questions)
{
    setObjectName(QStringLiteral("FCreateNetReestr"));
    setWindowTitle(QStringLiteral("Сканирование сети"));
    SetHelpContext(this, kHelpMainParts);

    auto* label1 = new QLabel(QStringLiteral("Компьютерный разъем :"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = PortBox(this, "ComboBox1");
    const auto [label7, label8] = AddAddressRange();
    auto* grid = new QGridLayout(this);
    grid->addWidget(label1, 0, 0);
    // Row 0 holds the port, row 1 the range, and rows 2 and 3 the buttons and status from
    // AddScanRows.
    grid->addWidget(ComboBox1, 0, 1, 1, 3);
    grid->addWidget(label7, 1, 0);
    grid->addWidget(EDig1, 1, 1);
    grid->addWidget(label8, 1, 2, Qt::AlignCenter);
    grid->addWidget(EDig2, 1, 3);
    AddScanRows(grid, 2, 4);

    connect(BitBtn1, &QPushButton::clicked, this, &TFCreateNetReestr::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFCreateNetReestr::BitBtn2Click);
    connect(EDig1, &QLineEdit::textChanged, this, &TFCreateNetReestr::EDig1Change);
}

void TFCreateNetReestr::SetSingleAddress(bool single)
{
    // In single mode EDig2 copies EDig1 now and EDig1Change keeps it in step, so the range is one
    // address: EDig1 "17" gives 17..17.
    EDig2->setEnabled(!single);
    if (single)
        EDig2->setText(EDig1->text());
}

void TFCreateNetReestr::EDig1Change(const QString& text)
{
    // Only a disabled second edit follows; in range mode the user's own last address stays.
    if (!EDig2->isEnabled())
        EDig2->setText(text);
}

void TFCreateNetReestr::BitBtn1Click()
{
    int first = 0, last = 0;
    if (!ReadRange(&first, &last))
        return;
    Scan.Start(ComboBox1->currentText(), first, last);
}

void TFCreateNetReestr::BitBtn2Click()
{
    // When idle the button ends the dialog; while scanning it only stops the scan and the dialog
    // stays open.
    if (!Scan.Scanning())
        accept();
    else
        Scan.Stop();
}

void TFCreateNetReestr::closeEvent(QCloseEvent* event)
{
    Scan.Close();
    QDialog::closeEvent(event);
}

// Escape and the window's close button end a running scan too.
void TFCreateNetReestr::reject()
{
    Scan.Close();
    QDialog::reject();
}
