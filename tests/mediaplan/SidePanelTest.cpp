/*
 * Drives the side panel of the track window and the pages it opens, through real widgets and
 * clicks, and judges them by the application's state, the settings file, the log and the track
 * database. The panel tests cover page switching, the restart question and the demo library. The
 * mourning tests follow one switch, one start time and one duration between the controls and the
 * "events" section: init() fills the controls, changes write at once, and Inout() stores the
 * period when the page is left. The last test compares the calendars of five forms.
 */
#include "settings/PageHarness.h"

#include "firstrun/FirstRunFixture.h"

#include "platform/sys/IniFile.h"
#include "programming/ScheduleItemDialog.h"
#include "programming/ScheduleXLSparser.h"
#include "programming/TrackScheduleWindow.h"
#include "programming/UnitFrameTracks.h"
#include "programming/UnitFrameTracksEvents.h"
#include "programming/UnitFrameTracksLog.h"
#include "programming/UnitFrameTracksRotator2.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

namespace {

// The clock stands at 2026-03-05 12:00.
class SidePanelTest : public PageFixture {
protected:
    QString events(const char* key) { return freshIni()->readString(QStringLiteral("events"), QString::fromLatin1(key)); }
    // Tells a key that was not written from one that holds an empty text, which events() alone
    // cannot do.
    bool hasEvents(const char* key)
    {
        return freshIni()->valueExists(QStringLiteral("events"), QString::fromLatin1(key));
    }
};

}  // namespace

TEST_F(SidePanelTest, ThePagesOpenFromTheirButtonsAndFreeingThePanelLeavesTheOpenOne)
{
    // On the heap, because the test deletes it half way; the panel is its child and goes with it.
    auto* host = new QWidget;
    auto* panel = new TFrameTracks(host);
    panel->TracksSpeedButtonLog->click();
    // An ASSERT, since the next line uses the current page through its pointer.
    ASSERT_TRUE(qobject_cast<TFrameTracksLog*>(App->CurrentWorkFrame.data()));
    EXPECT_TRUE(App->CurrentWorkFrame->inited);
    EXPECT_EQ(App->CurrentWorkBtn, panel->TracksSpeedButtonLog);
    panel->TracksSpeedButtonEvents->click();
    ASSERT_TRUE(qobject_cast<TFrameTracksEvents*>(App->CurrentWorkFrame.data()));
    panel->TracksSpeedButtonRotator2->click();
    ASSERT_TRUE(qobject_cast<TFrameTracksRotator2*>(App->CurrentWorkFrame.data()));
    // A QPointer turns null when its object dies, so the survival of the page can be checked
    // without touching freed memory.
    QPointer<TWorkFrame> page = App->CurrentWorkFrame.data();
    delete host;
    ASSERT_TRUE(page);
    // The page outlives the panel but has been left. The current button belonged to the panel, so
    // that pointer has to be cleared or it would dangle.
    EXPECT_FALSE(page->inited);
    EXPECT_EQ(App->CurrentWorkBtn, nullptr);
    App->OpenFrame({}, {}, nullptr);
}

TEST_F(SidePanelTest, TheRestartAsksFirstAndNoKeepsTheAirGoing)
{
    QWidget host;
    auto* panel = new TFrameTracks(&host);
    // The answer must be in place before the click, because the question is asked and answered
    // within it.
    dialogs.answerYes = false;
    panel->sSpeedButtontest->click();
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("Перезапустить программу? Эфир прервётся на время перезапуска.")});
    // The missing log entry is the sign that no restart was begun.
    EXPECT_FALSE(logText().contains(QStringLiteral("RestartMe")));
}

