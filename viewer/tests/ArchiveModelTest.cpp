// Grid models over archive tables written with the table engine: column
// labels and visibility by the meter's settings, computed columns, number
// texts, new rows from a writer, and tables that cannot be shown.
#include "ArchiveColumns.h"
#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "DbfError.h"
#include "DbfTable.h"
#include "SDeviceSettings.h"
#include "TIniFile.h"
#include "ViewerHome.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Dereferences the encoded result unchecked, so every call must name a moment that EncodeTime
// accepts.
uint32_t At(int day, int month, int year, int hour, int minute = 0, int second = 0)
{
    return *Oldk57::EncodeTime({uint8_t(second), uint8_t(minute), uint8_t(hour), uint8_t(day), uint8_t(month), uint16_t(year)});
}

// Only Type, DeviceType and Version are set; every other field keeps the SDeviceSettings default.
SDeviceSettings Settings(int type, int deviceType, double version)
{
    SDeviceSettings s;
    s.Type = type;
    s.DeviceType = deviceType;
    s.Version = version;
    return s;
}

QString Label(const ArchiveColumns& columns, const char* name)
{
    for (const ArchiveColumn& c : columns)
        if (c.name == QLatin1String(name))
            return c.label;
    return QStringLiteral("<none>");
}

// Collects the names of invisible columns in column order, so the joined strings compared below
// also pin that order.
QStringList Hidden(const ArchiveColumns& columns)
{
    QStringList hidden;
    for (const ArchiveColumn& c : columns)
        if (!c.visible)
            hidden << c.name;
    return hidden;
}

// By these cases Type picks the units: 0 gives mass and GJ, 6 volume and Gcal, 4 volume and GJ, 2
// mass and Gcal. The archive EV label for GJ has no space before the bracket, unlike the current E
// label.
TEST(ArchiveColumns, LabelsByType)
{
    const struct {
        int type;
        const char *flow, *allum, *e, *alle, *ev;
    } cases[] = {
        {0, "Масса (т)", "Масса всего (т)", "Теп.энер (ГДж)", "Энергия всего (ГДж)", "Теп.энер(ГДж)"},
        {6, "Объем (м3)", "Объем всего (м3)", "Теп.энер(ГКал)", "Энергия всего (ГКал)", "Теп.энер(ГКал)"},
        {4, "Объем (м3)", "Объем всего (м3)", "Теп.энер (ГДж)", "Энергия всего (ГДж)", "Теп.энер(ГДж)"},
        {2, "Масса (т)", "Масса всего (т)", "Теп.энер(ГКал)", "Энергия всего (ГКал)", "Теп.энер(ГКал)"},
    };
    for (const auto& c : cases) {
        // DeviceType and Version are held fixed, so only Type varies between cases.
        const SDeviceSettings s = Settings(c.type, 1, 1.9);
        const ArchiveColumns current = ColumnsOf(ArchiveKind::Current, &s);
        EXPECT_EQ(Label(current, "UM"), QString::fromUtf8(c.flow)) << c.type;
        EXPECT_EQ(Label(current, "ALLUM"), QString::fromUtf8(c.allum)) << c.type;
        EXPECT_EQ(Label(current, "E"), QString::fromUtf8(c.e)) << c.type;
        EXPECT_EQ(Label(current, "ALLE"), QString::fromUtf8(c.alle)) << c.type;
        // No two current-value columns may share a label, whatever the type.
        QSet<QString> labels;
        for (const ArchiveColumn& column : current) {
            EXPECT_FALSE(labels.contains(column.label)) << "twin label " << column.label.toStdString();
            labels.insert(column.label);
        }
        // The hourly and daily grids label MUV with the same flow text as the current UM column.
        for (ArchiveKind kind : {ArchiveKind::Hourly, ArchiveKind::Daily}) {
            const ArchiveColumns archive = ColumnsOf(kind, &s);
            EXPECT_EQ(Label(archive, "MUV"), QString::fromUtf8(c.flow)) << c.type;
            EXPECT_EQ(Label(archive, "EV"), QString::fromUtf8(c.ev)) << c.type;
        }
    }
}

