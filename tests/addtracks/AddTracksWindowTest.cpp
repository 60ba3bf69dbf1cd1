/*
 * Drives the main window through the ways of adding tracks: the file dialog, the menus of the
 * special and advert tabs, dropped files, silence, a stream and a spoken announcement. Each test
 * calls open() first, then acts as a person would by clicks, keys or menu actions, and reads the
 * outcome from the tracks table, the log and the widgets. Dialogs, imports and file checks finish
 * later than the call that starts them, so most outcomes are awaited with waitFor rather than read
 * at once.
 */
#include "mainwindow/MainWindowFixture.h"

#include "controls/ExplorerDrop.h"
#include "controls/UnitZdkComponents.h"
#include "mainwindow/CreateTTSannouncementUnit.h"
#include "mainwindow/MainShell.h"
#include "air/TrackChecks.h"
#include "mainwindow/TrackTable.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <QUrl>

namespace {

// Adds to the window fixture what these tests share: sample files of a chosen age, the choice of a
// tab, the wait for the dialog, and short ways to query the table and the log.
class AddTracksWindowTest : public MainWindowFixture {
protected:
    // The dialog's countdown moves only when the test calls the one-second handler.
    void open()
    {
        MainWindowFixture::open();
        form->oneSecondTimer.stop();
    }
    // Ends with a slash because makeFile puts the bare file name right after it.
    QString newDir() const { return folder.path() + "incoming/"; }
    // A real song file: the import starts the file check, which hides what does not decode.
    QString makeFile(const QString& name, int ageSec = 3 * 3600)
    {
        // The default age of 3 hours (10800 s) lies outside the two-hour window (7200 s), so a
        // file made without an age is not preselected in the dialog.
        QDir().mkpath(newDir());
        const QString path = newDir() + name;
        // QFile::copy does not overwrite, so a name can be used only once in a test.
        EXPECT_TRUE(QFile::copy(tone(), path)) << name.toStdString();
        QFile f(path);
        // Qt sets a file time only on an open file.
        if (f.open(QIODevice::ReadWrite)) {
            // Ages are counted from the program's fixed clock.
            f.setFileTime(zsys::Clock::now().addSecs(-ageSec), QFileDevice::FileModificationTime);
        }
        return path;
    }
    // Six seconds of tone, made once in the test's folder.
    QString tone() const
    {
        const QString file = folder.path() + "tone.mp3";
        if (!QFileInfo::exists(file))
            makeTone(file, 6);
        return file;
    }
    void showTab(int type)
    {
        // Set before the handler runs, since the call passes no button that could tell which tab
        // is meant.
        form->currentType = type;
        form->sSpeedButton6Click(nullptr);
    }
    QFileDialog* waitDialog()
    {
        // The dialog comes up after the click has returned. If none appears the pointer is null,
        // so callers check it before use.
        waitFor([this] { return form->OpenDialog1 && form->OpenDialog1->isVisible(); });
        return form->OpenDialog1;
    }
    // Returns the first value of any query as a number, so it also serves to read a single column.
    int count(const QString& sql) { return App->FDConnectionTracks.scalar(sql).toInt(); }
    // Counts in the whole log since the start of the test, not since the last call.
    int logCount(const QString& line) const { return int(logText().count(line)); }
    QMessageBox* importMessage() { return form->findChild<QMessageBox*>("importMessage"); }
};

TEST_F(AddTracksWindowTest, TwoQuickClicksOpenOneDialogInTheTabsFolder)
{
    open();
    showTab(1);
    // Slot 0 holds the folder of the tab with type 1.
    form->FABfolders[0] = newDir();
    makeFile("a.mp3");
    form->FAB->click();
    form->FAB->click();
    EXPECT_FALSE(form->OpenDialog1);  // the click returned before the dialog opened
    QFileDialog* d = waitDialog();
    ASSERT_TRUE(d);
    // The second click came while the first dialog was still on its way; it was turned away and
    // left this one line.
    EXPECT_EQ(logCount("sFloatButtons1Items1Click imm ret"), 1);
    EXPECT_EQ(form->findChildren<QFileDialog*>().size(), 1);
    EXPECT_EQ(d->windowTitle(), "Добавить трек");
    EXPECT_EQ(QDir(d->directory()), QDir(newDir()));
    EXPECT_EQ(d->labelText(QFileDialog::Accept), "Добавить");
    EXPECT_EQ(d->labelText(QFileDialog::FileName), "Трек");
    EXPECT_EQ(d->labelText(QFileDialog::FileType), "Тип файла");
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(d->viewMode(), QFileDialog::Detail);
    EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(d->nameFilters().first(), "mp3 (*.mp3)");
    EXPECT_TRUE(form->shell().spinner->isVisible());
    // The spinner shows the seconds left until a forgotten dialog closes, from 300 down.
    EXPECT_EQ(form->shell().spinner->value(), 300);

    d->reject();
    // Back at 0 the next click may open a dialog again, which the end of this test tries.
    EXPECT_EQ(form->OpenDialog1Tag, 0);
    EXPECT_FALSE(form->shell().spinner->isVisible());
    form->FAB->click();
    EXPECT_TRUE(waitDialog());
    // Still the one line from the start: the click after the close was not turned away.
    EXPECT_EQ(logCount("sFloatButtons1Items1Click imm ret"), 1);
}

TEST_F(AddTracksWindowTest, CtrlOOpensTheDialogATypedPathAddsTheSongAndTheSameFileAgainAddsNothing)
{
    open();
    showTab(1);
    form->activateWindow();
    // Key presses reach the shortcut only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kHungMs));
    const QString path = makeFile("07 Песня про зиму.mp3");
    QTest::keyClick(form->zdGridTracks, Qt::Key_O, Qt::ControlModifier);
    QFileDialog* d = waitDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(logCount("FormShortCut открыть файл"), 1);
    // The object name of the name field in Qt's own dialog; a native dialog would have no such
    // child.
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(edit);
    d->setDirectory(newDir());
    edit->setText(path);
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(d)->accept();  // what the "Добавить" button does
    // The title is the file name without its leading number and its extension.
    ASSERT_TRUE(waitFor([&] { return count("select count(*) from tracks where type=1 and title='Песня про зиму'") == 1; }));
    EXPECT_EQ(form->FDTableTracks->Current().title, "Песня про зиму");
    EXPECT_EQ(App->FDConnectionTracks.scalar("select filename from tracks where title='Песня про зиму'").toString(), path);
    // The new row is measured at once.
    EXPECT_TRUE(waitFor([&] {
        // Durations are in tenths of a second: the six-second tone gives 60. The longer limit
        // leaves time for the file to be decoded.
        return count("select count(*) from tracks where title='Песня про зиму' and duration=60 and error=0 and hidden=0") == 1;
    }, 10000));
    EXPECT_EQ(QDir(form->FABfolders[0]), QDir(newDir()));  // the folder is remembered for the tab

    // The Cyrillic letter on the same key, as a Russian layout reports it.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kHungMs));
    // 0x429 is the capital letter Щ, given both as key code and as text; the 0 before it is the
    // timestamp.
    QT_PREPEND_NAMESPACE(qt_sendShortcutOverrideEvent)(form->zdGridTracks, 0, 0x429, Qt::ControlModifier, QString(QChar(0x429)));
    d = waitDialog();
    ASSERT_TRUE(d);
    d->findChild<QLineEdit*>("fileNameEdit")->setText(path);
    static_cast<QDialog*>(d)->accept();  // what the "Добавить" button does
    // The second import of the same path ends in a message instead of a row, so the message is
    // what to wait for.
    ASSERT_TRUE(waitFor([&] { return importMessage() != nullptr; }));
    EXPECT_EQ(importMessage()->text(), "Такой файл уже есть:\n\r07 Песня про зиму.mp3");
    EXPECT_EQ(count("select count(*) from tracks where title='Песня про зиму'"), 1);
}

TEST_F(AddTracksWindowTest, TheSpecialAndAdvertTabsOpenTheirMenusWithTheFileItem)
{
    open();
    showTab(5);
    form->FAB->click();
    EXPECT_TRUE(form->FABpopupMenu5->isVisible());
    // The same action N6 sits in both menus, so triggering it once below covers the file item of
    // either tab.
    EXPECT_TRUE(form->FABpopupMenu5->actions().contains(form->N6));
    form->FABpopupMenu5->hide();
    showTab(3);
    form->FAB->click();
    EXPECT_TRUE(form->FABpopupMenu3->isVisible());
    EXPECT_TRUE(form->FABpopupMenu3->actions().contains(form->N6));
    // Triggered directly while the menu is open, so the menu has to be hidden by hand afterwards.
    form->N6->trigger();
    form->FABpopupMenu3->hide();
    EXPECT_TRUE(waitDialog());
}

TEST_F(AddTracksWindowTest, SilenceWithTheProposedTitleIsSeventyMinutesOfNothing)
{
    open();
    showTab(5);
    QStringList asked;
    // Stands in for the input box and accepts the proposed title. The joined strings let one
    // comparison check the title, the label, the value and that the question came just once.
    form->OnAskText = [&](const QString& title, const QString& label, const QString& value) {
        asked << title + "|" + label + "|" + value;
        return std::optional<QString>(value);
    };
    form->L2->trigger();
    EXPECT_EQ(asked, QStringList({"Создание спецтрека|Введите название|Тишина 05.03.2026"}));
    auto q = App->FDConnectionTracks.query("select id,filename,volume,duration,lineIn,type from tracks where title=?");
    q.bind(1, QString("Тишина 05.03.2026"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text("filename"), "silence");
    EXPECT_EQ(q.real("volume"), 0.0);
    // 70 minutes are 4200 seconds, or 42000 tenths.
    EXPECT_EQ(q.integer("duration"), 42000);
    EXPECT_EQ(q.integer("lineIn"), 0);
    EXPECT_EQ(q.integer("type"), 5);
    EXPECT_EQ(form->FDTableTracks->CurrentId(), q.integer("id"));

    // Cancel or an empty title adds nothing.
    const int before = count("select count(*) from tracks");
    // No value stands for Cancel; the two blanks further down stand for a title that is empty once
    // trimmed.
    form->OnAskText = [](const QString&, const QString&, const QString&) { return std::optional<QString>(); };
    form->L1->trigger();
    form->OnAskText = [](const QString&, const QString&, const QString&) { return std::optional<QString>("  "); };
    form->L1->trigger();
    EXPECT_EQ(count("select count(*) from tracks"), before);
}

TEST_F(AddTracksWindowTest, AStreamWithoutAnHttpAddressIsNotAdded)
{
    open();
    showTab(5);
    bool asked = false;
    form->OnAskText = [&](const QString&, const QString&, const QString& value) {
        asked = true;
        return std::optional<QString>(value);
    };
    const int before = count("select count(*) from tracks");
    // Both an empty address and one with another scheme must stop before the title is asked, which
    // is why asked is still false after the loop.
    for (const char* address : {"", "ftp://radio.example/live"}) {
        App->Ini->writeString("audio", "inputMp3Stream", address);
        form->L11->trigger();
    }
    EXPECT_FALSE(asked);
    EXPECT_EQ(count("select count(*) from tracks"), before);
    EXPECT_TRUE(waitFor([this] { return logText().contains("Адрес интернет-трансляции должен начинаться"); }));

    App->Ini->writeString("audio", "inputMp3Stream", "http://radio.example:8000/live");
    App->Ini->writeFloat("audio", "streaminLevel", 0.5);
    form->L11->trigger();
    EXPECT_TRUE(asked);
    // The volume comes from streaminLevel, and 360000 tenths of a second make ten hours.
    EXPECT_EQ(count("select count(*) from tracks where filename='http://radio.example:8000/live' and lineIn=1 and "
                    "volume=0.5 and duration=360000"),
              1);
}

TEST_F(AddTracksWindowTest, AForgottenDialogClosesWhenTheCountdownRunsOutAndAFolderChangeRestartsIt)
{
    open();
    showTab(1);
    form->FABfolders[0] = newDir();
    makeFile("a.mp3");
    QDir().mkpath(newDir() + "sub");
    form->FAB->click();
    QFileDialog* d = waitDialog();
    ASSERT_TRUE(d);
    // From 2 one tick leaves 1 and the dialog stays; from 1, further down, the tick reaches 0 and
    // closes it.
    form->OpenDialog1Countdown = 2;
    form->oneSecondTimerTimer();
    EXPECT_EQ(form->shell().spinner->value(), 1);
    d->setDirectory(newDir() + "sub");
    // Sent by hand: Qt gives this signal when a person enters a folder, and setDirectory alone
    // does not stand for that.
    emit d->directoryEntered(newDir() + "sub");
    EXPECT_EQ(form->shell().spinner->value(), 300);
    form->OpenDialog1Countdown = 1;
    form->oneSecondTimerTimer();
    EXPECT_TRUE(waitFor([this] { return !form->OpenDialog1; }));
    EXPECT_EQ(form->OpenDialog1Tag, 0);
    EXPECT_FALSE(form->shell().spinner->isVisible());
    EXPECT_EQ(count("select count(*) from tracks where title='a'"), 0);
}

TEST_F(AddTracksWindowTest, AFileCheckEndingWhileTheDialogIsOpenLeavesItsCountdownAlone)
{
    open();
    showTab(1);
    form->FABfolders[0] = newDir();
    const QString song = makeFile("b.mp3");
    // Put into the table past the import, so the row has no duration yet and the check has
    // something to measure.
    auto q = App->FDConnectionTracks.query("insert into tracks (filename,title,type) values (?,'b',1)");
    q.bind(1, song);
    q.exec();
    form->FAB->click();
    // A QPointer turns null if the dialog is deleted, so the later assertion can tell that it
    // outlived the check.
    QPointer<QFileDialog> d = waitDialog();
    ASSERT_TRUE(d);
    form->sanitizeTracks();
    // The check measures the row while the dialog is open, then hands the spinner back.
    ASSERT_TRUE(waitFor([&] { return count("select duration from tracks where title='b'") > 0; }));
    ASSERT_TRUE(waitFor([&] {
        const auto task = form->core().trackChecker().sanitizeTracksTask;
        return task && task->status() == TPoolTask::Status::Completed;
    }));
    QTest::qWait(300);  // the check's end reaches the window
    // A tick from 5 must show 4: the spinner still belongs to the dialog after the check has
    // ended.
    form->OpenDialog1Countdown = 5;
    form->oneSecondTimerTimer();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(form->shell().spinner->isVisible());
    EXPECT_EQ(form->shell().spinner->value(), 4);
    d->reject();
}

TEST_F(AddTracksWindowTest, FilesChangedInTheLastTwoHoursArePreselectedUnlessTurnedOff)
{
    open();
    showTab(1);
    form->FABfolders[0] = newDir();
    // Ages of 10 minutes and 1 minute fall inside the two hours, the 3 hours of old.mp3 do not.
    makeFile("fresh.mp3", 600);
    makeFile("fresher.mp3", 60);
    makeFile("old.mp3", 3 * 3600);
    form->FAB->click();
    QFileDialog* d = waitDialog();
    ASSERT_TRUE(d);
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    // Both names are needed: "fresh.mp3" is not part of "fresher.mp3", so one cannot pass for the
    // other.
    EXPECT_TRUE(waitFor([&] { return edit->text().contains("fresh.mp3") && edit->text().contains("fresher.mp3"); }));
    EXPECT_FALSE(edit->text().contains("old.mp3"));
    EXPECT_EQ(d->selectedFiles().size(), 2);
    static_cast<QDialog*>(d)->accept();  // what the "Добавить" button does
    EXPECT_TRUE(waitFor([&] { return count("select count(*) from tracks where title in ('fresh','fresher')") == 2; }));
    // The folder is kept at once, not only when the window closes.
    EXPECT_EQ(QDir(App->Ini->readString("main", "FABfolder0")), QDir(newDir()));

    // Once added they are not offered again: one click would add them twice.
    makeFile("newest.mp3", 30);
    form->FAB->click();
    d = waitDialog();
    ASSERT_TRUE(d);
    edit = d->findChild<QLineEdit*>("fileNameEdit");
    EXPECT_TRUE(waitFor([&] { return edit->text().contains("newest.mp3"); }));
    // The short text covers both files added before.
    EXPECT_FALSE(edit->text().contains("fresh"));
    EXPECT_EQ(d->selectedFiles().size(), 1);
    d->reject();

    App->Ini->writeBool("ui", "sortNewFiles", false);
    form->FAB->click();
    d = waitDialog();
    ASSERT_TRUE(d);
    // That nothing is selected cannot be awaited, so the dialog gets a fixed time in which a
    // selection would have shown. newest.mp3 was never added and would still qualify.
    QTest::qWait(800);
    EXPECT_TRUE(d->findChild<QLineEdit*>("fileNameEdit")->text().isEmpty());
    d->reject();
}

TEST_F(AddTracksWindowTest, FilesDroppedOnTheLibraryAreRegisteredAndFoldersRefused)
{
    open();
    showTab(2);
    const QString a = makeFile("Джингл один.mp3"), b = makeFile("Джингл два.mp3");
    QMimeData mime;
    // The folder stands between the two files to show that refusing it does not stop the files
    // after it.
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(newDir()), QUrl::fromLocalFile(b)});
    form->ExplorerDrop1->HandleDrop(&mime, QPoint(10, 10));
    EXPECT_TRUE(waitFor([&] { return count("select count(*) from tracks where type=2 and title like 'Джингл%'") == 2; }));
    EXPECT_TRUE(logText().contains("ExplorerDrop1: папка не принята"));
    EXPECT_EQ(form->ExplorerDrop1->DestinationControl(), form->zdGridTracks);
}

