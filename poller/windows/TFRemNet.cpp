/*
 * Lays out the remote-network scan dialog and forwards its buttons to the RemoteScan member.
 * ScanDialog's AddAddressRange supplies the range edits and their labels, DialogParts supplies the
 * port and phone boxes, and AddScanRows adds the shared scan rows under them. Start reads the
 * range, port, number and save flag into Scan.Start. Stop, Escape and the close button all go
 * through Scan.Cancel.
 */
#include "TFRemNet.h"

#include "DialogParts.h"
#include "HelpPages.h"
#include "TEditDigital.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// ScanDialog gets a reference to Scan before Scan is constructed, because base classes are
// initialised before members. The base constructor may keep that reference but must not use Scan
// yet.
TFRemNet::TFRemNet(TNetPoller& poller, ModemDialer& dialer, QWidget* parent) : ScanDialog(Scan, parent), Scan(poller, dialer)
{
    setObjectName(QStringLiteral("FRemNet"));
    setWindowTitle(QStringLiteral("Удаленная сеть"));
    SetHelpContext(this, kHelpRemoteNetwork);

    const auto [label7, label8] = AddAddressRange();
    auto* label1 = new QLabel(QStringLiteral("Компьютерный разъем с модемом :"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = PortBox(this, "ComboBox1");
    auto* label2 = new QLabel(QStringLiteral("Номер телефона :"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    ComboBox2 = PhoneNumberBox(this, "ComboBox2");
    CheckBox1 = new QCheckBox(QStringLiteral("Сохранить в файле"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(label7, 0, 0);
    auto* range = new QHBoxLayout;
    range->addWidget(EDig1);
    range->addWidget(label8);
    range->addWidget(EDig2);
    range->addStretch();
    grid->addLayout(range, 0, 1);
    grid->addWidget(label1, 1, 0);
    grid->addWidget(ComboBox1, 1, 1);
    grid->addWidget(label2, 2, 0);
    grid->addWidget(ComboBox2, 2, 1);
    grid->addWidget(CheckBox1, 3, 1);
    // The scan rows start at grid row 4, the first row free after the checkbox in row 3.
    AddScanRows(grid, 4, 2);

    connect(BitBtn1, &QPushButton::clicked, this, &TFRemNet::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFRemNet::BitBtn2Click);
}

void TFRemNet::SetTelephoneNumbers(const QStringList& numbers)
{
    ComboBox2->clear();
    ComboBox2->addItems(numbers);
}

void TFRemNet::showEvent(QShowEvent* event)
{
    // When the main window has set the callback, the modem connection dialog is closed before this
    // one shows; an empty std::function is skipped.
    if (CloseModemDialog)
        CloseModemDialog();
    ScanDialog::showEvent(event);
}

void TFRemNet::BitBtn1Click()
{
    int first = 0, last = 0;
    // A range that ReadRange rejects starts nothing, and the dialog stays open.
    if (!ReadRange(&first, &last))
        return;
    Scan.Start(ComboBox1->currentText(), ComboBox2->currentText(), CheckBox1->isChecked(), first, last);
}

void TFRemNet::BitBtn2Click()
{
    // The dialog closes only when Cancel returns true; otherwise it stays open.
    if (Scan.Cancel())
        accept();
}

// Escape and the window's close button hang up and end a running scan.
void TFRemNet::reject()
{
    Scan.Cancel();
    QDialog::reject();
}