// Read across the cases: DeviceType 3 hides T2 and the energy columns, version 1.75 and later also
// hides T, and version 1.7 hides nothing in the current grid for other device types. With settings
// given, both archive grids hide TIME and PFLASH.
TEST(ArchiveColumns, VisibilityByKindAndVersion)
{
    const struct {
        int deviceType;
        double version;
        const char *current, *archive;
    } cases[] = {
        {1, 1.7, "", "TIME,PFLASH"},
        {4, 1.7, "", "TIME,PFLASH"},
        {3, 1.7, "T2,E,ALLE", "TIME,T2,EV,PFLASH"},
        {1, 1.75, "T", "TIME,PFLASH"},
        {3, 1.9, "T,T2,E,ALLE", "TIME,T2,EV,PFLASH"},
    };
    for (const auto& c : cases) {
        const SDeviceSettings s = Settings(0, c.deviceType, c.version);
        EXPECT_EQ(Hidden(ColumnsOf(ArchiveKind::Current, &s)).join(QLatin1Char(',')), QLatin1String(c.current))
            << c.deviceType << " " << c.version;
        EXPECT_EQ(Hidden(ColumnsOf(ArchiveKind::Hourly, &s)).join(QLatin1Char(',')), QLatin1String(c.archive));
        EXPECT_EQ(Hidden(ColumnsOf(ArchiveKind::Daily, &s)).join(QLatin1Char(',')), QLatin1String(c.archive));
    }
    // Before a meter is opened: the running time is hidden, TIME and PFLASH shown.
    EXPECT_EQ(Hidden(ColumnsOf(ArchiveKind::Current)).join(QLatin1Char(',')), QStringLiteral("WORKTIME"));
    // Without settings, the hourly grid hides no column at all.
    EXPECT_TRUE(Hidden(ColumnsOf(ArchiveKind::Hourly)).isEmpty());
    // Events: the three computed columns first, the fields hidden.
    const ArchiveColumns events = ColumnsOf(ArchiveKind::Events, nullptr);
    EXPECT_EQ(events[0].name + events[1].name + events[2].name, QStringLiteral("DateTimesEven"));
    // Six stored event fields stay hidden behind the three computed columns.
    EXPECT_EQ(Hidden(events).size(), 6);
    // The daily grid shows the date before the time.
    EXPECT_EQ(ColumnsOf(ArchiveKind::Daily)[0].name, QStringLiteral("Date"));
    EXPECT_EQ(ColumnsOf(ArchiveKind::Hourly)[0].name, QStringLiteral("Times"));
}

// Loading a second serial whose section lacks FirstDevice keeps the earlier FirstDevice. Channel,
// Version and Password, also absent from that section, come back as 0 instead.
TEST(SDeviceSettings, PartnersCarryOverFromTheMeterOpenedBefore)
{
    ViewerHome home;
    home.SetDevice1(QStringLiteral("1050"), QStringLiteral("Channel"), QStringLiteral("2"));
    home.SetDevice1(QStringLiteral("1050"), QStringLiteral("FirstDevice"), QStringLiteral("1049"));
    home.SetDevice1(QStringLiteral("1050"), QStringLiteral("SecondDevice"), QStringLiteral("1050"));
    home.SetDevice1(QStringLiteral("1050"), QStringLiteral("Version"), QStringLiteral("1.75"));
    home.SetDevice1(QStringLiteral("1050"), QStringLiteral("Password"), QStringLiteral("40617395"));
    home.SetDevice1(QStringLiteral("7"), QStringLiteral("SecondDevice"), QStringLiteral("8"));
    // SetDevice1 writes every value into Device_1.ini under a section named by the serial, and the
    // settings are read back through TIniFile.
    const TIniFile ini(home.File(QStringLiteral("Device_1.ini")));
    SDeviceSettings s;
    s.Load(ini, QStringLiteral("1050"));
    EXPECT_EQ(s.Channel, 2);
    EXPECT_DOUBLE_EQ(s.Version, 1.75);
    EXPECT_EQ(s.Password, 40617395);
    s.Load(ini, QStringLiteral("7"));
    EXPECT_EQ(s.FirstDevice, QStringLiteral("1049"));  // kept
    EXPECT_EQ(s.SecondDevice, QStringLiteral("8"));
    EXPECT_EQ(s.Channel, 0);
    EXPECT_EQ(s.Version, 0);
    EXPECT_EQ(s.Password, 0);
}

