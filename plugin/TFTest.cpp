/*
 * Dialog around a TMeterTest. The constructor routes the test's state, repetition count and end to
 * the labels and buttons. Prepare stores the link, settings file, section and access flag, and the
 * accept button starts the test with them and the typed password, so Prepare must come first.
 * Every close passes through done, which stops a test still running.
 */
#include "TFTest.h"

#include "FixedDialog.h"
#include "TEditDigital.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kAbortText = QStringLiteral("Прервать");
}

TFTest::TFTest(TUserQuestions& questions, uint32_t defaultPassword, QWidget* parent)
    : QDialog(parent), m_test(questions)
{
    setObjectName("FTest");
    setWindowTitle(QStringLiteral("Проверка состояния прибора"));
    auto* layout = new QGridLayout(this);
    EditDigital1 = new TEditDigital(this);
    EditDigital1->setObjectName("EditDigital1");
    EditDigital1->setToolTip(QStringLiteral("Окно для ввода пароля."));
    EditDigital1->setText(QString::number(defaultPassword));
    ButtonAccept = new QPushButton(QStringLiteral("Принять"), this);
    ButtonAccept->setObjectName("ButtonAccept");
    ButtonAccept->setToolTip(QStringLiteral("Принять пароль"));
    ButtonAbort = new QPushButton(kAbortText, this);
    ButtonAbort->setObjectName("ButtonAbort");
    // The abort button appears only once a test is started; showEvent restores this each time the
    // dialog opens again.
    ButtonAbort->hide();
    auto* countCaption = new QLabel(QStringLiteral("Количество автоповторов :"), this);
    LabelCount = new QLabel("0", this);
    LabelCount->setObjectName("LabelCount");
    auto* stateCaption = new QLabel(QStringLiteral("Состояние "), this);
    LabelState = new QLabel(QStringLiteral("ОК"), this);
    LabelState->setObjectName("LabelState");
    layout->addWidget(EditDigital1, 0, 0, 1, 2);
    layout->addWidget(countCaption, 1, 0);
    layout->addWidget(LabelCount, 1, 1);
    layout->addWidget(stateCaption, 2, 0);
    layout->addWidget(LabelState, 2, 1);
    layout->addWidget(ButtonAccept, 3, 0);
    layout->addWidget(ButtonAbort, 3, 1);
    MakeFixedCentredDialog(this);

    connect(ButtonAccept, &QPushButton::clicked, this, &TFTest::ButtonAcceptClick);
    connect(ButtonAbort, &QPushButton::clicked, this, &TFTest::ButtonAbortClick);
    connect(&m_test, &TMeterTest::StateChanged, LabelState, &QLabel::setText);
    connect(&m_test, &TMeterTest::RepetitionCounted, this, [this](int n) { LabelCount->setNum(n); });
    connect(&m_test, &TMeterTest::Finished, this, &TFTest::TestFinished);
}

void TFTest::Prepare(TVgNetCommunication* link, TIniFile* ini, const QString& section, uint8_t* netAccess)
{
    m_link = link;
    m_ini = ini;
    m_section = section;
    m_netAccess = netAccess;
}

void TFTest::showEvent(QShowEvent* event)
{
    ButtonAccept->show();
    ButtonAbort->setText(kAbortText);
    ButtonAbort->hide();
    QDialog::showEvent(event);
}

void TFTest::ButtonAcceptClick()
{
    ButtonAccept->hide();
    ButtonAbort->show();
    // toUInt gives 0 for text that is not a number, so 0 is then sent as the password.
    m_test.Start(m_link, m_ini, m_section, EditDigital1->text().toUInt());
}

void TFTest::TestFinished(bool passed)
{
    // A passed test leaves the dialog open with the button reading OK; pressing it then goes
    // through ButtonAbortClick and accepts.
    if (passed)
        ButtonAbort->setText("OK");
    else
        reject();
}

// Sets the flag given to Prepare to 1, then closes as accepted; done stops a test still running.
void TFTest::ButtonAbortClick()
{
    *m_netAccess = 1;
    accept();
}

void TFTest::done(int result)
{
    // Abort returns at once when the test has already finished, so it can be called on every
    // close.
    m_test.Abort();
    QDialog::done(result);
}
