/*
 * Opens the system settings page on a temporary program folder, works its widgets, and compares
 * label texts, recorded service calls and the ini file. The page talks to updates, backups and the
 * decks through a service object, which here is a recording fake except in the last test, where
 * the real one makes the copies. State travels two ways: tests write ini keys before the page is
 * opened, and read back what the page stored through a separate ini reader. Since the page takes
 * most of its state when it is opened, tests that change keys directly usually open it again
 * before looking. Expected time stamps are constants, so the program's clock has to stand at noon
 * on 05.03.2026.
 */
#include "PageHarness.h"
#include "platform/sys/SqliteCopy.h"
#include "settings/UnitFrameOptionsSystem.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <unistd.h>

namespace {

// The web module and the decks as the page sees them: calls recorded, status text set by the test.
class FakeSystemService : public zset::ISystemService {
public:
    // The flags are recorded as digits, install first and prompt second, so "check 0 1" is a check
    // that does not install but may prompt.
    void checkUpdates(bool andInstall, bool andPrompt) override
    {
        calls << QStringLiteral("check %1 %2").arg(andInstall).arg(andPrompt);
    }
    void downloadUpdate(bool andInstall, bool andPrompt) override
    {
        calls << QStringLiteral("download %1 %2").arg(andInstall).arg(andPrompt);
    }
    // Refuses each time and leaves the reason in the toast, so the page takes its path for an
    // install that did not start and the test process goes on.
    bool installUpdate() override
    {
        calls << QStringLiteral("install");
        toast = QStringLiteral("Файл не указан");
        return false;
    }
    // Makes no files. The returned text is what the page is expected to put on its backup label
    // unchanged.
    QString backup() override
    {
        calls << QStringLiteral("backup");
        return QStringLiteral("Бэкап в /somewhere/");
    }
    QString sharedToast() const override { return toast; }
    // The page and the tests share this one text: the page clears it through the setter, and tests
    // assign the field directly to play a report from the background work.
    void setSharedToast(const QString& text) override { toast = text; }
    bool deckOnAir() const override { return playing; }

    QStringList calls;
    QString toast;
    bool playing = false;
};

class OptionsSystemTest : public PageFixture {
protected:
    // The page goes first, while the service and the program objects it uses still exist. The
    // debug flag lives in App and not in the page, so it is put back by hand for whatever runs
    // next.
    void TearDown() override
    {
        page.reset();
        App->debug_mode = false;
        PageFixture::TearDown();
    }
    // Can be called repeatedly in one test. The new page is built before the old one is destroyed,
    // and init() runs when only the new one is left. The service keeps its recorded calls across
    // pages.
    void openPage(zset::ISystemService* s = nullptr)
    {
        page = std::make_unique<TFrameOptionsSystem>(nullptr, s ? s : &service);
        page->init();
    }
    void setSys(const char* key, const QString& value) { App->Ini->writeString("system", key, value); }
    // Reads through a fresh reader, so a value counts only once it has reached the file. The odd
    // default tells a missing key from one that is stored empty.
    QString sys(const char* key) const { return freshIni()->readString("system", key, "<absent>"); }

