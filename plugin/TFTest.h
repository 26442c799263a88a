// FTest: the meter test dialog. The user enters the password and presses
// "Принять"; the test's state and the link's repetitions are shown while it
// runs, and "Прервать" turns into OK once every value is recorded.
#pragma once

#include "TMeterTest.h"

#include <QDialog>

class QLabel;
class QPushButton;
class TEditDigital;
class TIniFile;

class TFTest : public QDialog {
    Q_OBJECT
public:
    TFTest(TUserQuestions& questions, uint32_t defaultPassword, QWidget* parent = nullptr);

    // What the next test runs on; kept until the next call.
    void Prepare(TVgNetCommunication* link, TIniFile* ini, const QString& section, uint8_t* netAccess);

    // Leaving the dialog in any way stops a test still running.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ButtonAcceptClick();
    void ButtonAbortClick();
    void TestFinished(bool passed);

    TMeterTest m_test;
    TVgNetCommunication* m_link = nullptr;
    TIniFile* m_ini = nullptr;
    QString m_section;
    uint8_t* m_netAccess = nullptr;

    TEditDigital* EditDigital1;
    QPushButton* ButtonAccept;
    QPushButton* ButtonAbort;
    QLabel* LabelCount;
    QLabel* LabelState;
};