TEST_F(AddTracksWindowTest, WithoutATemplateTheAnnouncementItemOnlyTellsSo)
{
    open();
    showTab(3);
    form->MenuItem2->trigger();
    EXPECT_TRUE(waitFor([this] { return logText().contains("Нет шаблона формата \"Объявление\" без речи"); }));
    // The form may not exist yet or may exist hidden; both mean it was not shown.
    EXPECT_TRUE(!form->CreateTTSannouncementForm || !form->CreateTTSannouncementForm->isVisible());
}

TEST_F(AddTracksWindowTest, AnAppliedAnnouncementIsACopyOfTheTemplateWithItsSpeechToBeMade)
{
    open();
    showTab(3);
    // This row is the template the item looks for: an advert of the announcement format with no
    // speech.
    App->FDConnectionTracks.exec(
        "insert into tracks (title,type,format,filename,speech) values ('подложка',3,'ОБЪ','bed.mp3','')");
    // Counted after the template is in, because the proposed title below carries this number.
    const int n = count("select count(id) from tracks");
    form->MenuItem2->trigger();
    TCreateTTSannouncementForm* f = form->CreateTTSannouncementForm;
    ASSERT_TRUE(f && f->isVisible());
    EXPECT_EQ(f->windowTitle(), "Создать объявление для цифрового диктора");
    EXPECT_EQ(f->titleEdit->text(), QString("Объявление #%1 05.03.2026").arg(n));
    EXPECT_EQ(f->textMemo->toPlainText(), "Текст объявления");
    f->textMemo->clear();
    f->listenButton->click();
    EXPECT_EQ(f->property("lastHint").toString(), "Нет текста для диктора");

    // Closed without "Создать": nothing.
    f->textMemo->setPlainText("Магазин открыт до девяти");
    f->reject();
    EXPECT_EQ(count("select count(id) from tracks"), n);

    // The same form object is shown again, which is why f stays in use and still holds the typed
    // text.
    form->MenuItem2->trigger();
    ASSERT_TRUE(f->isVisible());
    EXPECT_EQ(f->textMemo->toPlainText(), "Магазин открыт до девяти");  // a text is kept for the next one
    f->titleEdit->setText("Магазин");
    f->createButton->click();
    EXPECT_FALSE(f->isVisible());
    auto q = App->FDConnectionTracks.query("select speech,rebuildTTS,cutByTTS,format,filename from tracks where title='Магазин'");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text("speech"), "Магазин открыт до девяти");
    EXPECT_EQ(q.integer("rebuildTTS"), 0);
    EXPECT_EQ(q.integer("cutByTTS"), 1);
    // The file name comes from the template, the title and speech from the form.
    EXPECT_EQ(q.text("filename"), "bed.mp3");
    EXPECT_EQ(form->CheckTracksTimer.interval(), 500);
}

}  // namespace
