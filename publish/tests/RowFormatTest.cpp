/*
 * Unit tests of the row-formatting helpers. They cover stored table numbers turned into JSON
 * numbers, CP1251 text turned into escaped UTF-8 JSON strings, and CSV quoting. They also cover
 * archive times turned into ISO 8601 text with an offset, moment arguments parsed back into
 * archive times, and the clamping of CommandTimeout when settings load. Each test runs a table of
 * cases and names the input when a check fails.
 */
#include "ArchiveMoment.h"
#include "PublishSettings.h"
#include "RowText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(RowText, StoredNumbersBecomeJsonNumbers)
{
    struct Case {
        const char* stored;
        const char* json;  // nullptr: not a number
    };
    // Padding, leading zeros and trailing fraction zeros are dropped, ".5" gains a leading 0 and
    // "7." loses its point; blanks, stars, two points, a lone sign, a bare exponent and inner
    // spaces are refused.
    for (const Case c : {Case{"        70.2500000000", "70.25"}, Case{"     -0.5000000000", "-0.5"},
                         Case{"  602535138", "602535138"}, Case{"     0.0000000000", "0"}, Case{"00012.10", "12.1"},
                         Case{"-1.5000000000000E+25", "-1.5E+25"}, Case{"   .5", "0.5"}, Case{"7.", "7"},
                         Case{"      ", nullptr}, Case{"*****", nullptr}, Case{"1.2.3", nullptr}, Case{"-", nullptr},
                         Case{"1e", nullptr}, Case{"12 34", nullptr}}) {
        std::string out;
        const bool ok = RowText::AppendJsonNumber(out, c.stored);
        EXPECT_EQ(ok, c.json != nullptr) << c.stored;
        // On refusal nothing is appended.
        EXPECT_EQ(out, c.json ? c.json : "") << c.stored;
    }
}

TEST(RowText, TextIsEscapedUtf8)
{
    std::string out;
    RowText::AppendJsonStringCp1251(out, QByteArrayView("\xCD\xEE\xF0\xEC\xE0 \"q\"\\\t\x01   "));
    EXPECT_EQ(out, "\"Норма \\\"q\\\"\\\\\\u0009\\u0001\"");
    out.clear();
    // A CSV field with a comma is quoted and its inner quotes are doubled.
    RowText::AppendCsvField(out, "a,\"b\"");
    EXPECT_EQ(out, "\"a,\"\"b\"\"\"");
}

// Quoted for a comma, a quote or a line end wherever it stands in the field;
// never for bytes that differ from them only in the top bit (UTF-8 text).
TEST(RowText, CsvFieldIsQuotedForItsSpecialCharactersOnly)
{
    for (const char special : {',', '"', '\r', '\n'})
        for (size_t at = 0; at < 19; ++at) {
            std::string field(19, '7');
            field[at] = special;
            std::string out;
            RowText::AppendCsvField(out, field);
            std::string quoted = field;
            // Only a quote is doubled; commas and line ends stand as they are inside the quotes.
            if (special == '"')
                quoted.insert(at, 1, '"');
            EXPECT_EQ(out, '"' + quoted + '"') << int(special) << " at " << at;
        }
    // Bytes with the top bit set, UTF-8 text, NUL bytes and digits all pass through unquoted.
    for (const std::string& plain : {std::string("\xAC\xA2\x8D\x8A\xAC\xA2\x8D\x8A\xAC"), std::string("Ошибка"), std::string(17, '\0'),
                                    std::string("1234567890123456")}) {
        std::string out;
        RowText::AppendCsvField(out, plain);
        EXPECT_EQ(out, plain);
    }
}