class ArchiveModel : public testing::Test {
protected:
    // The Russian locale makes every expected number text use a decimal comma. TearDown restores
    // the C locale so later tests see the default.
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        home.CreateTables(serial);
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Columns come from default-constructed settings, and they are set before Open, so the grid
    // opens with those labels, visibility and digits.
    std::unique_ptr<ArchiveTableModel> Opened(ArchiveKind kind, const char* suffix)
    {
        auto m = std::make_unique<ArchiveTableModel>(kind);
        const SDeviceSettings s;
        m->SetColumns(ColumnsOf(kind, &s));
        m->Open(home.Table(serial, suffix));
        return m;
    }

    ViewerHome home;
    const QString serial = QStringLiteral("1049");
};

TEST_F(ArchiveModel, ComputedDateAndTime)
{
    // The assertion pins the encoded value of this summer moment; the display below must still
    // show 12:00:00 from it.
    const uint32_t summer = At(1, 7, 2010, 12);  // stored an hour lower
    ASSERT_EQ(summer, 589201200u);
    // Rows 2 to 4 hold TIME values that must display as "Ошибка". The last row must show as the
    // final second of 2099.
    const std::vector<ArchiveRow> rows = {
        {At(2, 12, 2010, 18, 52, 18), 70.125, 45.5, 1.25, 0.0625},
        {summer, 1, 2, 3, 4},
        {0, 1, 2, 3, 4},
        {37065599, 1, 2, 3, 4},
        {-1, 1, 2, 3, 4},  // modulo 2^32: past 2099
        {3413663999, 1, 2, 3, 4},
    };
    // The same rows go into the hourly and daily tables so the two grids can be compared row by
    // row.
    home.AppendArchive(serial, "H.dbf", rows);
    home.AppendArchive(serial, "D.dbf", rows);
    ArchiveTableModel hourly(ArchiveKind::Hourly);
    hourly.Open(home.Table(serial, "H.dbf"));
    ArchiveTableModel daily(ArchiveKind::Daily);
    daily.Open(home.Table(serial, "D.dbf"));
    const struct {
        const char *date, *time;
    } expected[] = {
        {"02.12.2010", "18:52:18"}, {"01.07.2010", "12:00:00"}, {"Ошибка", "Ошибка"},
        {"Ошибка", "Ошибка"},       {"Ошибка", "Ошибка"},       {"31.12.2099", "23:59:59"},
    };
    ASSERT_EQ(hourly.rowCount(), 6);
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(hourly.Text(r, QStringLiteral("Date")), QString::fromUtf8(expected[r].date)) << r;
        EXPECT_EQ(hourly.Text(r, QStringLiteral("Times")), QString::fromUtf8(expected[r].time)) << r;
        // The daily grid shows the stored date, but a valid row's time is always "00:00:00", even
        // for the 18:52:18 row.
        EXPECT_EQ(daily.Text(r, QStringLiteral("Date")), QString::fromUtf8(expected[r].date)) << r;
        const bool valid = QLatin1String(expected[r].date) != QLatin1String("Ошибка");
        EXPECT_EQ(daily.Text(r, QStringLiteral("Times")), valid ? QStringLiteral("00:00:00") : QStringLiteral("Ошибка")) << r;
    }
    // The grid shows the same texts, in display order.
    EXPECT_EQ(hourly.data(hourly.index(0, 0)).toString(), QStringLiteral("18:52:18"));
    EXPECT_EQ(daily.data(daily.index(0, 0)).toString(), QStringLiteral("02.12.2010"));
    // The raw TIME text keeps the signed value -1, while the computed columns show an error.
    EXPECT_EQ(hourly.Text(4, QStringLiteral("TIME")), QStringLiteral("-1"));
}

