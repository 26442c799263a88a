// The report dialogs: entries read by position, the build's messages, the
// preview of the chosen layout, and the reports button of the main window
// filling the dialog from the shown grid.
#include "ReportFixture.h"
#include "TEditDigital.h"
#include "TFEvents.h"
#include "TFMain.h"
#include "TFReportsCHD.h"
#include "ViewerHelp.h"
#include "ViewerMessages.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QString kSerial = QStringLiteral("1049");

// Keeps each error as "caption: text" so that tests can compare the exact message.
struct RecordedMessages : ViewerMessages {
    QStringList shown;
    void Error(const QString& caption, const QString& text) override { shown << caption + QStringLiteral(": ") + text; }
};

struct Previews {
    std::vector<ReportLayout> layouts;
    std::vector<QString> titles;
    ReportPreview Recorder()
    {
        // Records each preview's layout and first title line instead of showing the preview.
        // value(0) gives an empty string for an empty title.
        return [this](const ReportPage& page, const ReportTexts& texts, const QString&) {
            layouts.push_back(page.layout);
            titles.push_back(texts.title.value(0));
        };
    }
};

TEST(ReportDialogs, PeriodDialogBuildsOrSaysWhy)
{
    ViewerHome home;
    home.CreateTables(kSerial);
    home.CreateTables(QStringLiteral("2050"));
    home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 5));
    // The partner's archive starts an hour after the source's. This only matters once channel 1 is
    // chosen further down.
    home.AppendArchive(QStringLiteral("2050"), "H.dbf", HourlyRows(At(4, 12, 2010, 2), 5));
    RecordedMessages messages;
    Previews previews;
    TFReportsCHD dialog(&messages);
    dialog.SetPreview(previews.Recorder());
    ReportRequest r = ArchiveRequest(home, ReportKind::Hourly);
    r.caption = QStringLiteral("Отчет часового архива");
    r.startDate = QStringLiteral("04.12.2010");
    r.startTime = QStringLiteral("01:00:00");
    r.endDate = QStringLiteral("04.12.2010");
    r.endTime = QStringLiteral("05:00:00");
    // Prepare copies the request into the entries. Entry 1 is the start date and entry 4 is the
    // end time.
    ASSERT_TRUE(dialog.Prepare(r));
    EXPECT_EQ(dialog.windowTitle(), r.caption);
    EXPECT_EQ(dialog.EntryText(1), QStringLiteral("04.12.2010"));
    EXPECT_EQ(dialog.EntryText(4), QStringLiteral("05:00:00"));
    dialog.Button1Click();
    ASSERT_EQ(previews.layouts, std::vector<ReportLayout>{ReportLayout::QuickRep3});
    // A good build leads to exactly one preview, with the builder's 5 rows.
    EXPECT_EQ(ReadScratch(dialog.Builder()->ScratchFile()).size(), 5u);

    // A start year typed with two digits is read by position, and refused.
    dialog.MaskEdit(1)->setText(QStringLiteral("04.12.__10"));  // blank places typed over
    // The mask turns the underscores into blanks, and the text is read by position just as the
    // builder reads it.
    EXPECT_EQ(dialog.EntryText(1), QStringLiteral("04.12.  10"));
    dialog.Button1Click();
    dialog.MaskEdit(1)->clear();
    dialog.Button1Click();
    // Both refusals, the two-digit year and the cleared entry, add messages but no preview.
    EXPECT_EQ(previews.layouts.size(), 1u);
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_TRUE(messages.shown[0].startsWith(QStringLiteral("Ошибка: "))) << qPrintable(messages.shown[0]);

    // A period that ends before it begins is refused, not printed empty.
    dialog.MaskEdit(1)->setText(QStringLiteral("04.12.2010"));
    dialog.MaskEdit(2)->setText(QStringLiteral("03.12.2010"));
    dialog.Button1Click();
    EXPECT_EQ(previews.layouts.size(), 1u);
    ASSERT_EQ(messages.shown.size(), 3);
    // Entry 2 is the end date. The message quotes both moments from the entries and adds the
    // ReadPeriod tail.
    EXPECT_EQ(messages.shown[2], QStringLiteral("Ошибка: Конец периода (03.12.2010 05:00:00) раньше его начала (04.12.2010 "
                                                "01:00:00): отчет не составлен."));
    // Restores the end date so that the next build fails only on the partner.
    dialog.MaskEdit(2)->setText(QStringLiteral("04.12.2010"));

    // A partner archive an hour late: the message, and the dialog closes.
    r.settings.Channel = 1;
    r.partnerSerial = QStringLiteral("2050");
    ASSERT_TRUE(dialog.Prepare(r));
    dialog.open();
    dialog.Button1Click();
    // The outcome's two lines are joined with a newline under the caption "Ошибка!".
    EXPECT_EQ(messages.shown.last(), QStringLiteral("Ошибка!: Несовпадение архивов.\nОтчет сформировать невозможно."));
    EXPECT_FALSE(dialog.isVisible());
    // This failure closes the dialog as rejected, unlike the period errors, which leave it open.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(previews.layouts.size(), 1u);

    // A missing source table: the data layer's error, no dialog.
    r.serial = QStringLiteral("7777");
    EXPECT_FALSE(dialog.Prepare(r));
    // The message names the missing table's file, 7777H.dbf.
    EXPECT_TRUE(messages.shown.last().contains(QStringLiteral("7777H.dbf"))) << qPrintable(messages.shown.last());
}

