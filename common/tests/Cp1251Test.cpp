/*
 * Checks the Cp1251 table three ways: each byte against Qt's windows-1251 decoder with a round
 * trip through Encode, a Russian phrase with a character outside the code page, and ToLower
 * against Unicode lowercase.
 */
#include "Cp1251.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

// Our table against Qt's own Windows-1251 codec, byte by byte.
TEST(Cp1251, AgreesWithQtCodecForEveryByte)
{
    QStringDecoder qt("windows-1251");
    ASSERT_TRUE(qt.isValid());
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98)  // unassigned
            continue;
        const char c = char(b);
        const QString ours = Cp1251::Decode(&c, 1);
        const QString theirs = qt.decode(QByteArray(1, c));
        EXPECT_EQ(ours, theirs) << b;
        EXPECT_EQ(Cp1251::Encode(ours), QByteArray(1, c)) << b;
    }
}

TEST(Cp1251, RussianTextAndUnmappable)
{
    const QString text = QStringLiteral("Тепловодосчетчик K57 №1");
    const QByteArray bytes = Cp1251::Encode(text);
    // The code page uses one byte per character, so the byte count equals the character count. №
    // is the second-to-last character.
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(uchar(bytes[0]), 0xD2);
    EXPECT_EQ(uchar(bytes[bytes.size() - 2]), 0xB9);
    EXPECT_EQ(Cp1251::Decode(bytes), text);
    // A character the code page lacks becomes '?'.
    EXPECT_EQ(Cp1251::Encode(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
}

// Every capital of the code page folds to its own small letter, as Unicode pairs them.
TEST(Cp1251, ToLowerAgreesWithUnicodeForEveryByte)
{
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        const QString one = Cp1251::Decode(&c, 1);
        const QByteArray unicodeLower = Cp1251::Encode(one.toLower());
        // Expects the lowercase byte when Unicode's lowercase encodes to a single byte other than
        // '?', and the byte itself otherwise.
        const unsigned char expected =
            unicodeLower.size() == 1 && unicodeLower != "?" ? uchar(unicodeLower[0]) : uchar(b);
        EXPECT_EQ(Cp1251::ToLower(uchar(b)), expected) << b;
    }
}