TEST_F(SidePanelTest, TheDemoButtonOffersTheDemoLibraryAlsoBesideTheStationsOwnTracks)
{
    auto owned = std::make_unique<ScriptedFirstRunUi>();
    // Ownership moves to WebDataModule below; this plain pointer stays behind to read what the
    // scripted dialog was asked and told.
    ScriptedFirstRunUi* ui = owned.get();
    ui->answers = {0};  // "Да, создать"
    WebDataModule->setFirstRunUi(std::move(owned));
    const QString demo = folder.path() + QStringLiteral("demo");
    QDir().mkpath(demo);
    QFile song(demo + QStringLiteral("/Zorvane - Лето.mp3"));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    // Closing leaves an empty file on disk. Its name alone has to be enough for the import to add
    // it.
    song.close();
    WebDataModule->demoFolderPath = demo;
    // The library is not empty when the button is clicked, so the offer cannot depend on a missing
    // track list.
    App->FDConnectionTracks.exec(QStringLiteral("insert into tracks (filename,title,type) values ('/music/own.mp3','Своя',1)"));
    QWidget host;
    auto* panel = new TFrameTracks(&host);
    panel->sSpeedButton2->click();
    EXPECT_EQ(ui->asked.size(), 1);
    auto q = App->FDConnectionTracks.query(QStringLiteral("select count(*) from tracks where filename=?"));
    // The lookup uses the full path, so the import must store it in the same form as QFile has it.
    // The count of 1 also rules out a second row for the same file.
    q.bind(1, song.fileName());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integerAt(0), 1);
    EXPECT_EQ(App->FDConnectionTracks.scalar(QStringLiteral("select count(*) from tracks where title='Своя'")).toInt(), 1);
    EXPECT_TRUE(ui->calls.contains(QStringLiteral("sanitizeTracks")));
}

TEST_F(SidePanelTest, TheMourningPageStartsFromItsDefaultsAndWritesNothingWhileFilling)
{
    TFrameTracksEvents page;
    page.init();
    EXPECT_FALSE(page.sSlider12->isChecked());
    // The default start is the next midnight after the fixture's clock: noon on 5 March gives 6
    // March 00:00.
    EXPECT_EQ(page.AdvDateTimePicker1->dateTime(), QDateTime(QDate(2026, 3, 6), QTime(0, 0)));
    EXPECT_EQ(page.sSpinEdit1->value(), 24);
    // Setting the controls in init() fires their change signals too. Were those written, opening
    // the page would already store a period that nobody chose.
    EXPECT_FALSE(hasEvents("mourning"));
    EXPECT_FALSE(hasEvents("mourningDate"));
    EXPECT_FALSE(hasEvents("mourningDuration"));
    page.sSlider12->setChecked(true);
    EXPECT_EQ(events("mourning"), QStringLiteral("1"));
    page.sSlider12->setChecked(false);
    EXPECT_EQ(events("mourning"), QStringLiteral("0"));
}

TEST_F(SidePanelTest, TheSwitchGoingOnAndLeavingThePageStoreThePeriodShown)
{
    {
        TFrameTracksEvents page;
        page.init();
        // Neither the date nor the duration was touched, yet both must be stored with the switch,
        // or the settings would hold a mourning without a period.
        page.sSlider12->setChecked(true);
        EXPECT_EQ(events("mourning"), QStringLiteral("1"));
        EXPECT_EQ(freshIni()->readDateTime(QStringLiteral("events"), QStringLiteral("mourningDate"), {}),
                  QDateTime(QDate(2026, 3, 6), QTime(0, 0)));
        EXPECT_EQ(events("mourningDuration"), QStringLiteral("24"));
    }
    // The first page is gone by now, and with the section erased the keys found below can only
    // come from the second one.
    App->Ini->eraseSection(QStringLiteral("events"));
    TFrameTracksEvents page;
    page.init();
    // Leaving stores the date and the duration but not the switch, which nobody moved.
    page.Inout();
    EXPECT_FALSE(hasEvents("mourning"));
    EXPECT_EQ(freshIni()->readDateTime(QStringLiteral("events"), QStringLiteral("mourningDate"), {}),
              QDateTime(QDate(2026, 3, 6), QTime(0, 0)));
    EXPECT_EQ(events("mourningDuration"), QStringLiteral("24"));
    // A page that never filled its controls writes nothing.
    App->Ini->eraseSection(QStringLiteral("events"));
    // The same page is left a second time. The first Inout() ended its filled state, so the erased
    // section stays empty.
    page.Inout();
    EXPECT_FALSE(hasEvents("mourningDate"));
}

