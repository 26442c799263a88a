#include "TFormStatus.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSpinBox>
#include <QWidget>

#include "TEditDigital.h"

namespace {

const char kNull[] = "NULL";

// The class test is exact: a subclass of a remembered kind is not remembered.
template <class T>
QList<T*> OwnedExactly(QWidget* window, const char* className)
{
    QList<T*> found;
    for (T* w : window->findChildren<T*>()) {
        if (!w->objectName().isEmpty() && qstrcmp(w->metaObject()->className(), className) == 0)
            found.append(w);
    }
    return found;
}

QList<QWidget*> NamedWindows()
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->objectName().isEmpty())
            windows.append(w);
    }
    return windows;
}

}  // namespace

QString TFormStatus::PlacementFile(const QString& programFolder, const QString& programFile)
{
    QString name = QFileInfo(programFile).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return QDir(programFolder).filePath(name + QStringLiteral("_SP.ini"));
}

TFormStatus::TFormStatus(const QString& placementFile) : m_ini(placementFile) {}

void TFormStatus::SetAll(bool on)
{
    SP_Left = SP_Top = SP_Width = SP_Height = on;
    Value_CSpinEdit = Text_EditDigital = Text_ComboBox = on;
}

void TFormStatus::SetSizePosition()
{
    for (QWidget* window : NamedWindows())
        Restore(window);
}

void TFormStatus::SaveSizePosition()
{
    for (QWidget* window : NamedWindows())
        Save(window);
}

void TFormStatus::Restore(QWidget* window)
{
    const QString section = window->objectName();
    // Only a positive value is applied: a window saved at 0 or off the left or
    // top edge keeps its designed place.
    const auto positive = [&](bool on, const char* key, int current) {
        if (!on)
            return current;
        const int v = m_ini.ReadInteger(section, QString::fromLatin1(key), 0);
        return v > 0 ? v : current;
    };
    const QPoint pos(positive(SP_Left, "Left", window->x()), positive(SP_Top, "Top", window->y()));
    const QSize size(positive(SP_Width, "Width", window->width()),
                     positive(SP_Height, "Height", window->height()));
    if (pos != window->pos())
        window->move(pos);
    if (size != window->size())
        window->resize(size);

    if (Value_CSpinEdit) {
        for (QSpinBox* spin : OwnedExactly<QSpinBox>(window, "QSpinBox")) {
            const QString text = m_ini.ReadString(section, spin->objectName(), kNull);
            if (text == kNull)
                continue;
            int value = 0;
            if (!TIniFile::ParseInteger(text, &value))
                throw TFormStatusError(QStringLiteral("%1: [%2] %3=%4 is not an integer")
                                           .arg(m_ini.FileName(), section, spin->objectName(), text)
                                           .toStdString());
            spin->setValue(value);
        }
    }
    if (Text_EditDigital) {
        for (TEditDigital* edit : OwnedExactly<TEditDigital>(window, "TEditDigital")) {
            const QString text = m_ini.ReadString(section, edit->objectName(), kNull);
            if (text != kNull)
                edit->setText(text);  // no range check: the user left it so
        }
    }
    if (Text_ComboBox) {
        for (QComboBox* combo : OwnedExactly<QComboBox>(window, "QComboBox")) {
            const QString text = m_ini.ReadString(section, combo->objectName(), kNull);
            if (text == kNull)
                continue;
            const int index = combo->findText(text);
            if (index >= 0)
                combo->setCurrentIndex(index);
            else if (combo->isEditable())
                combo->setEditText(text);
            else {
                // A text that is not one of the items is still shown.
                combo->addItem(text);
                combo->setCurrentIndex(combo->count() - 1);
            }
        }
    }
}

void TFormStatus::Save(QWidget* window)
{
    const QString section = window->objectName();
    if (SP_Left)
        m_ini.WriteInteger(section, QStringLiteral("Left"), window->x());
    if (SP_Top)
        m_ini.WriteInteger(section, QStringLiteral("Top"), window->y());
    if (SP_Width)
        m_ini.WriteInteger(section, QStringLiteral("Width"), window->width());
    if (SP_Height)
        m_ini.WriteInteger(section, QStringLiteral("Height"), window->height());
    if (Value_CSpinEdit) {
        for (QSpinBox* spin : OwnedExactly<QSpinBox>(window, "QSpinBox"))
            m_ini.WriteInteger(section, spin->objectName(), spin->value());
    }
    if (Text_EditDigital) {
        for (TEditDigital* edit : OwnedExactly<TEditDigital>(window, "TEditDigital"))
            m_ini.WriteString(section, edit->objectName(), edit->text());
    }
    if (Text_ComboBox) {
        for (QComboBox* combo : OwnedExactly<QComboBox>(window, "QComboBox"))
            m_ini.WriteString(section, combo->objectName(), combo->currentText());
    }
}
