/*
 * Tests two checks on serial-number text: IsSafeSerial, for serials used as file names, and
 * IsRegisterSerial, for serials used as section names in a register file. Each failing case prints
 * its string.
 */
#include "SerialText.h"

#include <gtest/gtest.h>

TEST(SerialText, SerialsThatNameFilesSafely)
{
    for (const char* good : {"1049", "0123", "K57-2345", "12 34"})
        EXPECT_TRUE(IsSafeSerial(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", "../1049", "..", "a/b", "a\\b", "10\t49", "10\n49", "x\x7f",
                            // a pattern, a hidden file, blanks a section name loses
                            "10?9", "*", "1*", ".1049", " 1049", "1049 "})
        EXPECT_FALSE(IsSafeSerial(QString::fromUtf8(bad))) << bad;
}

TEST(SerialText, SerialsThatBecomeRegisterSections)
{
    for (const char* good : {"1049", "K57-2345"})
        EXPECT_TRUE(IsRegisterSerial(QString::fromUtf8(good))) << good;
    // Besides path characters, these refuse brackets, '=' and a carriage return, which a register
    // line cannot hold inside a name.
    for (const char* bad : {"../1049", "a/b", "10\r49", "[Devises", "10]49", "a=b", "", "10?9", " 1049"})
        EXPECT_FALSE(IsRegisterSerial(QString::fromUtf8(bad))) << bad;
}
