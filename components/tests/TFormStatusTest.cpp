#include "TFormStatus.h"

#include "TEditDigital.h"
#include "TIniFile.h"

#include <QComboBox>
#include <QDialog>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class SpinSubclass : public QSpinBox {
    Q_OBJECT
};

// A window as the programs have them: named, with one remembered control of
// each kind and a subclass that must not be remembered.
struct Window {
    explicit Window(const QString& name)
    {
        form.setObjectName(name);
        spin = new QSpinBox(&form);
        spin->setObjectName("SpinEdit1");
        spin->setRange(0, 1000);
        edit = new TEditDigital(&form);
        edit->setObjectName("EDig1");
        edit->SetControlOfRange(true);
        edit->SetMinValue(1);
        edit->SetMaxValue(9);
        combo = new QComboBox(&form);
        combo->setObjectName("ComboBox1");
        combo->addItems({"Сутки", "Часы"});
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
    status.SetSizePosition();
    EXPECT_EQ(main.form.geometry(), QRect(100, 120, 400, 300));
    EXPECT_EQ(main.spin->value(), 7);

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
    EXPECT_EQ(ini.ReadString("FMain", "ComboBox1", ""), "Часы");
    EXPECT_FALSE(ini.ValueExists("FMain", "Sub1"));
}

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
    EXPECT_EQ(main.form.pos(), QPoint(100, 50));
    EXPECT_EQ(main.form.size(), QSize(640, 300));
    EXPECT_EQ(main.spin->value(), 42);
    EXPECT_EQ(main.edit->text(), "77");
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
    status.SP_Height = true;
    status.Text_ComboBox = true;
    status.SetSizePosition();
    EXPECT_EQ(main.form.width(), 400);
    EXPECT_EQ(main.spin->value(), 0);
}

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

#include "TFormStatusTest.moc"
