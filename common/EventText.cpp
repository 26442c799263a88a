/*
 * Turns one event record of the meter, a type code and three parameter bytes, into a Russian
 * message. EventText switches on the type. Type 1 delegates to EndedText, which names the
 * situation that ended by its code in p1, and type 128 goes to AdcText for the converter failures.
 * Some messages append a number built from the parameter bytes.
 */
#include "EventText.h"

namespace Oldk57 {
namespace {

// Type code 1 reports the end of the situation whose code is in p1.
QString EndedText(uint8_t p1)
{
    switch (p1) {
    case 3: return QStringLiteral("Установлено новое значение системного времени");
    case 128: return QStringLiteral("Восстановлена работа АЦП AD7714");
    case 129: return QStringLiteral("Восстановлено измерение температуры");
    case 130: return QStringLiteral("Восстановлено измерение напряжения батареи прибора");
    case 131: return QStringLiteral("Восстановлено измерение температуры  корпуса прибора");
    case 132: return QStringLiteral("Восстановлено измерение скорости ");
    case 133: return QStringLiteral("Труба вновь наполнена жидкостью (возврат к рабочему циклу)");
    case 135: return QStringLiteral("Напряжение питания системы вновь >7V (заменена батарея?)");
    case 136: return QStringLiteral("Напряжение питания системы вновь >5V (заменена батарея?)");
    case 137: return QStringLiteral("Восстановлено T1 - T2 >= 0");
    case 138: return QStringLiteral("Температуры и скорость в норме (возврат к рабочему циклу)");
    default:
        // An ended code with no entry still yields a message that shows the code.
        return QStringLiteral("Закончилась *неизвестная* аварийная ситуация (код %1 )").arg(p1);
    }
}

QString AdcText(uint8_t p1)
{
    switch (p1) {
    case 253: return QStringLiteral("Обрыв термосопротивлений-ИН,ИР (ошибка АЦП AD7714)");
    case 254: return QStringLiteral("Ошибка - просрочка времени готовности АЦП AD7714");
    case 255: return QStringLiteral("Ошибка - занят АЦП AD7714");
    // Any other p1 gives an empty string, so a type-128 record with such a parameter has no text.
    default: return QString();
    }
}

}  // namespace

QString EventText(uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3)
{
    // Little-endian 16-bit value from p1 and p2: p1 = 16 and p2 = 2 give 16 + 512 = 528.
    const uint32_t word = p1 + 256u * p2;
    // p3 is the highest byte. Only the speed error, type 132, shows this 24-bit value.
    const uint32_t triple = word + 65536u * p3;
    switch (type) {
    case 1: return EndedText(p1);
    case 2: return QStringLiteral("Старт(рестарт) системы");
    case 3: return QStringLiteral("Вход в режим коррекции системного времени");
    case 128: return AdcText(p1);
    case 129: return QStringLiteral("Ошибка вычисления температуры трубопроводов %1").arg(word);
    case 130: return QStringLiteral("Ошибка измерения напряжения батарей прибора %1").arg(word);
    case 131: return QStringLiteral("Ошибка измерения внутренней температуры прибора %1").arg(word);
    case 132: return QStringLiteral("Ошибка измерения скорости жидкости %1").arg(triple);
    case 133: return QStringLiteral("Труба пуста (переход в режим энергосбережения)");
    case 135: return QStringLiteral("ВНИМАНИЕ! Напряжение батарей системы ниже 7V (требуется замена)");
    case 136: return QStringLiteral("АВАРИЯ!! Напряжение батарей ниже 5V (система остановлена)");
    case 137: return QStringLiteral("T1 - T2 < 0");
    case 138: return QStringLiteral("Вкл. режим энергосбережения ввиду  (см. Т1 - Т2)");
    // Unknown types show the type code, not the parameters.
    default: return QStringLiteral("Произошла *неизвестная* авария (код %1)").arg(type);
    }
}

}  // namespace Oldk57