TEST(ReportDialogs, EventsDialog)
{
    // The viewer's numeric fields take "," as the decimal separator whatever the system's.
    QLocale::setDefault(QLocale::c());
    ViewerHome home;
    home.CreateTables(kSerial);
    home.AppendEvents(kSerial, {{At(4, 12, 2010, 5), 2, 0, 0, 0}});
    RecordedMessages messages;
    Previews previews;
    TFEvents dialog(&messages);
    dialog.SetPreview(previews.Recorder());
    ReportRequest r = ArchiveRequest(home, ReportKind::Events);
    r.firstRecord = 0;
    r.lastRecord = 1;
    ASSERT_TRUE(dialog.Prepare(r));
    dialog.Button1Click();
    EXPECT_EQ(previews.layouts, std::vector<ReportLayout>{ReportLayout::QuickRep7});
    EXPECT_EQ(previews.titles, std::vector<QString>{QStringLiteral("Аварийный журнал.")});
    dialog.EditDigital(2)->clear();
    dialog.Button1Click();
    EXPECT_EQ(previews.layouts.size(), 1u);
    // A cleared record-number entry is refused with the text that the number conversion reports.
    EXPECT_EQ(messages.shown, QStringList{QStringLiteral("Ошибка: \"\" не является целым числом")});
    TEditDigital* field = dialog.EditDigital(1);
    field->SetDigitalType(deFloat);
    field->setText(QStringLiteral("1"));
    // In a float field, '.' is typed as ','. Once the text already holds ',', a further separator
    // is dropped and comes back as a null character.
    EXPECT_EQ(field->KeyPress(QLatin1Char('.')), QLatin1Char(','));
    EXPECT_EQ(field->KeyPress(QLatin1Char(',')), QLatin1Char(','));
    field->setText(QStringLiteral("1,5"));
    EXPECT_TRUE(field->KeyPress(QLatin1Char('.')).isNull());
}

