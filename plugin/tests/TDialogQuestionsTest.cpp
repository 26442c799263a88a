/*
 * Tests TDialogQuestions, which asks the user through modal dialogs. Each case registers a
 * WhenModal callback that checks and drives the dialog through object names, then calls the
 * question method, which returns once the dialog closes. The cases check titles and labels, a
 * fixed size centred on the screen, and TEditDigital's filtering of input. They also check that
 * every dialog comes up above a stay-on-top host window and takes the focus.
 */
#include "DefaultPassword.h"
#include "MeterLine.h"
#include "TDialogQuestions.h"
#include "TEditDigital.h"

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

// Texts come in findChildren order, which the expected lists rely on.
std::vector<QString> LabelTexts(QWidget* dialog)
{
    std::vector<QString> texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts.push_back(label->text());
    return texts;
}

// Fixed border, and centred on the screen.
void ExpectFixedAndCentred(QWidget* dialog)
{
    // A minimum size equal to the maximum size means the dialog cannot be resized.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_TRUE(dialog->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The frame's centre may lie at most 40 pixels (Manhattan distance) from the centre of the
    // screen's available area.
    EXPECT_LE((dialog->frameGeometry().center() - centre).manhattanLength(), 40);
}

}  // namespace

TEST(TDialogQuestions, PasswordDialogGivesTheTypedPasswordAndTheBox)
{
    TDialogQuestions questions(kFactoryPassword);
    WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Ввод пароля.");
        EXPECT_EQ(LabelTexts(dialog), std::vector<QString>{"Введите пароль"});
        ExpectFixedAndCentred(dialog);
        auto* edit = dialog->findChild<TEditDigital*>("EditDigital1");
        auto* box = dialog->findChild<QCheckBox*>("CheckBox1");
        ASSERT_TRUE(edit && box);
        EXPECT_EQ(edit->text(), "40617395");
        EXPECT_EQ(edit->toolTip(), "Окно для ввода пароля");
        EXPECT_EQ(box->text(), "Запомнить пароль в файле");
        EXPECT_FALSE(box->isChecked());
        edit->clear();
        // Typing "12x34" drops the letter, leaving "1234".
        QTest::keyClicks(edit, "12x34");  // digits only
        EXPECT_EQ(edit->text(), "1234");
        box->click();
        dialog->findChild<QPushButton*>("BitBtn1")->click();
    });
    // The answer is an optional that holds the password and the box's state only when OK was
    // pressed.
    const auto answer = questions.AskPassword();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->password, 1234u);
    EXPECT_TRUE(answer->remember);

    // Closed without OK: no answer.
    WhenModal([](QWidget* dialog) { dialog->close(); });
    EXPECT_FALSE(questions.AskPassword());
}

TEST(TDialogQuestions, SecondChannelDialogShowsItsLabelAndKeepsTheRange)
{
    TDialogQuestions questions(kFactoryPassword);
    WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Ввод номера второго прибора");
        EXPECT_EQ(LabelTexts(dialog),
                  (std::vector<QString>{"Прибор является двухканальным", "Введите номер прибора второго канала"}));
        ExpectFixedAndCentred(dialog);
        auto* edit = dialog->findChild<TEditDigital*>("EditDigital1");
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text(), "1");
        QTest::keyClicks(edit, "2");
        EXPECT_EQ(edit->text(), "12");
        edit->setText("6553");
        // 65531 is rejected and 65530 then accepted, so 65530 is the largest number the edit lets
        // through.
        QTest::keyClicks(edit, "1");  // 65531 is out of range
        EXPECT_EQ(edit->text(), "6553");
        QTest::keyClicks(edit, "0");
        dialog->findChild<QPushButton*>("BitBtn1")->click();
    });
    EXPECT_EQ(questions.AskPartnerSerial("Введите номер прибора второго канала"), 65530);
}

TEST(TDialogQuestions, MessageBoxWithOk)
{
    TDialogQuestions questions(kFactoryPassword);
    WhenModal([](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), "Ошибка !");
        EXPECT_EQ(box->text(), "Пароль не принят");
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    questions.ShowMessage("Пароль не принят", "Ошибка !");
    // After OK no modal widget is left, so the message box has closed.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The host's main window stays on top of other windows: every question of
// the plug-in comes up above it (transient for it, on top like it) and takes
// the focus, so a poll started from the window never waits behind it.
TEST(TDialogQuestions, EveryQuestionComesUpAboveTheHostsWindowWithTheFocus)
{
    QMainWindow host;
    // The host is made stay-on-top and active first, and the case waits up to 2 s until it really
    // is the active window.
    host.setWindowFlag(Qt::WindowStaysOnTopHint);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &host; }, 2000));
    TDialogQuestions questions(kFactoryPassword);
    const std::vector<std::pair<const char*, std::function<void()>>> asks = {
        {"password", [&] { questions.AskPassword(); }},
        {"second channel", [&] { questions.AskPartnerSerial("Введите номер прибора второго канала"); }},
        {"message", [&] { questions.ShowMessage("Пароль не принят", "Ошибка !"); }},
    };
    for (const auto& [name, ask] : asks) {
        SCOPED_TRACE(name);
        // For each question the dialog must be transient for the host, stay on top too and become
        // active within 2 s. Closing it lets ask return before the next one starts.
        WhenModal([&host](QWidget* dialog) {
            ASSERT_TRUE(dialog->windowHandle());
            EXPECT_EQ(dialog->windowHandle()->transientParent(), host.windowHandle());
            EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == dialog; }, 2000));
            dialog->close();
        });
        ask();
    }
}