TEST_F(SidePanelTest, ThePeriodCheckTurnsTheSwitchOnWhileThePeriodLasts)
{
    // The period ends at start plus hours, and the switch goes on unless that end has passed. A
    // start 30 hours ago lasting 24 ended 6 hours ago; lasting 48, it has 18 hours left. An end
    // exactly now still counts, and so does a start that is yet to come.
    const struct {
        const char* name;
        qint64 startHoursFromNow;
        int hours;
        bool on;
    } cases[] = {
        {"a start in the future", 5, 24, true},
        {"a start 30 hours ago lasting 24", -30, 24, false},
        {"a start 30 hours ago lasting 48", -30, 48, true},
        {"the period ends now", -24, 24, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App->Ini->writeBool(QStringLiteral("events"), QStringLiteral("mourning"), false);
        App->Ini->writeInteger(QStringLiteral("events"), QStringLiteral("mourningDuration"), c.hours);
        // A period long past, so that init() finds nothing to turn on and the new date set below
        // is a real change that runs the check.
        App->Ini->writeDateTime(QStringLiteral("events"), QStringLiteral("mourningDate"), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        TFrameTracksEvents page;
        page.init();
        page.AdvDateTimePicker1->setDateTime(zsys::Clock::now().addSecs(c.startHoursFromNow * 3600));
        EXPECT_EQ(page.sSlider12->isChecked(), c.on);
        EXPECT_EQ(events("mourning"), c.on ? QStringLiteral("1") : QStringLiteral("0"));
        // The date is stored whether or not the switch went on.
        EXPECT_EQ(freshIni()->readDateTime(QStringLiteral("events"), QStringLiteral("mourningDate"), {}),
                  page.AdvDateTimePicker1->dateTime());
    }
    // The check never turns it off.
    EXPECT_FALSE(mourning::shouldTurnOn(zsys::Clock::now(), zsys::Clock::now().addDays(-5), 1, true));
}

TEST_F(SidePanelTest, TheDurationIsAtLeastOneHourAndTextIsADay)
{
    // Two fallbacks: a number below 1 is raised to 1, while text that is no number, or empty,
    // gives 24. Spaces around a number do not matter.
    const struct {
        const char* text;
        int stored;
    } cases[] = {{"12", 12}, {"0", 1}, {"-5", 1}, {"abc", 24}, {"", 24}, {" 48 ", 48}};
    for (const auto& c : cases)
        EXPECT_EQ(mourning::durationFromText(QString::fromUtf8(c.text)), c.stored) << c.text;
    TFrameTracksEvents page;
    page.init();
    // 30 differs from the default 24, so the box reports a change; the duration is stored though
    // the switch is off.
    page.sSpinEdit1->setValue(30);
    EXPECT_EQ(events("mourningDuration"), QStringLiteral("30"));
}

TEST_F(SidePanelTest, TheCalendarsNameMonthsAndDaysInRussianAndNumbersKeepTheirForm)
{
    // Taken before the forms are built, so that a constructor changing the program's default
    // locale would show at the end.
    const QLocale before;
    TScheduleXLSForm import;
    TFrameTracksLog airLog;
    TFrameTracksEvents mourning;
    TTrackScheduleWindowForm editor;
    TScheduleItemDialogForm rule(nullptr);
    const std::pair<const char*, QCalendarWidget*> calendars[] = {
        {"import", import.CalendarView1},
        {"air log", airLog.CalendarView1},
        {"schedule editor", editor.CalendarView1},
        {"mourning start", mourning.AdvDateTimePicker1->calendarWidget()},
        {"rule start", rule.AdvDateTimePicker1->calendarWidget()},
    };
    for (const auto& [name, calendar] : calendars) {
        SCOPED_TRACE(name);
        ASSERT_NE(calendar, nullptr);
        calendar->setFirstDayOfWeek(Qt::Monday);
        // A fixed page, as the calendar would otherwise show a month that depends on the day.
        calendar->setCurrentPage(2026, 3);
        // These object names are Qt's own for the inner parts of QCalendarWidget; the ASSERT
        // reports it if they are not found.
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_NE(month, nullptr);
        EXPECT_EQ(month->text(), QStringLiteral("март"));
        auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(days, nullptr);
        QStringList heads;
        // Row 0 of the inner table holds the day names. They are looked for by text, so a week
        // number column or another first day does not matter.
        for (int c = 0; c < days->model()->columnCount(); ++c)
            heads << days->model()->index(0, c).data().toString();
        EXPECT_TRUE(heads.contains(QStringLiteral("пн"))) << heads.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(heads.contains(QStringLiteral("вс"))) << heads.join(QLatin1Char(' ')).toStdString();
    }
    // Only those controls: the program's number forms stay as they were.
    EXPECT_EQ(QLocale(), before);
    EXPECT_EQ(QLocale().toString(1234.5), before.toString(1234.5));
}
