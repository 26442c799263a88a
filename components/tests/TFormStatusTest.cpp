/*
 * Tests how TFormStatus remembers window places and control values in an INI file inside a
 * temporary folder. Each test builds named windows with child controls, prepares or reads the file
 * through TIniFile, then calls SetSizePosition to restore and SaveSizePosition to save. Flags such
 * as SetAll, SP_Height and Text_ComboBox choose which parts are touched, and SetWindows limits the
 * work to the windows it lists. The cases cover the first run, restoring, flags left off, a bad
 * saved value, fields that share a name, fields marked never to be saved, and places that lie
 * outside the screen.
 */
#include "TFormStatus.h"

#include "TEditDigital.h"
#include "TIniFile.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Q_OBJECT gives this subclass a meta-object of its own, distinct from QSpinBox's, and that is
// what TFormStatus is expected to skip; it needs moc, hence the .moc include at the end of the
// file.
class SpinSubclass : public QSpinBox {
    Q_OBJECT
};

// A window as the programs have them: named, with one remembered control of
// each kind and a subclass that must not be remembered.
struct Window {
    // Every control is created as a child of form, so form owns and deletes them; the geometry
    // 100,120 400x300 is what the tests compare against when nothing from the file is applied.
    explicit Window(const QString& name)
    {
        form.setObjectName(name);
        spin = new QSpinBox(&form);
        spin->setObjectName("SpinEdit1");
        spin->setRange(0, 1000);
        edit = new TEditDigital(&form);
        edit->setObjectName("EDig1");
        edit->SetControlOfRange(true);
        // The range 1..9 lets the restore test show that a saved 77 outside it is still put back.
        edit->SetMinValue(1);
        edit->SetMaxValue(9);
        combo = new QComboBox(&form);
        combo->setObjectName("ComboBox1");
        combo->addItems({"Сутки", "Часы"});
        // Created without a parent and then parented, with the same ownership by form as the other
        // controls.
        sub = new SpinSubclass;
        sub->setParent(&form);
        sub->setObjectName("Sub1");
        form.setGeometry(100, 120, 400, 300);
    }
    QDialog form;
    QSpinBox* spin;
    TEditDigital* edit;
    QComboBox* combo;
    SpinSubclass* sub;
};

}  // namespace

// The folder is always the first argument; from the second only the file name is kept, with an
// ".exe" ending dropped, and "_SP.ini" is added: "/usr/bin/VgNet_K57" with "/home/x" gives
// "/home/x/VgNet_K57_SP.ini".
TEST(TFormStatus, PlacementFileCutsOnlyTheFileName)
{
    EXPECT_EQ(TFormStatus::PlacementFile("/opt/vg.d", "/opt/vg.d/VgNet_K57"), "/opt/vg.d/VgNet_K57_SP.ini");
    EXPECT_EQ(TFormStatus::PlacementFile("/opt/vg", "/opt/vg/VgView_K57.exe"), "/opt/vg/VgView_K57_SP.ini");
    EXPECT_EQ(TFormStatus::PlacementFile("/home/x", "/usr/bin/VgNet_K57"), "/home/x/VgNet_K57_SP.ini");
}

TEST(TFormStatus, FirstRunChangesNothingAndCloseSavesEveryNamedWindow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("VgView_K57_SP.ini");
    Window main("FMain");
    main.spin->setValue(7);
    main.edit->setText("5");
    main.combo->setCurrentIndex(1);
    QDialog unnamed;  // no name, no section

    TFormStatus status(file);
    status.SetAll(true);
    // With no file yet, restoring leaves the geometry and the values exactly as the program set
    // them.
    status.SetSizePosition();
    EXPECT_EQ(main.form.geometry(), QRect(100, 120, 400, 300));
    EXPECT_EQ(main.spin->value(), 7);

    // A Left of 0 must still be written; only named windows get a section, so the unnamed dialog
    // adds none.
    main.form.move(0, 33);
    status.SaveSizePosition();
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadSections(), QStringList{"FMain"});
    EXPECT_EQ(ini.ReadInteger("FMain", "Left", -1), 0);
    EXPECT_EQ(ini.ReadInteger("FMain", "Top", -1), 33);
    EXPECT_EQ(ini.ReadInteger("FMain", "Width", -1), 400);
    EXPECT_EQ(ini.ReadInteger("FMain", "Height", -1), 300);
    EXPECT_EQ(ini.ReadString("FMain", "SpinEdit1", ""), "7");
    EXPECT_EQ(ini.ReadString("FMain", "EDig1", ""), "5");
    // The combo box is stored by its current text, not by its index.
    EXPECT_EQ(ini.ReadString("FMain", "ComboBox1", ""), "Часы");
    EXPECT_FALSE(ini.ValueExists("FMain", "Sub1"));
}