TEST_F(ArchiveModel, EventTextsWithTheirMoments)
{
    home.AppendEvents(serial, {
                                  {At(2, 12, 2010, 18), 2, 0, 0, 0},
                                  {0, 130, 1, 2, 0},  // TIME 0: no date, still the text
                                  {At(3, 12, 2010, 1), 1, 134, 0, 0},
                                  {At(3, 12, 2010, 2), 256 + 3, 0, 0, 0},  // kept modulo 256
                              });
    // Each event row must show date, time and event text in display columns 0 to 2.
    ArchiveTableModel events(ArchiveKind::Events);
    events.Open(home.Table(serial, "M.dbf"));
    const char* expected[][3] = {
        {"02.12.2010", "18:00:00", "Старт(рестарт) системы"},
        {"Ошибка", "Ошибка", "Ошибка измерения напряжения батарей прибора 513"},
        {"03.12.2010", "01:00:00", "Закончилась *неизвестная* аварийная ситуация (код 134 )"},
        {"03.12.2010", "02:00:00", "Вход в режим коррекции системного времени"},
    };
    // An unknown code does not hide its row: all four rows appear, the third with a text that
    // names its code 134.
    ASSERT_EQ(events.rowCount(), 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(events.data(events.index(r, c)).toString(), QString::fromUtf8(expected[r][c])) << r << "," << c;
}

// Numbers with the digits their source holds, one number of decimals per
// column (ValueText), the system's separator, a blank number blank.
TEST_F(ArchiveModel, NumbersWithTheDigitsTheirSourceHolds)
{
    // The values cover huge, tiny, negative and repeating fractions to pin digit counts and
    // rounding. For example, 123456789.123456 becomes "123456789,1235", and 2e15 is written out in
    // full rather than in exponent form.
    home.AppendArchive(serial, "H.dbf", {{At(2, 12, 2010, 18), 70.125, -0.5, 123456789.123456, 0.0000625},
                                         {At(2, 12, 2010, 19), 0, 100, 1.0 / 3, 2e15},
                                         {At(2, 12, 2010, 20), 12.5025, 45, 38147 * 0.00032768, 3194 * 0.0000262144 * 0.2388458}});
    {
        // Adds a fourth row with only TIME set, so its number fields stay blank in the file.
        DbfTable t(home.Table(serial, "H.dbf"), DbfTable::Mode::Append);
        t.Append();
        t.SetInteger(QStringLiteral("TIME"), At(2, 12, 2010, 21));
        t.Post();
    }
    // One current-readings row for the C.dbf checks at the end.
    home.AppendCurrent(serial, 1);
    auto hourly = Opened(ArchiveKind::Hourly, "H.dbf");  // an old meter: its counting steps
    EXPECT_EQ(hourly->Text(0, QStringLiteral("T1")), QStringLiteral("70,12"));  // 2 decimals: a step of 0.037 degrees
    EXPECT_EQ(hourly->Text(0, QStringLiteral("T2")), QStringLiteral("-0,50"));
    EXPECT_EQ(hourly->Text(0, QStringLiteral("MUV")), QStringLiteral("123456789,1235"));
    EXPECT_EQ(hourly->Text(0, QStringLiteral("EV")), QStringLiteral("0,0001"));
    EXPECT_EQ(hourly->Text(1, QStringLiteral("T1")), QStringLiteral("0,00"));
    EXPECT_EQ(hourly->Text(1, QStringLiteral("T2")), QStringLiteral("100,00"));
    // 1/3 is cut to the column's four decimals.
    EXPECT_EQ(hourly->Text(1, QStringLiteral("MUV")), QStringLiteral("0,3333"));
    EXPECT_EQ(hourly->Text(1, QStringLiteral("EV")), QStringLiteral("2000000000000000,0000"));
    // The TIME column shows the raw encoded number, with no grouping or decimals.
    EXPECT_EQ(hourly->Text(0, QStringLiteral("TIME")), QString::number(At(2, 12, 2010, 18)));
    for (const char* field : {"T1", "T2", "MUV", "EV"})
        EXPECT_EQ(hourly->Text(3, QString::fromLatin1(field)), QString()) << field;  // blank, not 0

    SDeviceSettings wide;  // a 1.75 meter counting energy in Gcal
    wide.Version = 1.75;
    wide.Type = 2;
    // Setting new columns on an open model changes the digits without reopening: T1 gets 3
    // decimals and EV 6, while MUV keeps 4.
    hourly->SetColumns(ColumnsOf(ArchiveKind::Hourly, &wide));
    EXPECT_EQ(hourly->Text(2, QStringLiteral("T1")), QStringLiteral("12,502"));  // 3 decimals: a step of 0.0025 degrees
    EXPECT_EQ(hourly->Text(2, QStringLiteral("MUV")), QStringLiteral("12,5000"));
    EXPECT_EQ(hourly->Text(2, QStringLiteral("EV")), QStringLiteral("0,019998"));

    // Current readings: the CONDITION text, ALLUM with 3 decimals, and a short date with a
    // two-digit year in the first column.
    auto current = Opened(ArchiveKind::Current, "C.dbf");
    EXPECT_EQ(current->Text(0, QStringLiteral("CONDITION")), QStringLiteral("ОК"));
    EXPECT_EQ(current->Text(0, QStringLiteral("ALLUM")), QStringLiteral("12345,678"));
    EXPECT_EQ(current->data(current->index(0, 0)).toString(), QStringLiteral("02.12.10"));  // РС Дата first
    EXPECT_EQ(current->headerData(0, Qt::Horizontal).toString(), QStringLiteral("РС Дата"));
}

TEST_F(ArchiveModel, TakesInRowsAWriterAppended)
{
    // Three hourly rows one hour apart, from midnight of 2010-12-01.
    home.AppendSeries(serial, "H.dbf", 3, At(1, 12, 2010, 0), 3600);
    // The plug-in keeps its table open for appending while the viewer reads.
    DbfTable writer(home.Table(serial, "H.dbf"), DbfTable::Mode::Append);
    auto hourly = Opened(ArchiveKind::Hourly, "H.dbf");
    QSignalSpy inserted(hourly.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(hourly.get(), &QAbstractItemModel::modelReset);
    // Refresh reports false when the file has not grown.
    EXPECT_FALSE(hourly->Refresh());
    for (int hour : {3, 4}) {
        writer.Append();
        writer.SetInteger(QStringLiteral("TIME"), At(1, 12, 2010, hour));
        writer.Post();
    }
    // After two appends, Refresh reports true and grows the model from 3 to 5 rows.
    EXPECT_TRUE(hourly->Refresh());
    EXPECT_EQ(hourly->rowCount(), 5);
    ASSERT_EQ(inserted.size(), 1);
    // The signal's second and third arguments are the first and last new rows, 3 and 4, sent in
    // one signal.
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(hourly->Text(4, QStringLiteral("Times")), QStringLiteral("04:00:00"));
    // Growing the table never resets the model.
    EXPECT_EQ(reset.size(), 0);

    // The writer is closed before the file is recreated below.
    writer.Close();

    // A table replaced by a new file is read afresh.
    DbfTable::Create(home.Table(serial, "H.dbf"), {DbfField::Int32("Time"), DbfField::Float("T1"), DbfField::Float("T2"),
                                                   DbfField::Float("MUV"), DbfField::Float("EV"), DbfField::Int32("PFlash")},
                     {{QStringLiteral("TIME"), QStringLiteral("Time")}});
    // The replaced file, whose fields are spelled in mixed case, gets one row dated 2010-12-05.
    home.AppendSeries(serial, "H.dbf", 1, At(5, 12, 2010, 0), 3600);
    // The five old rows give way to the single new one.
    EXPECT_TRUE(hourly->Refresh());
    EXPECT_EQ(hourly->rowCount(), 1);
    EXPECT_EQ(hourly->Text(0, QStringLiteral("Date")), QStringLiteral("05.12.2010"));
}

TEST_F(ArchiveModel, TablesThatCannotBeShownThrowNamingTheFile)
{
    // Missing.
    ArchiveTableModel m(ArchiveKind::Hourly);
    // Serial 2000 has no tables made by SetUp, so this path does not exist.
    const QString missing = home.Table(QStringLiteral("2000"), "H.dbf");
    try {
        m.Open(missing);
        FAIL() << "opened a missing table";
    } catch (const DbfError& e) {
        // The message must name the file that failed.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("2000H.dbf"))) << e.Message().toStdString();
    }
    // A failed Open leaves the model closed and empty.
    EXPECT_FALSE(m.IsOpen());
    EXPECT_EQ(m.rowCount(), 0);

    // Damaged header.
    QFile junk(home.Table(serial, "D.dbf"));
    // Overwrites the daily table with text that has no table header.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("this is not a table at all");
    junk.close();
    // The same model is reused after a failed open and must stay closed again.
    EXPECT_THROW(m.Open(home.Table(serial, "D.dbf")), DbfError);
    EXPECT_FALSE(m.IsOpen());

    // Another program's table without the columns the grid shows.
    DbfTable::Create(home.Table(serial, "H.dbf"), {DbfField::Int32("Time"), DbfField::Float("T1")});
    // A table without the T2 column the grid needs must throw a message naming T2.
    try {
        m.Open(home.Table(serial, "H.dbf"));
        FAIL() << "opened a table without T2";
    } catch (const DbfError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("T2"))) << e.Message().toStdString();
    }
}

