/*
 * Works the interface settings page through its widgets and checks three things: the ini keys it
 * writes, the calls it makes to the main window and the dialogs it raises. The main window is
 * replaced by a recording host that the fixture hands to each page. Most switches follow one
 * pattern and are covered by a table, while the title, the silence seconds, the jingle pair, the
 * debug switch and the logo have rules and tests of their own. Opening the page already writes
 * some keys and calls the host, so tests clear the record where only later calls count.
 */
#include "PageHarness.h"
#include "settings/UnitFrameOptionsUI.h"

#include <QFile>
#include <QImage>
#include <QValidator>

namespace {

// The main window's side, recorded; at a notice it notes whether notices were on right then.
class RecordingHost : public zset::IOptionsUiHost {
public:
    void updateTitlelogo() override { calls << "updateTitlelogo"; }
    void updatePrefsUI() override { calls << "updatePrefsUI"; }
    void updatePrefs() override { calls << "updatePrefs"; }
    void setWatchdogTreshold(double days) override { treshold = days; }
    // Keeps the title, text and error mark in one string, so a test can match the whole notice at
    // once.
    void trayNotification(const QString& title, const QString& text, bool error) override
    {
        calls << "tray " + title + " | " + text + (error ? " | error" : "");
        // Read at the moment of the call, because the page may turn the key on just for the notice
        // and off again afterwards; a look after the click would miss that.
        notificationsOnAtNotice = App->Ini->readBool("ui", "showNotifications", true);
    }
    QStringList calls;
    // No real limit is negative, so -1 means that the page has not handed one over yet.
    double treshold = -1;
    bool notificationsOnAtNotice = false;
};

class OptionsUiTest : public PageFixture {
protected:
    // The caller owns the page. It is a local of the test body and so dies before the host, to
    // which it holds a pointer.
    std::unique_ptr<TFrameOptionsUI> openPage()
    {
        auto page = std::make_unique<TFrameOptionsUI>(nullptr, &host);
        page->init();
        return page;
    }
    RecordingHost host;
};

// One row describes one check box. The pointer to member names the box without needing a page, so
// the same table serves both the first page and the reopened one.
struct SwitchCase {
    QCheckBox* TFrameOptionsUI::*box;
    const char* section;
    const char* key;
    bool def;
    const char* follow;  // what the main window is asked to do after the write
};

// Three of the switches make the main window follow at once; an empty last field means that the
// host must hear nothing.
const SwitchCase kSwitches[] = {
    {&TFrameOptionsUI::fullscreenCheck, "ui", "fullscreen", false, ""},
    {&TFrameOptionsUI::darkCheck, "ui", "dark", false, "updatePrefsUI"},
    {&TFrameOptionsUI::segmentedLevelCheck, "ui", "segmentedLevel", false, "updatePrefsUI"},
    {&TFrameOptionsUI::sortNewFilesCheck, "ui", "sortNewFiles", true, ""},
    {&TFrameOptionsUI::markBadSamplerateCheck, "air", "markBadSamplerate", false, ""},
    {&TFrameOptionsUI::autoAutopilotCheck, "ui", "autoAutopilot", true, ""},
    {&TFrameOptionsUI::watchdogTrumpetCheck, "air", "watchdogTrumpet", true, ""},
    {&TFrameOptionsUI::noDuplicatesCheck, "air", "noDuplicates", true, "updatePrefs"},
    {&TFrameOptionsUI::alwaysJingleCheck, "air", "alwaysJingle", true, ""},
    {&TFrameOptionsUI::alwaysJingleSilenceCheck, "air", "alwaysJingleSilence", true, ""},
    {&TFrameOptionsUI::alwaysAdblockCheck, "air", "alwaysAdblock", true, ""},
    {&TFrameOptionsUI::alwaysCloseAdblockCheck, "air", "alwaysCloseAdblock", true, ""},
    {&TFrameOptionsUI::hideLateTracksCheck, "air", "hideLateTracks", false, ""},
    {&TFrameOptionsUI::showCoverCheck, "air", "showCover", true, ""},
    {&TFrameOptionsUI::showNotificationsCheck, "ui", "showNotifications", true, ""},
};

TEST_F(OptionsUiTest, EverySwitchShowsItsDefaultWritesItsKeyAtOnceAndShowsItAgainWhenReopened)
{
    auto page = openPage();
    for (const auto& c : kSwitches) {
        SCOPED_TRACE(c.key);
        // Applies the row's member pointer to this page, which gives its own check box.
        QCheckBox* box = (*page).*c.box;
        EXPECT_EQ(box->isChecked(), c.def);
        EXPECT_FALSE(App->Ini->valueExists(c.section, c.key));  // opening wrote nothing
    }
    // Opening writes only the title and the seconds.
    auto after = freshIni();
    // These two are exceptions to the rule above: the title is stored trimmed or filled in, and
    // the seconds are stored as they take effect.
    EXPECT_TRUE(after->valueExists("main", "stationFullTitle"));
    EXPECT_TRUE(after->valueExists("air", "watchdogTresholdSec"));

    for (const auto& c : kSwitches) {
        SCOPED_TRACE(c.key);
        // Drops the calls made by opening the page and by the switch before, so each row sees only
        // its own.
        host.calls.clear();
        QCheckBox* box = (*page).*c.box;
        box->click();
        // The row's default is passed in, so a key that was not stored would read as the default
        // and fail: for dark the default is false and the expected value true.
        EXPECT_EQ(freshIni()->readBool(c.section, c.key, c.def), !c.def);
        EXPECT_TRUE(freshIni()->valueExists(c.section, c.key));
        if (*c.follow)
            EXPECT_EQ(host.calls, QStringList{QString::fromLatin1(c.follow)});
        else
            EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(", ").toStdString();
    }
    page->Inout();
    page.reset();
    // The second page has nothing but the ini to go by, so the flipped boxes show that the values
    // are also read back.
    auto again = openPage();
    for (const auto& c : kSwitches)
        EXPECT_EQ(((*again).*c.box)->isChecked(), !c.def) << c.key;
}

TEST_F(OptionsUiTest, OpeningOnATitleWithBlanksStoresItTrimmedAtOnce)
{
    App->Ini->writeString("main", "stationFullTitle", "  Радио Зорька  ");
    auto page = openPage();
    EXPECT_EQ(freshIni()->readString("main", "stationFullTitle"), QStringLiteral("Радио Зорька"));
    // The shown title changes along with the stored one, so the main window has to be told even
    // though the user typed nothing.
    EXPECT_TRUE(host.calls.contains("updateTitlelogo"));
    // Typed text follows the same rule: the blanks are cut before the write.
    page->stationFullTitleEdit->setText(QStringLiteral(" Новое имя "));
    EXPECT_EQ(freshIni()->readString("main", "stationFullTitle"), QStringLiteral("Новое имя"));
}

TEST_F(OptionsUiTest, OpeningWithoutATitleStoresTheDemoTitle)
{
    auto page = openPage();
    EXPECT_EQ(page->stationFullTitleEdit->text(), QStringLiteral("ДемоРадио 107.0FM"));
    EXPECT_EQ(freshIni()->readString("main", "stationFullTitle"), QStringLiteral("ДемоРадио 107.0FM"));
}

TEST_F(OptionsUiTest, SilenceSecondsFollowTheRuleAndReachTheAlarm)
{
    // Numbers below 5 are raised to 5, text that is no number gives 30, and the rest is kept. So
    // "4" and "0" both store 5, while an empty field stores 30.
    const struct {
        const char* text;
        int stored;
    } cases[] = {{"3", 5}, {"abc", 30}, {"", 30}, {"12", 12}, {"5", 5}, {"4", 5}, {"0", 5}, {"600", 600}};
    auto page = openPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zset::OptionsUiLogic::silenceSeconds(c.text), c.stored);
        page->watchdogTresholdSecEdit->setText(QStringLiteral("77"));  // a change even when the text repeats
        // setText() goes past the field's validator, which is how "abc" gets in here although it
        // could not be typed.
        page->watchdogTresholdSecEdit->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(freshIni()->readInteger("air", "watchdogTresholdSec", -1), c.stored);
        // The alarm takes its limit in days, and a day has 86400 seconds. For "12" the host must
        // get 12 / 86400, about 0.000139.
        EXPECT_DOUBLE_EQ(host.treshold, c.stored / 86400.0);
    }
}