// Only positive sizes and positions are applied; texts are put back without the fields' own
// checks, and the subclass gets nothing.
TEST(TFormStatus, RestoreAppliesPositiveValuesAndSavedTexts)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p_SP.ini");
    {
        TIniFile ini(file);
        ini.WriteInteger("FMain", "Left", 0);
        ini.WriteInteger("FMain", "Top", 50);
        ini.WriteInteger("FMain", "Width", 640);
        ini.WriteInteger("FMain", "Height", -4);
        ini.WriteString("FMain", "SpinEdit1", "42");
        ini.WriteString("FMain", "EDig1", "77");       // outside the field's range
        ini.WriteString("FMain", "ComboBox1", "Месяц"); // not one of the items
        ini.WriteString("FMain", "Sub1", "9");
    }
    Window main("FMain");
    TFormStatus status(file);
    status.SetAll(true);
    status.SetSizePosition();
    // Left 0 is not positive, so x stays 100; Top 50 is applied.
    EXPECT_EQ(main.form.pos(), QPoint(100, 50));
    // Height -4 is not positive, so the height stays 300 while Width 640 is applied.
    EXPECT_EQ(main.form.size(), QSize(640, 300));
    EXPECT_EQ(main.spin->value(), 42);
    // The saved 77 comes back although the range is 1..9: only typed keys are checked against the
    // range.
    EXPECT_EQ(main.edit->text(), "77");
    // A saved text that is none of the items still becomes the combo box's current text.
    EXPECT_EQ(main.combo->currentText(), "Месяц");
    EXPECT_EQ(main.sub->value(), 0);
}

TEST(TFormStatus, FlagsOffLeaveThatPartAlone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p_SP.ini");
    {
        TIniFile ini(file);
        ini.WriteInteger("FMain", "Width", 640);
        ini.WriteString("FMain", "SpinEdit1", "42");
    }
    Window main("FMain");
    TFormStatus status(file);
    // Only these two flags are on, so neither the saved Width nor the saved spin value is applied.
    status.SP_Height = true;
    status.Text_ComboBox = true;
    status.SetSizePosition();
    EXPECT_EQ(main.form.width(), 400);
    EXPECT_EQ(main.spin->value(), 0);
}

// A spin value that is not a number throws TFormStatusError naming the key with its value and the
// file; restoring stops there, so EDig1's saved 3 is never set.
TEST(TFormStatus, NonNumericSpinValueNamesTheKeyAndStopsTheWindow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p_SP.ini");
    {
        TIniFile ini(file);
        ini.WriteString("FMain", "SpinEdit1", "abc");
        ini.WriteString("FMain", "EDig1", "3");
    }
    Window main("FMain");
    TFormStatus status(file);
    status.SetAll(true);
    try {
        status.SetSizePosition();
        FAIL() << "no error";
    } catch (const TFormStatusError& e) {
        EXPECT_NE(std::string(e.what()).find("SpinEdit1=abc"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("p_SP.ini"), std::string::npos) << e.what();
    }
    EXPECT_EQ(main.edit->text(), "");
}

// Windows that share field names keep their own values: a dialog the main
// window created is its own section, not part of the main window's.
TEST(TFormStatus, EachWindowKeepsTheFieldsItOwns)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p_SP.ini");
    // Builds a main widget with its own EDig1 and a dialog child of it with a field of the same
    // name, and returns both fields so the second half can check what was restored into each.
    const auto make = [](QWidget& main, std::unique_ptr<QDialog>* dialog, const char* mainText, const char* dialogText) {
        main.setObjectName("FMain");
        auto* own = new TEditDigital(&main);
        own->setObjectName("EDig1");
        own->setText(mainText);
        *dialog = std::make_unique<QDialog>(&main);
        (*dialog)->setObjectName("FCreateNetReestr");
        auto* edit = new TEditDigital(dialog->get());
        edit->setObjectName("EDig1");
        edit->setText(dialogText);
        return std::pair{own, edit};
    };
    {
        // Everything of this block, status included, is destroyed before the file is read, so the
        // second half sees only what was written.
        QWidget main;
        std::unique_ptr<QDialog> dialog;
        make(main, &dialog, "1", "5");
        TFormStatus status(file);
        status.SetAll(true);
        status.SetWindows({&main, dialog.get()});
        status.SaveSizePosition();
    }
    TIniFile ini(file);
    // Each field is stored in the section of the window it sits in, even though both are named
    // EDig1.
    EXPECT_EQ(ini.ReadString("FMain", "EDig1", ""), "1");
    EXPECT_EQ(ini.ReadString("FCreateNetReestr", "EDig1", ""), "5");

    QWidget main;
    std::unique_ptr<QDialog> dialog;
    const auto [own, edit] = make(main, &dialog, "", "");
    TFormStatus status(file);
    status.SetAll(true);
    status.SetWindows({&main, dialog.get()});
    status.SetSizePosition();
    EXPECT_EQ(own->text(), "1");
    EXPECT_EQ(edit->text(), "5");
}

