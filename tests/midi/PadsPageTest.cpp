/*
 * Operates the options page for jingles as a user would, by clicking its buttons and editing its
 * fields, and then checks the fx table, the settings file, the log or the players instead of the
 * page alone. Every test calls init() first, which loads the page from the running program.
 * Dialogs are answered by the fixture's RecordingDialogs, so a test sets the answer or the file
 * before the click that asks for it. Browser and pedal help go through static hooks that TearDown
 * clears.
 */
#include "MidiHarness.h"

#include "platform/sys/IniFile.h"
#include "settings/UnitFrameOptionsKeys.h"

#include <QFile>

namespace {

class PadsPage : public MidiFixture {
protected:
    // The page is made after the base has finished, because it works on the started program.
    void SetUp() override
    {
        MidiFixture::SetUp();
        page = std::make_unique<TFrameOptionsKeys>();
        page->resize(1000, 600);
    }
    void TearDown() override
    {
        // The page is left and destroyed while the program still exists; the base teardown comes
        // last for that reason.
        if (page)
            page->Inout();
        page.reset();
        TFrameOptionsKeys::pedalHelpHook = nullptr;
        TFrameOptionsKeys::openUrlHook = nullptr;
        MidiFixture::TearDown();
    }
    // A file that cannot be opened gives an empty array, so the comparison also notices when a
    // missing file is created.
    QByteArray iniBytes() const
    {
        QFile f(App->Ini->fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::unique_ptr<TFrameOptionsKeys> page;
};

TEST_F(PadsPage, OpeningWritesNothingAndTheMidiSwitchWritesAndEnablesTheKeysButton)
{
    // Taken after the page is constructed, so the comparison covers init() alone.
    const QByteArray before = iniBytes();
    page->init();
    EXPECT_EQ(iniBytes(), before);
    EXPECT_FALSE(page->sSlider1->isChecked());
    EXPECT_FALSE(page->sBitBtn1->isEnabled());
    EXPECT_TRUE(page->sSlider4->isChecked());  // [ui] tabCtrl reads 1 by default
    EXPECT_EQ(page->fxModel().rowCount(), 2);

    page->sSlider1->click();
    // The default is the opposite of the expected value, here and in the last check with true, so
    // a key that was never written fails the test.
    EXPECT_TRUE(App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("midi"), false));
    EXPECT_TRUE(page->sBitBtn1->isEnabled());
    page->sBitBtn1->click();
    ASSERT_NE(TMidiForm::instance(), nullptr);
    EXPECT_TRUE(TMidiForm::instance()->isVisible());
    EXPECT_EQ(TMidiForm::instance()->windowTitle(), QStringLiteral("Настройки джингл-эффектов, привязка к клавишам"));
    TMidiForm::instance()->close();
    EXPECT_FALSE(TMidiForm::instance()->isVisible());
    EXPECT_NE(TMidiForm::instance(), nullptr);  // closing only hides
    page->sSlider1->click();
    EXPECT_FALSE(page->sBitBtn1->isEnabled());
    EXPECT_FALSE(App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("midi"), true));
}

// Both the title and the binding are changed beforehand, so either would betray a rebuild after
// No. After Yes the title comes from the file name again, and the page's own model must show it
// without another init().
TEST_F(PadsPage, TheResetAsksAndOnlyYesRebuildsTheTable)
{
    sql(QStringLiteral("update fx set midi='90 3c', title='Интро'"));
    page->init();
    dialogs.answerYes = false;
    page->sBitBtn2->click();
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("Удалить и пересоздать всё? Отмена будет невозможна")});
    EXPECT_EQ(fxRows()[0].midi, QStringLiteral("90 3c"));
    EXPECT_EQ(fxRows()[0].title, QStringLiteral("Интро"));

    dialogs.answerYes = true;
    page->sBitBtn2->click();
    const auto rows = fxRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].midi.isEmpty());
    EXPECT_EQ(rows[0].title, QStringLiteral("intro"));
    EXPECT_EQ(page->fxModel().row(0).title, QStringLiteral("intro"));
}

// MoveTo counts from 1, so 2 is jingle, which is fxRows()[1]. The fixture answers No by default,
// which covers the first click.
TEST_F(PadsPage, DeleteAnsweredNoKeepsTheRowAndYesRemovesIt)
{
    page->init();
    page->fxSource().MoveTo(2);
    page->deleteButton->click();
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0],
              QStringLiteral("Удалить джингл \"jingle\"?\r\n\r\nОтмена будет невозможна. Если вы хотите временно "
                             "отменить джингл, выключите галочку \"активен\""));
    EXPECT_EQ(fxRows().size(), 2u);
    dialogs.answerYes = true;
    page->deleteButton->click();
    ASSERT_EQ(fxRows().size(), 1u);
    EXPECT_EQ(fxRows()[0].title, QStringLiteral("intro"));
}