TEST_F(OptionsUiTest, OpeningStoresTheSecondsInEffectAndHandsThemToTheAlarm)
{
    auto page = openPage();
    // Opening gives 7 here, not the 30 that stands in for an unreadable text. The two fallbacks
    // are separate.
    EXPECT_EQ(page->watchdogTresholdSecEdit->text(), QStringLiteral("7"));
    EXPECT_EQ(freshIni()->readInteger("air", "watchdogTresholdSec", -1), 7);
    EXPECT_DOUBLE_EQ(host.treshold, 7 / 86400.0);
}

TEST_F(OptionsUiTest, TheSecondsFieldShowsTheValueInEffectWhenEditingEndsWithAHint)
{
    auto page = openPage();
    // While the user types, the field is left alone and only the stored value follows the rule.
    // Leaving the field puts the stored value into it, with a hint if that differs from what was
    // typed: "3" becomes "5" with one, "12" stays without.
    const struct {
        const char* typed;
        const char* shown;
        bool hinted;
    } cases[] = {{"", "30", true}, {"3", "5", true}, {"12", "12", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.hints.clear();
        page->watchdogTresholdSecEdit->setText(QString::fromLatin1(c.typed));
        // Called directly, so the test does not depend on real keyboard focus.
        page->watchdogTresholdSecEditExit();
        EXPECT_EQ(page->watchdogTresholdSecEdit->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(!dialogs.hints.isEmpty(), c.hinted);
        EXPECT_EQ(freshIni()->readInteger("air", "watchdogTresholdSec", -1), QString::fromLatin1(c.shown).toInt());
    }
    // Only digits can be typed.
    int pos = 0;
    // validate() takes its text by non-const reference, so it needs a variable. Invalid means the
    // key press is refused; Intermediate would let the letter in.
    QString letters = QStringLiteral("1a");
    EXPECT_EQ(page->watchdogTresholdSecEdit->validator()->validate(letters, pos), QValidator::Invalid);
}

TEST_F(OptionsUiTest, EitherJingleSwitchWritesBothJingleKeys)
{
    auto page = openPage();
    page->alwaysJingleSilenceCheck->click();
    auto f = freshIni();
    EXPECT_TRUE(f->valueExists("air", "alwaysJingle"));
    // The other box was not touched, so its key gets the state it shows, which is on.
    EXPECT_TRUE(f->readBool("air", "alwaysJingle", false));
    EXPECT_FALSE(f->readBool("air", "alwaysJingleSilence", true));
    // With the key gone, the next click has to bring it back from the box, which is off. A page
    // that wrote only its own key would leave it absent, and it would then read as on by default.
    App->Ini->deleteKey("air", "alwaysJingleSilence");
    page->alwaysJingleCheck->click();
    f = freshIni();
    EXPECT_FALSE(f->readBool("air", "alwaysJingle", true));
    EXPECT_TRUE(f->valueExists("air", "alwaysJingleSilence"));
    EXPECT_FALSE(f->readBool("air", "alwaysJingleSilence", true));
}

TEST_F(OptionsUiTest, TheDebugSwitchIsEnabledOnlyInDebugModeAndWritesEvenBeforeThePageIsStarted)
{
    for (bool debug : {false, true}) {
        App->debug_mode = debug;
        auto page = openPage();
        EXPECT_EQ(page->noSanitizeCheck->isEnabled(), debug);
    }
    App->debug_mode = true;
    // Most controls are expected to write only after init(). This one has no such condition, so a
    // click on a page that was just built must reach the file.
    TFrameOptionsUI page(nullptr, &host);  // not started: inited is false
    page.noSanitizeCheck->click();
    EXPECT_TRUE(freshIni()->readBool("debug", "noSanitize", false));
    // The flag belongs to App and outlives the page, and this fixture does not reset it.
    App->debug_mode = false;
}

TEST_F(OptionsUiTest, ALeftOverDebugSwitchShowsAndCanBeSwitchedOffOutsideDebugMode)
{
    App->Ini->writeBool("debug", "noSanitize", true);
    auto page = openPage();
    EXPECT_TRUE(page->noSanitizeCheck->isChecked());
    // Debug mode is off here. If the box were disabled as usual, a switch left on could not be
    // turned off from the page.
    EXPECT_TRUE(page->noSanitizeCheck->isEnabled());
    page->noSanitizeCheck->click();
    EXPECT_FALSE(freshIni()->readBool("debug", "noSanitize", true));
}

TEST_F(OptionsUiTest, TheExampleShowsWhileNoticesAreOffAndTheKeyStaysOff)
{
    App->Ini->writeBool("ui", "showNotifications", false);
    auto page = openPage();
    page->showExampleButton->click();
    EXPECT_TRUE(host.calls.contains(
        "tray Пример уведомления | Зорвейн - Система умного автономного радиовещания | error"));
    // The notice goes out with the key on, and the next check finds it off: the page switches
    // notices on for the example and restores the user's choice.
    EXPECT_TRUE(host.notificationsOnAtNotice);
    EXPECT_FALSE(freshIni()->readBool("ui", "showNotifications", true));
}

TEST_F(OptionsUiTest, TheQuestionMarkShowsTheAutopilotBalloonForSevenSeconds)
{
    auto page = openPage();
    page->autopilotHelpButton->click();
    ASSERT_EQ(dialogs.hints.size(), 1);
    EXPECT_TRUE(dialogs.hints[0].startsWith("Это более защищённый эфир | В этом режиме программу нельзя закрыть,"));
    EXPECT_EQ(dialogs.hintMs[0], 7000);
}

TEST_F(OptionsUiTest, ARefusedPictureSaysWhyAndKeepsTheOldLogo)
{
    QImage old(60, 40, QImage::Format_RGB888);
    old.fill(Qt::red);
    ASSERT_TRUE(old.save(folder.file("logo.bmp"), "BMP"));
    // The name promises a png but the content is plain text, so the refusal has to come from
    // reading the picture and not from its extension.
    QFile broken(folder.file("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    const QByteArray before = TempProgramFolder::readText(folder.file("logo.bmp")).toLatin1();

    auto page = openPage();
    // The recorded dialog returns this path at once, so the click runs the whole choice without a
    // window.
    dialogs.fileToOpen = folder.file("broken.png");
    page->logoImage->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("Не читается. "));
    EXPECT_TRUE(dialogs.messages[0].endsWith(
        "\n\nРазрешены png, jpg, bmp (max 1500px). Если перестал читать всё вообще, - перезапустите"));
    EXPECT_FALSE(dialogs.fileDialogs[0].contains("emf"));
    EXPECT_TRUE(dialogs.fileDialogs[0].startsWith("Выберите логотип вашей радиостанции | "));
    // The old logo was filled with red, so a red pixel shows that the refused picture did not
    // replace it.
    EXPECT_EQ(QImage(folder.file("logo.bmp")).pixelColor(5, 5), QColor(Qt::red));
}

TEST_F(OptionsUiTest, AChosenPictureBecomesTheLogoFileAndTheShownLogo)
{
    QImage pic(300, 150, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    ASSERT_TRUE(pic.save(folder.file("station.png")));
    auto page = openPage();
    dialogs.fileToOpen = folder.file("station.png");
    page->logoImage->click();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join("; ").toStdString();
    const QImage saved(folder.file("logo.bmp"));
    ASSERT_FALSE(saved.isNull());
    // The 300 pixel wide picture is scaled down to 100 before it is saved. A bmp saved this way
    // keeps colours exactly, so the pixel can be compared for equality.
    EXPECT_EQ(saved.width(), 100);
    EXPECT_EQ(saved.pixelColor(10, 10), QColor(Qt::blue));
    // Stops the test here on an empty list, because first() must not be called on one.
    ASSERT_FALSE(App->logoImageList().isEmpty());
    EXPECT_EQ(App->logoImageList().first().height(), 40);
    EXPECT_FALSE(page->logoImage->icon().isNull());
    // Hidden files are listed too and the pattern allows text around the name, so a temporary file
    // left over from the save would make the count 2.
    EXPECT_TRUE(QDir(folder.path()).entryList({"*logo.bmp*"}, QDir::Files | QDir::Hidden).size() == 1);
}

TEST_F(OptionsUiTest, EveryControlIsNamedAndReachableWithTab)
{
    auto page = openPage();
    page->resize(900, 700);
    page->show();
    QStringList unnamed;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // Check boxes and radio buttons are also QAbstractButtons, so these two types cover the
        // controls that are clicked or typed into; labels and containers are passed over.
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w))
            continue;
        // Names are collected and checked once after the loop, so a failure lists all the unnamed
        // controls together.
        if (w->accessibleName().trimmed().isEmpty())
            unnamed << w->objectName();
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    EXPECT_EQ(page->stationFullTitleEdit->accessibleName(), QStringLiteral("Полное название радиостанции"));
    EXPECT_EQ(page->darkCheck->accessibleName(), QStringLiteral("Тёмная тема"));
}

}  // namespace
