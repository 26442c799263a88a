#include "TEditDigital.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

void Type(QWidget* field, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, c == QChar(8) ? int(Qt::Key_Backspace) : 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
}

// Types `keys` into a field holding `start` and returns the text.
QString Typed(TEditDigital& field, const QString& start, const QString& keys)
{
    field.setText(start);
    field.setCursorPosition(int(start.size()));
    for (QChar c : keys)
        Type(&field, c);
    return field.text();
}

}  // namespace

TEST(TEditDigital, KindsAndRanges)
{
    const struct {
        TDigitalType type;
        bool range;
        double min, max;
        QChar separator;
        const char* start;
        const char* keys;
        const char* result;
    } cases[] = {
        {deSerial, true, 1, 200, '.', "20", "1", "20"},     // 201 > 200
        {deSerial, true, 1, 200, '.', "20", "0", "200"},
        {deSerial, true, 1, 200, '.', "", "0", ""},         // 0 < 1
        {deSerial, false, 0, 0, '.', "", "12a-.,Яz9", "129"},
        {deDecimal, false, 0, 0, '.', "", "-5-", "-5"},     // a minus only into an empty field
        {deDecimal, false, 0, 0, '.', "7", "-", "7"},
        {deHex, true, 1, 2, '.', "", "0aFgG9", "0aF9"},     // no range check for hexadecimal
        {deFloat, false, 0, 0, ',', "1,5", ".", "1,5"},     // the viewer's separator is ','
        {deFloat, false, 0, 0, ',', "", "1.5", "1,5"},
        {deFloat, false, 0, 0, '.', "", ",", "."},          // a ',' becomes the system separator
        {deFloat, false, 0, 0, '.', "1", "-2", "1-2"},      // a minus anywhere in the float kind
        {deFloat, true, 0, 10, '.', "1", "-2", "1-"},       // "1-2" is no number: the key is dropped
    };
    for (const auto& c : cases) {
        TEditDigital field;
        field.SetDigitalType(c.type);
        field.SetControlOfRange(c.range);
        field.SetMinValue(c.min);
        field.SetMaxValue(c.max);
        field.SetDecimalSeparator(c.separator);
        EXPECT_EQ(Typed(field, QString::fromUtf8(c.start), QString::fromUtf8(c.keys)), QString::fromUtf8(c.result))
            << c.start << " + " << c.keys;
    }
}

TEST(TEditDigital, RangeTestsTheWholeTextNotTheSelection)
{
    TEditDigital field;
    field.SetControlOfRange(true);
    field.SetMinValue(1);
    field.SetMaxValue(23);
    field.setText("8");
    field.selectAll();
    Type(&field, '9');  // 89 > 23, although the selection would make it 9
    EXPECT_EQ(field.text(), "8");
    Type(&field, QChar(8));
    EXPECT_EQ(field.text(), "");
    field.setText("500");  // text set by the program is not filtered
    EXPECT_EQ(field.text(), "500");
}