TEST_F(PadsPage, TitlesAreSavedAndRowsAddedAndSwitchedOff)
{
    page->init();
    page->sDBEditFio->setText(QStringLiteral("Заставка"));
    page->saveButton->click();
    EXPECT_EQ(fxRows()[0].title, QStringLiteral("Заставка"));
    // The new row goes to the end and becomes the current one, so the next text lands in it and
    // not in the first row.
    page->addButton->click();
    ASSERT_EQ(fxRows().size(), 3u);
    EXPECT_EQ(page->fxSource().RecNo(), 3);
    page->sDBEditFio->setText(QStringLiteral("Новый"));
    page->fxSource().MoveTo(1);  // leaving the row keeps the edit
    page->Inout();
    EXPECT_EQ(fxRows()[2].title, QStringLiteral("Новый"));
    EXPECT_EQ(fxRows()[2].active, 1);
    // The current row is the first again after MoveTo(1), so its box is the one switched off.
    page->sDBCheckBoxActive->Click();
    EXPECT_EQ(fxRows()[0].active, 0);
}

// The added row has no file yet: the log line ends right after the verb, and player 0 must stay
// silent. On a row with a file the same button starts the preview and then stops it.
TEST_F(PadsPage, PreListenOfAnEmptyFileNameLogsAndPlaysNothingAndASecondPressStops)
{
    page->init();
    page->addButton->click();
    page->zdDBBitBtn2->Click();
    EXPECT_TRUE(logHasLine(QStringLiteral("zdDBBitBtn2Click играть ")));
    EXPECT_FALSE(App->bassIsPlay(0));

    page->fxSource().MoveTo(1);
    page->zdDBBitBtn2->Click();
    EXPECT_TRUE(App->bassIsPlay(0));
    EXPECT_EQ(App->bassPlayers[0].filename, fxFolder() + QStringLiteral("/intro.mp3"));
    page->zdDBBitBtn2->Click();
    EXPECT_FALSE(App->bassIsPlay(0));
    EXPECT_TRUE(logText().contains(QStringLiteral("zdDBBitBtn2Click stop")));
}

TEST_F(PadsPage, FileAndPictureDialogsChangeTheRowOnlyWithAGoodChoice)
{
    page->init();
    const QByteArray picture = fxRows()[0].avatara;
    // The name ends in .png but the content is text, so the refusal has to come from reading the
    // picture, not from its name.
    dialogs.fileToOpen = folder.file(QStringLiteral("broken.png"));
    QFile broken(dialogs.fileToOpen);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    page->DBImage1->Click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Ошибка. ")));
    EXPECT_TRUE(dialogs.messages[0].endsWith(QStringLiteral("Разрешены png, jpg, bmp (max 1500px)")));
    EXPECT_EQ(fxRows()[0].avatara, picture);

    QImage good(300, 150, QImage::Format_RGB32);
    good.fill(Qt::red);
    dialogs.fileToOpen = folder.file(QStringLiteral("good.png"));
    ASSERT_TRUE(good.save(dialogs.fileToOpen));
    page->DBImage1->Click();
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(fxRows()[0].avatara));
    // The 300 pixel wide picture is stored scaled down to a width of 100.
    EXPECT_EQ(stored.width(), 100);

    dialogs.fileToOpen = QString();  // cancelled
    page->sDBEditUsername->Click();
    EXPECT_EQ(fxRows()[0].filename, fxFolder() + QStringLiteral("/intro.mp3"));
    dialogs.fileToOpen = fxFolder() + QStringLiteral("/jingle.mp3.mp3");
    page->sDBEditUsername->Click();
    // The earlier cancelled dialog left the old path in place; a chosen file replaces it in the
    // table at once.
    EXPECT_EQ(fxRows()[0].filename, dialogs.fileToOpen);
}

TEST_F(PadsPage, ThePedalHelpOpensTheShopSearchOnlyWhenAsked)
{
    page->init();
    QList<QUrl> opened;
    // Records the address instead of opening it, and returns false to play a machine without a
    // browser, which is what produces the log line checked at the end.
    TFrameOptionsKeys::openUrlHook = [&](const QUrl& u) {
        opened << u;
        return false;
    };
    // The hook stands in for the help window: false means the user closed it without asking for
    // the shop, so no address may be opened.
    TFrameOptionsKeys::pedalHelpHook = [](QWidget*) { return false; };
    page->sHTMLLabel1->click();
    EXPECT_TRUE(opened.isEmpty());
    TFrameOptionsKeys::pedalHelpHook = [](QWidget*) { return true; };
    page->sHTMLLabel1->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toString().contains(QStringLiteral("FS1_P")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Нет браузера, чтобы открыть")));
}

}  // namespace