    FakeSystemService service;
    std::unique_ptr<TFrameOptionsSystem> page;
};

TEST_F(OptionsSystemTest, TheUpdateRowShowsAFoundUpdateFirstThenADownloadedOneThenTheLastCheck)
{
    // The rows fix the order of precedence. Row one has both a url and a file, and the url wins:
    // it shows version 2.1 from updateVersion and tag 1. With the file alone the version is 2.0
    // from updateFileVer and the tag is 2. With neither, the tag is 0 and the last check decides
    // the text; the zero date 30.12.1899 counts as no check at all.
    const struct {
        const char *url, *file, *lastCheck;
        const char* label;
        const char* button;
        int tag;
        bool installNowShown;
    } cases[] = {
        {"https://x/z.run", "z.run", "", "Есть новая версия 2.1\nисправлено\nулучшено", "Скачать апдейт", 1, true},
        {"", "z.run", "", "Готова новая версия 2.0\nисправлено\nулучшено", "Перезапустить", 2, false},
        {"", "", "", "Проверок ещё не было", "Проверить сейчас", 0, true},
        {"", "", "30.12.1899 00:00:00", "Проверок ещё не было", "Проверить сейчас", 0, true},
        {"", "", "04.03.2026 05:05:00", "Обновлений нет. Дата проверки 04.03.2026 05:05:00", "Проверить сейчас", 0, true},
    };
    for (const auto& c : cases) {
        setSys("updateUrl", QString::fromUtf8(c.url));
        setSys("updateFile", QString::fromUtf8(c.file));
        setSys("updateVersion", "2.1");
        setSys("updateFileVer", "2.0");
        // The ini value holds a backslash and the letter n, since a value takes one line. The page
        // has to turn the pair into a real line break, as the expected labels show.
        setSys("updateDescr", "исправлено\\nулучшено");
        // The ini file lives through the whole loop, so a row without a date has to remove the
        // key, or the value of an earlier row would still be there.
        if (*c.lastCheck)
            setSys("lastUpdateCheck", QString::fromUtf8(c.lastCheck));
        else
            App->Ini->deleteKey("system", "lastUpdateCheck");
        openPage();
        EXPECT_EQ(page->updateLabel->text(), QString::fromUtf8(c.label)) << c.url << c.file << c.lastCheck;
        EXPECT_EQ(page->updateButton->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(page->updateButtonTag, c.tag);
        // The page is not shown in this test, so isVisible() would be false for any child.
        // isHidden() tells whether the check box itself was hidden.
        EXPECT_EQ(!page->installNowCheck->isHidden(), c.installNowShown) << c.button;
    }
}

// The install flag comes from the check box, while the prompt flag is 1 for both a check and a
// download started with this button.
TEST_F(OptionsSystemTest, EachStepOfTheUpdateButtonStartsItsServiceWithTheCheckBox)
{
    openPage();
    page->installNowCheck->setChecked(false);
    page->updateButton->click();
    EXPECT_EQ(page->updateButton->text(), "Проверяем...");
    // No lock: a second press starts a second check.
    page->updateButton->click();
    EXPECT_EQ(service.calls, (QStringList{"check 0 1", "check 0 1"}));

    setSys("updateUrl", "https://x/z.run");
    openPage();
    page->installNowCheck->setChecked(false);
    page->updateButton->click();
    EXPECT_EQ(page->updateButton->text(), "Качаем...");
    // Only the last call is compared, because the two checks made through the first page are still
    // in the list.
    EXPECT_EQ(service.calls.last(), "download 0 1");
    EXPECT_TRUE(dialogs.questions.isEmpty());
}

TEST_F(OptionsSystemTest, RestartingIntoAnUpdateWhileADeckPlaysAsksFirstAndOnlyYesGoesOn)
{
    setSys("updateFile", "z.run");
    openPage();
    service.playing = true;
    dialogs.answerYes = false;
    page->updateButton->click();
    EXPECT_EQ(dialogs.questions, QStringList{"У вас, похоже, играет эфир. Прервать?"});
    // After a "no" nothing may reach the service, and the button keeps its caption so that the
    // user can press it again.
    EXPECT_TRUE(service.calls.isEmpty());
    EXPECT_EQ(page->updateButton->text(), "Перезапустить");

    dialogs.answerYes = true;
    page->updateButton->click();
    // One install after two presses: the first press stopped at the question.
    EXPECT_EQ(service.calls, QStringList{"install"});
    // A refused install leaves the program running and says why.
    EXPECT_EQ(page->hintLabel->text(), "Файл не указан");
    EXPECT_EQ(page->updateButton->text(), "Перезапустить");

    service.playing = false;
    // The recorded questions pile up, so they are cleared before the press that must ask nothing.
    // The second entry in the calls is then that press's install.
    dialogs.questions.clear();
    page->updateButton->click();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(service.calls.size(), 2);
}

TEST_F(OptionsSystemTest, CheckingWithInstallRightAwayWhileADeckPlaysAsksToo)
{
    openPage();
    service.playing = true;
    dialogs.answerYes = false;
    // With this box on, a check may run straight into an install and cut off the broadcast, so it
    // needs the same consent as a restart. The "yes" then gives "check 1 1".
    page->installNowCheck->setChecked(true);
    page->updateButton->click();
    EXPECT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(service.calls.isEmpty());
    dialogs.answerYes = true;
    page->updateButton->click();
    EXPECT_EQ(service.calls, QStringList{"check 1 1"});
}

TEST_F(OptionsSystemTest, DeleteForgetsTheUpdateAndCountsTheCheckAsMadeNow)
{
    setSys("updateUrl", "https://x/z.run");
    setSys("updateFile", "z.run");
    setSys("updateFileVer", "2.0");
    setSys("updateVersion", "2.1");
    openPage();
    page->deleteUpdateButton->click();
    // The four keys stay in the file with an empty value. Had they been removed, sys() would
    // return "<absent>" and the comparison would fail.
    for (const char* key : {"updateUrl", "updateFile", "updateFileVer", "updateVersion"})
        EXPECT_EQ(sys(key), "") << key;
    // Deleting also stamps the check time, which is why the label goes to "no updates" with a date
    // and not to "never checked".
    EXPECT_EQ(sys("lastUpdateCheck"), "05.03.2026 12:00:00");
    EXPECT_EQ(page->updateLabel->text(), "Обновлений нет. Дата проверки 05.03.2026 12:00:00");
    EXPECT_EQ(page->updateButtonTag, 0);
}

TEST_F(OptionsSystemTest, TheStatusTimerShowsTheStateAgainOnlyWhenTheStatusTextChanges)
{
    openPage();
    EXPECT_EQ(page->hintLabel->text(), "");
    page->updateButton->click();
    // Nothing reported yet: the button keeps its "checking".
    QTest::qWait(600);
    EXPECT_EQ(page->updateButton->text(), "Проверяем...");

    setSys("updateUrl", "https://x/z.run");
    setSys("updateVersion", "2.1");
    // The keys and the toast are set with no event loop running in between, so the next tick sees
    // them together. The changed toast is what makes the page read the keys again.
    service.toast = "Обновление найдено";
    EXPECT_TRUE(waitFor([&] { return page->updateButton->text() == "Скачать апдейт"; }));
    EXPECT_EQ(page->hintLabel->text(), "Обновление найдено");

    // Leaving the page stops the timer.
    page->Inout();
    // With the timer still running, this text would show up in the hint label during the wait. The
    // old text staying there proves that Inout() stopped it.
    service.toast = "Апдейт готов";
    QTest::qWait(600);
    EXPECT_EQ(page->hintLabel->text(), "Обновление найдено");
}

TEST_F(OptionsSystemTest, OpeningThePageClearsTheStatusTextAndWritesNothing)
{
    service.toast = "Нет обновлений";
    // The raw bytes are compared, so even a key rewritten with the same value in another place or
    // form would be noticed.
    const QByteArray before = [&] {
        QFile f(App->Ini->fileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    openPage();
    EXPECT_EQ(service.toast, "");
    QFile f(App->Ini->fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The page shows these values without having stored them, since the file has just been found
    // unchanged.
    EXPECT_EQ(page->backupPathEdit->text(), App->docsDirectory + "backup/");
    EXPECT_TRUE(page->backupCheck->isChecked());
    EXPECT_TRUE(page->installAutoRadio->isChecked());
    EXPECT_TRUE(page->checkUpdatesCheck->text().startsWith("Проверять обновления в 5 утра (ваша версия "));
    EXPECT_TRUE(page->checkUpdatesCheck->text().endsWith(App->getVersion() + ")"));
}

TEST_F(OptionsSystemTest, TheControlsWriteTheirKeysAtOnce)
{
    openPage();
    page->backupCheck->click();
    page->checkUpdatesCheck->click();
    page->sendCrashLogCheck->click();
    page->installManualRadio->click();
    page->backupPathEdit->setText("/mnt/later/копии/");
    // Each default below is the opposite of the expected value, so a key that was not written
    // fails the check and cannot pass by luck.
    auto ini = freshIni();
    EXPECT_FALSE(ini->readBool("main", "backup", true));
    EXPECT_FALSE(ini->readBool("main", "checkUpdates", true));
    EXPECT_FALSE(ini->readBool("main", "sendCrashLog", true));
    EXPECT_EQ(ini->readInteger("main", "installMoment", 1), 0);
    EXPECT_EQ(ini->readString("main", "backupPath"), "/mnt/later/копии/");

    EXPECT_TRUE(page->sendLogsButton->isEnabled());
    page->sendLogsButton->click();
    EXPECT_TRUE(freshIni()->readBool("main", "need2sendCrashLog", false));
    // The pending request is stored in the ini, so a page opened later still knows about it and
    // keeps the button disabled.
    openPage();
    EXPECT_FALSE(page->sendLogsButton->isEnabled());
}

TEST_F(OptionsSystemTest, TheFolderButtonBrowsesFromTheDesktopAndPutsTheChoiceIntoTheField)
{
    openPage();
    dialogs.folderToChoose = folder.root() + "/copies";
    page->backupPathButton->click();
    ASSERT_EQ(dialogs.folderDialogs.size(), 1);
    EXPECT_TRUE(dialogs.folderDialogs[0].endsWith("/Desktop")) << dialogs.folderDialogs[0].toStdString();
    // The chosen folder comes without a closing slash and is stored with one. It reaches the file
    // through the path field, as typed text does.
    EXPECT_EQ(freshIni()->readString("main", "backupPath"), folder.root() + "/copies/");
}

TEST_F(OptionsSystemTest, AFolderWhereTheBackupWouldFailIsFlaggedUnderTheField)
{
    const QString root = folder.root();
    QDir().mkpath(root + "/ok");
    QFile file(root + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A missing folder is fine as long as it could be made, as with ok/new/deeper. A path that is
    // a file, a path below a file, an empty one and a relative one each have their own message.
    const struct {
        QString folder;
        const char* problem;  // its start; empty: fine
    } cases[] = {
        {root + "/ok/", ""},
        {root + "/ok/new/deeper/", ""},
        {root + "/file", "Это файл, а не папка"},
        {root + "/file/inside/", "Папку не создать: "},
        {"", "Папка не указана"},
        {"backup/", "Нужен полный путь"},
    };
    for (const auto& c : cases) {
        const QString p = zset::SystemPageLogic::backupFolderProblem(c.folder);
        if (!*c.problem)
            EXPECT_EQ(p, "") << c.folder.toStdString();
        else {
            EXPECT_TRUE(p.startsWith(QString::fromUtf8(c.problem))) << c.folder.toStdString() << " " << p.toStdString();
            EXPECT_TRUE(p.endsWith("ночной бэкап не получится")) << p.toStdString();
        }
    }
    // The check runs while the user is still typing, so it must not leave half-typed folders on
    // the disk.
    EXPECT_FALSE(QDir(root + "/ok/new").exists()) << "checking makes nothing";
    // Root may write whatever the permission bits say, so these two cases can only be tried as an
    // ordinary user.
    if (geteuid() != 0) {
        QDir().mkpath(root + "/locked");
        QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_TRUE(zset::SystemPageLogic::backupFolderProblem(root + "/locked/").startsWith("Нет прав на запись"));
        EXPECT_TRUE(zset::SystemPageLogic::backupFolderProblem(root + "/locked/sub/").startsWith("Папку не создать: нет прав"));
        // Write permission is given back so that the temporary folder can be cleaned up.
        QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // On the page: written as typed, flagged a moment later, and the flag goes with a good folder.
    openPage();
    EXPECT_TRUE(page->backupPathProblemLabel->isHidden());
    page->backupPathEdit->setText(root + "/file/inside/");
    EXPECT_EQ(freshIni()->readString("main", "backupPath"), root + "/file/inside/");
    // The ini has the path at once, but the flag comes after a delay, so it has to be waited for.
    // The same goes for its removal.
    EXPECT_TRUE(waitFor([&] { return !page->backupPathProblemLabel->isHidden(); }));
    EXPECT_TRUE(page->backupPathProblemLabel->text().startsWith("Папку не создать: "));
    page->backupPathEdit->setText(root + "/ok/");
    EXPECT_TRUE(waitFor([&] { return page->backupPathProblemLabel->isHidden(); }));
}

TEST_F(OptionsSystemTest, TheNightlyUpdateButtonShowsAndWorksOnlyInDebugMode)
{
    openPage();
    EXPECT_TRUE(page->debugUpdateButton->isHidden());
    // click() works on a hidden button too, so this shows that hiding is not the only thing that
    // holds the button back.
    page->debugUpdateButton->click();
    EXPECT_TRUE(service.calls.isEmpty());

    App->debug_mode = true;
    App->Ini->writeInteger("main", "installMoment", 1);
    openPage();
    EXPECT_FALSE(page->debugUpdateButton->isHidden());
    page->debugUpdateButton->click();
    // The key is changed with the page open: the install flag goes from 1 to 0, so it is read at
    // each press and not when the page is opened. The prompt flag is 0 both times.
    App->Ini->writeInteger("main", "installMoment", 0);
    page->debugUpdateButton->click();
    EXPECT_EQ(service.calls, (QStringList{"check 1 0", "check 0 0"}));
}

TEST_F(OptionsSystemTest, TheBackupLabelShowsTheLastBackupOrThatThereWasNone)
{
    openPage();
    EXPECT_EQ(page->backupLabel->text(), "Бэкапов ещё не было");
    App->Ini->writeString("db", "lastBackup", "04.03.2026 03:05:20");
    openPage();
    EXPECT_EQ(page->backupLabel->text(), "Дата последнего бэкапа: 04.03.2026 03:05:20");
    page->backupNowButton->click();
    EXPECT_EQ(page->backupLabel->text(), "Бэкап в /somewhere/");
}

TEST_F(OptionsSystemTest, BackupNowPutsThreeSoundStampedCopiesIntoTheFolder)
{
    // The folder does not exist yet, so the backup has to create it, here with a non-Latin name.
    const QString target = folder.root() + "/копии/";
    App->Ini->writeString("main", "backupPath", target);
    App->FDConnectionTracks.exec("insert into tracks (title, type) values ('Песня', 1)");
    openPage(&zset::coreSystemService());
    page->backupNowButton->click();
    EXPECT_EQ(page->backupLabel->text(), "Бэкап в " + target);
    // The label is set before the copies are finished. Without this wait the listing below could
    // see only some of the files or half-written ones.
    App->waitForBackup();
    const QStringList copies = QDir(target).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 3) << copies.join(", ").toStdString();
    // Each name is the database file name followed by the day, month, year and time of the backup,
    // so one made at another second gets other names.
    for (const QString& name : {"schedule.sdb_05_03_2026_12_00_00", "tracks.sdb_05_03_2026_12_00_00",
                                "users.sdb_05_03_2026_12_00_00"})
        EXPECT_TRUE(copies.contains(name)) << name.toStdString();
    for (const QString& c : copies)
        EXPECT_EQ(zsys::integrityCheck(target + c), "ok") << c.toStdString();
    EXPECT_EQ(freshIni()->readString("db", "lastBackup"), "05.03.2026 12:00:00");
}

}  // namespace