// A password field is never written (a value an earlier version wrote goes),
// never restored; a window not in the program's list (a library's) is left out.
TEST(TFormStatus, NoSecretAndNoForeignWindowReachesTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p_SP.ini");
    {
        TIniFile ini(file);
        ini.WriteString("FPassword", "EditDigital1", "40617395");
        ini.WriteString("FPassword", "Left", "30");
    }
    QDialog password;
    password.setObjectName("FPassword");
    auto* secret = new TEditDigital(&password);
    secret->setObjectName("EditDigital1");
    secret->setText("12345678");
    // NeverSave marks the field so that it is neither restored nor written, and its earlier value
    // in the file is removed on save.
    TFormStatus::NeverSave(secret);
    QDialog foreign;
    foreign.setObjectName("FUpDate");

    TFormStatus status(file);
    status.SetAll(true);
    // Only the password dialog is listed; the foreign dialog exists but is not in the list.
    status.SetWindows({&password});
    status.SetSizePosition();
    // The text typed in stays: the saved value in the file is not applied to a field marked by
    // NeverSave.
    EXPECT_EQ(secret->text(), "12345678");
    status.SaveSizePosition();
    TIniFile ini(file);
    EXPECT_FALSE(ini.ValueExists("FPassword", "EditDigital1"));
    // The window's own placement keys stay in its section; only the marked field's key goes.
    EXPECT_TRUE(ini.ValueExists("FPassword", "Left"));
    EXPECT_FALSE(ini.SectionExists("FUpDate"));
    // The raw bytes of the whole file are searched, so the text must be absent everywhere, not
    // just under its key.
    EXPECT_FALSE(QString::fromLatin1([&] {
                     QFile f(file);
                     f.open(QIODevice::ReadOnly);
                     return f.readAll();
                 }()).contains("12345678"));
}

// A place saved on a screen that is not there now comes back where it can be seen.
TEST(TFormStatus, APlaceOnNoScreenComesBackOntoTheScreen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p_SP.ini");
    // Positions are checked against the primary screen's available area, which excludes panels.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TIniFile ini(file);
        // The saved place lies 2000 and 1500 pixels past the area's right and bottom edges.
        ini.WriteInteger("FMain", "Left", area.right() + 2000);
        ini.WriteInteger("FMain", "Top", area.bottom() + 1500);
        ini.WriteInteger("FMain", "Width", 300);
        ini.WriteInteger("FMain", "Height", 200);
        ini.WriteInteger("FNear", "Left", 40);
        ini.WriteInteger("FNear", "Top", 50);
    }
    QWidget main, near;
    main.setObjectName("FMain");
    near.setObjectName("FNear");
    TFormStatus status(file);
    status.SetAll(true);
    status.SetWindows({&main, &near});
    status.SetSizePosition();
    // Both the frame's top-left corner and the whole window rectangle must end up inside the area,
    // with the saved size kept.
    EXPECT_TRUE(area.contains(main.frameGeometry().topLeft())) << main.x() << "," << main.y();
    EXPECT_TRUE(area.contains(QRect(main.pos(), main.size()))) << "fits: whole";
    EXPECT_EQ(main.size(), QSize(300, 200));
    EXPECT_EQ(near.pos(), QPoint(40, 50)) << "a place on the screen stays as saved";
}

#include "TFormStatusTest.moc"