TEST(ArchiveMoment, OffsetIsStandardPlusTheCodecsSummerHour)
{
    // A fixed +03:00 standard offset; the extra summer hour comes from ArchiveMoment itself, as
    // the +04:00 in July shows.
    ArchiveMoment moments(QTimeZone(3 * 3600));
    struct Case {
        uint32_t time;
        const char* text;
    };
    for (const Case c : {Case{602535138u, "2010-12-02T18:52:18+03:00"}, Case{589201200u, "2010-07-01T12:00:00+04:00"},
                         // The night summer time ends: the same local half hour twice, as two instants.
                         Case{599700600u, "2010-10-31T00:30:00+04:00"}, Case{599704200u, "2010-10-31T00:30:00+03:00"},
                         Case{37065600u, "1993-01-01T00:00:00+03:00"}, Case{37065599u, nullptr}, Case{3413664000u, nullptr}}) {
        std::string out;
        EXPECT_EQ(moments.AppendTime(out, c.time), c.text != nullptr) << c.time;
        EXPECT_EQ(out, c.text ? c.text : "") << c.time;
    }
    std::string out;
    EXPECT_TRUE(moments.AppendBoard(out, "01.07.2010", "12:00:00"));
    EXPECT_EQ(out, "2010-07-01T12:00:00+04:00");
    EXPECT_FALSE(moments.AppendBoard(out, "Ошибка", "Ошибка"));
    EXPECT_FALSE(moments.AppendBoard(out, "31.04.2010", "12:00:00"));
    // A zero offset prints Z rather than +00:00.
    EXPECT_EQ(ArchiveMoment(QTimeZone(0)).AppendTime(out = {}, 602535138u) ? out : "", "2010-12-02T18:52:18Z");
}

TEST(ArchiveMoment, MomentArgumentsEncodeAsLocalMeterTime)
{
    // Local meter time with no zone: T or a space, optional seconds, or a date alone, read as
    // midnight.
    EXPECT_EQ(ArchiveMoment::ParseMoment("2010-12-02T18:52:18"), 602535138u);
    EXPECT_EQ(ArchiveMoment::ParseMoment("2010-12-02 18:52:18"), 602535138u);
    EXPECT_EQ(ArchiveMoment::ParseMoment("2010-07-01T12:00"), 589201200u);
    EXPECT_EQ(ArchiveMoment::ParseMoment("2010-12-02"), 602467200u);
    // Impossible dates, dates before 1993, hour 24, day-first order, a zone suffix and empty text
    // are all refused.
    for (const char* bad : {"2010-02-30", "1992-12-31", "2010-12-02T24:00", "02.12.2010", "2010-12-02T18:52:18Z", ""})
        EXPECT_FALSE(ArchiveMoment::ParseMoment(bad)) << bad;
}

TEST(PublishSettings, CommandTimeoutIsKeptToWhatATimerCounts)
{
    struct Case {
        const char* written;
        int seconds;
        bool warned;
    };
    // Hex is read. Values above 2147483 s are clamped to it, the most whole seconds whose
    // milliseconds fit a signed 32-bit int; 0 and negatives become 1, and text falls back to 30,
    // each with one warning.
    for (const Case c : {Case{"45", 45, false}, Case{"0x10", 16, false}, Case{"2147483", 2147483, false},
                         // Beyond a timer's milliseconds: 4294968 s once stopped the command at once.
                         Case{"2147484", 2147483, true}, Case{"4294968", 2147483, true}, Case{"99999999999999", 2147483, true},
                         Case{"0", 1, true}, Case{"-5", 1, true}, Case{"soon", 30, true}}) {
        QTemporaryDir dir;
        QFile ini(dir.filePath("VgNetk57.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Each case writes a fresh VgNetk57.ini with a Publish section into its own temporary
        // folder.
        ini.write(QByteArray("[Publish]\r\nCommand=true\r\nCommandTimeout=") + c.written + "\r\n");
        ini.close();
        const PublishSettings s = PublishSettings::Load(dir.path());
        EXPECT_EQ(s.commandTimeoutSeconds, c.seconds) << c.written;
        EXPECT_EQ(s.warnings.size(), c.warned ? 1 : 0) << c.written;
    }
}
