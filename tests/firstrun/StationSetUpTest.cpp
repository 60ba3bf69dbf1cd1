/*
 * Runs the station set-up step and answers the modal dialog it opens from inside the ui->onModal
 * hook, then reads the outcome back from the program's settings and log. One parameterised test
 * changes a time, saves or rejects, and compares the stored keys; the other test answers with the
 * keep button. The hook has to be installed before createStationProfile(1), and the checks come
 * after that call, so the lambdas can hand their findings over through captured locals.
 */
#include "FirstRunFixture.h"

#include "platform/sys/IniFile.h"
#include "programming/ScheduleWelcome.h"

#include <QPushButton>
#include <QTimeEdit>

namespace {

const QString kScheduler = QStringLiteral("scheduler");

struct WelcomeCase {
    const char* name;
    int firstMinute;  // set on the first picker before the answer; -1 leaves the pickers alone
    bool pressSave;
    QString pinnedStart;  // what pinnedTime begins with afterwards; empty: no key written
};

class StationSetUp : public FirstRunTest, public ::testing::WithParamInterface<WelcomeCase> {};

// The set-up step for the advert windows shows the dialog over the main window; only
// "Запомнить" stores, so a closed dialog comes back at the next start.
TEST_P(StationSetUp, AdvertWindowsStepShowsTheDialogAndStoresOnlyWhatWasConfirmed)
{
    const WelcomeCase& k = GetParam();
    QString shownTitle;
    // Starts true so that the check below fails if the hook did not run.
    bool saveVisible = true;
    ui->onModal = [&](QDialog& d) {
        auto* w = qobject_cast<TScheduleWelcomeForm*>(&d);
        // A fatal assertion leaves just this lambda; the test body goes on and then fails on the
        // empty title.
        ASSERT_NE(w, nullptr) << "the step shows another dialog";
        shownTitle = w->windowTitle();
        // isVisibleTo asks whether the button would show with its form, so the answer does not
        // depend on the form being on screen. It is read before the picker changes, because a
        // change brings the button up.
        saveVisible = w->SaveBtn->isVisibleTo(w);
        if (k.firstMinute >= 0)
            w->TimePicker1->setTime(QTime(0, k.firstMinute));
        if (k.pressSave)
            w->SaveBtn->click();
        else
            w->reject();
    };
    WebDataModule->createStationProfile(1);

    EXPECT_EQ(ui->calls, QStringList{QStringLiteral("modal")});
    EXPECT_EQ(shownTitle, QStringLiteral("Настройка рекламных окон"));
    EXPECT_FALSE(saveVisible) << "\"Запомнить\" shows only after a change";
    const zsys::IniFile& ini = *App->Ini;
    if (k.pinnedStart.isEmpty()) {
        EXPECT_FALSE(ini.valueExists(kScheduler, QStringLiteral("TimePicker1.Time")));
        EXPECT_FALSE(ini.valueExists(kScheduler, QStringLiteral("pinnedTime")));
        EXPECT_FALSE(logText().contains(QStringLiteral("TScheduleWelcomeForm: saved")));
        return;
    }
    EXPECT_EQ(ini.readString(kScheduler, QStringLiteral("TimePicker1.Time")),
              QTime(0, k.firstMinute).toString(QStringLiteral("HH:mm:ss")));
    // Pickers nobody touched are stored as well, with the values the dialog showed.
    EXPECT_EQ(ini.readString(kScheduler, QStringLiteral("TimePicker3.Time")), QStringLiteral("07:00:00"));
    EXPECT_EQ(ini.readString(kScheduler, QStringLiteral("TimePicker4.Time")), QStringLiteral("20:00:00"));
    const QString pinned = ini.readString(kScheduler, QStringLiteral("pinnedTime"));
    EXPECT_TRUE(pinned.startsWith(k.pinnedStart)) << pinned.toStdString();
    // The list holds minutes since midnight: 07:00 is 420, so 00:15 and 00:35 give 435 and 455,
    // then 495 and 515 an hour later. The last entry is 20:00 plus 35 minutes, 1200 + 35 = 1235.
    EXPECT_TRUE(pinned.endsWith(QStringLiteral(",1235"))) << pinned.toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("TScheduleWelcomeForm: saved ") + pinned));
}

TEST_F(FirstRunTest, AdvertWindowsStepKeepsTheShownDefaultsWithItsOwnButton)
{
    bool keepVisible = false;
    ui->onModal = [&](QDialog& d) {
        auto* w = qobject_cast<TScheduleWelcomeForm*>(&d);
        ASSERT_NE(w, nullptr);
        keepVisible = w->KeepBtn->isVisibleTo(w);
        EXPECT_EQ(w->KeepBtn->text(), QStringLiteral("Оставить как есть"));
        w->KeepBtn->click();
    };
    WebDataModule->createStationProfile(1);
    EXPECT_TRUE(keepVisible);
    const zsys::IniFile& ini = *App->Ini;
    EXPECT_EQ(ini.readString(kScheduler, QStringLiteral("TimePicker1.Time")), QStringLiteral("00:19:00"));
    EXPECT_EQ(ini.readString(kScheduler, QStringLiteral("TimePicker2.Time")), QStringLiteral("00:35:00"));
    // The default 00:19 gives 420 + 19 = 439.
    EXPECT_TRUE(ini.readString(kScheduler, QStringLiteral("pinnedTime")).startsWith(QStringLiteral("439,455,")));

    // After a change only "Запомнить" stores what was changed.
    ui->onModal = [&](QDialog& d) {
        auto* w = qobject_cast<TScheduleWelcomeForm*>(&d);
        ASSERT_NE(w, nullptr);
        w->TimePicker1->setTime(QTime(0, 15));
        // Read after setTime, since the change is what hides the button. keepVisible is still true
        // from the first dialog, so the final check also proves that this hook ran.
        keepVisible = w->KeepBtn->isVisibleTo(w);
        w->reject();
    };
    WebDataModule->createStationProfile(1);
    EXPECT_FALSE(keepVisible);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StationSetUp,
    ::testing::Values(WelcomeCase{"Remembered", 15, true, QStringLiteral("435,455,495,515,")},
                      WelcomeCase{"ChangedThenClosed", 15, false, QString()},
                      WelcomeCase{"ClosedUntouched", -1, false, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