// The reports button on each panel: the dialog gets the grid's first and last rows.
TEST(ReportDialogs, ReportsButtonFillsTheDialogFromTheGrid)
{
    ViewerHome home;
    home.AddMeter(kSerial);
    home.CreateTables(kSerial);
    home.AppendCurrent(kSerial, 3);
    home.AppendArchive(kSerial, "H.dbf", HourlyRows(At(4, 12, 2010, 1), 5));
    // Daily records are stamped late in their day: the default end takes the last one in.
    home.AppendArchive(kSerial, "D.dbf", {{At(3, 12, 2010, 20), 70, 40, 10, 1}, {At(12, 12, 2010, 20), 70, 40, 10, 1}});
    home.AppendEvents(kSerial, {{At(4, 12, 2010, 5), 2, 0, 0, 0}, {At(4, 12, 2010, 6), 2, 0, 0, 0}});
    RecordedMessages messages;
    TFMain window(home.Path(), &messages);
    window.show();
    ASSERT_TRUE(window.SelectSerial(kSerial));
    const struct {
        int button;
        QDialog* dialog;
        QStringList texts;
    } cases[] = {
        {1, window.FReportsCHD(), {QStringLiteral("02.12.2010"), QStringLiteral("18:00:05"), QStringLiteral("02.12.2010"), QStringLiteral("18:02:05")}},
        {2, window.FReportsCHD(), {QStringLiteral("04.12.2010"), QStringLiteral("01:00:00"), QStringLiteral("04.12.2010"), QStringLiteral("05:00:00")}},
        {3, window.FReportsCHD(), {QStringLiteral("03.12.2010"), QStringLiteral("00:00:00"), QStringLiteral("12.12.2010"), QStringLiteral("20:00:00")}},
        {4, window.FEvents(), {QStringLiteral("0"), QStringLiteral("2")}},
    };
    for (const auto& c : cases) {
        window.SpeedButton(c.button)->click();
        QStringList seen;
        // Queued before button 6 is clicked, so it runs from the event loop while the dialog is
        // open. It reads the entries and then rejects the dialog, which lets the click return.
        QTimer::singleShot(0, c.dialog, [&] {
            if (c.dialog == window.FEvents()) {
                seen << window.FEvents()->EditDigital(1)->text() << window.FEvents()->EditDigital(2)->text();
            } else {
                // Entry 1 is the start date, 3 the start time, 2 the end date and 4 the end time.
                for (int n : {1, 3, 2, 4})
                    seen << window.FReportsCHD()->EntryText(n);
            }
            c.dialog->reject();
        });
        window.SpeedButton(6)->click();
        EXPECT_EQ(seen, c.texts) << c.button;
    }
    // None of the four dialogs reported an error while it was filled.
    EXPECT_TRUE(messages.shown.isEmpty()) << qPrintable(messages.shown.join(u'\n'));

    // The default daily period lists the last day.
    Previews previews;
    window.FReportsCHD()->SetPreview(previews.Recorder());
    window.SpeedButton(3)->click();
    // Builds with the default daily period, then closes the dialog so that button 6's click
    // returns.
    QTimer::singleShot(0, window.FReportsCHD(), [&] {
        window.FReportsCHD()->Button1Click();
        window.FReportsCHD()->reject();
    });
    window.SpeedButton(6)->click();
    const std::vector<ScratchRow> rows = ReadScratch(window.FReportsCHD()->Builder()->ScratchFile());
    ASSERT_EQ(rows.size(), 2u);
    // Both daily records are listed, the last one on 12.12.
    EXPECT_EQ(rows.back().date, QStringLiteral("12.12.2010"));
}

}  // namespace

// F1 in the report dialogs opens the sections on periods and on record numbers.
TEST(ReportDialogs, F1OpensTheirHelpSections)
{
    RecordedMessages messages;
    TFReportsCHD period(&messages);
    TFEvents events(&messages);
    const struct {
        QDialog* dialog;
        int context;
    } cases[] = {{&period, kHelpViewerPeriod}, {&events, kHelpViewerEvents}};
    for (const auto& c : cases) {
        c.dialog->show();
        // The dialog must be the active window before the line edit can take focus.
        QApplication::setActiveWindow(c.dialog);
        QWidget* field = c.dialog->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        field->setFocus();
        // Focus arrives through the event loop, so the test waits for it before pressing F1.
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == field; }, 2000));
        QTest::keyClick(field, Qt::Key_F1);
        ASSERT_TRUE(HelpWindow() && HelpWindow()->isVisible()) << c.context;
        // The help page's fragment is "context-" followed by the dialog's help number.
        EXPECT_EQ(HelpWindow()->source().fragment(), QStringLiteral("context-%1").arg(c.context));
        // The help window is parented to the dialog that opened it.
        EXPECT_EQ(HelpWindow()->parentWidget(), c.dialog) << "in front of the dialog, taking input beside it";
        HelpWindow()->close();
        c.dialog->hide();
    }
}