TEST_F(ArchiveModel, RowThatCannotBeReadIsReportedOnce)
{
    // Two rows: the first is spoiled, the second must stay readable.
    home.AppendSeries(serial, "H.dbf", 2, At(1, 12, 2010, 0), 3600);
    // Spoil the T1 text of the first row behind the engine's back.
    QFile file(home.Table(serial, "H.dbf"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    // In a dBASE file, bytes 8 and 9 hold the header length, low byte first.
    const int headerLength = uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8;
    // The extra 1 skips the first record's deletion-flag byte that begins each record.
    file.seek(headerLength + 1 + 11);
    file.write("xx");
    file.close();
    auto hourly = Opened(ArchiveKind::Hourly, "H.dbf");
    QSignalSpy failed(hourly.get(), &ArchiveTableModel::ReadFailed);
    const int t1 = hourly->ColumnOf(QStringLiteral("T1"));
    // Each read of the spoiled cell gives an invalid QVariant, but ReadFailed fires only once for
    // the two reads.
    EXPECT_FALSE(hourly->data(hourly->index(0, t1)).isValid());
    EXPECT_FALSE(hourly->data(hourly->index(0, t1)).isValid());
    EXPECT_EQ(failed.size(), 1);
    // The damage stays in its row: row 1 still shows a number.
    EXPECT_EQ(hourly->data(hourly->index(1, t1)).toString().isEmpty(), false);
}

}  // namespace
