// The speech voices page over the core with espeak-ng's real voice list: entries, the stored
// choice, the sample heard on the preview player, the links and the questionnaire.
#include "PageHarness.h"
#include "web/QuestionnareUnit.h"
#include "settings/logic/TtsPageLogic.h"
#include "settings/UnitFrameOptionsTTS.h"

#include <QDir>
#include <QAccessible>

namespace {

// Checks the sample text and the language captions as plain functions, then drives the voices page
// through its widgets and handlers. A test seeds the ini, calls open(), acts on the page and
// compares the records, the ini and the core's state. The ini comes first because the page reads
// the stored voice as it opens. By default open() swaps the page's ways out (speaking, opening
// folders, the reply for later) for lambdas that record into the fixture; the voice reload is
// recorded too but still reaches the core.
TEST(TtsSample, TheSampleGetsTheEnglishPrefixAndSilenceBecomesOneSecond)
{
    const struct {
        const char* typed;
        const char* spoken;
    } cases[] = {
        {"Система умного <silence> автономного радиовещания",
         "Broadcasting voice test. Система умного <silence msec=\"1000\"/> автономного радиовещания"},
        {"Без пауз", "Broadcasting voice test. Без пауз"},
        {"<silence><silence>", "Broadcasting voice test. <silence msec=\"1000\"/><silence msec=\"1000\"/>"},
        {"<silence msec=\"500\"> <rate speed=\"2\">тише</rate>",
         "Broadcasting voice test. <silence msec=\"500\"> <rate speed=\"2\">тише</rate>"},
        {"", "Broadcasting voice test. "},
    };
    // A bare silence tag becomes msec 1000, while one that already carries msec stays as typed,
    // like the rate tag. Empty text still yields the prefix with its trailing space.
    for (const auto& c : cases)
        EXPECT_EQ(zset::ttsSampleText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.spoken)) << c.typed;
}

TEST(TtsSample, LanguagesAreNamedAsTheListShowsThem)
{
    // Regional codes count with their base, so ru-lv is Russian, but rue only shares its first
    // letters and comes back as the raw code, like de.
    const struct {
        const char* lang;
        const char* caption;
    } cases[] = {{"ru", "Русский"}, {"ru-lv", "Русский"}, {"en", "Английский"}, {"en-us", "Английский"},
                 {"de", "de"},      {"rue", "rue"}};
    for (const auto& c : cases)
        EXPECT_EQ(zset::voiceLanguageCaption(QString::fromUtf8(c.lang)), QString::fromUtf8(c.caption)) << c.lang;
    EXPECT_EQ(zset::voiceEntry({QStringLiteral("Russian"), QStringLiteral("ru"), QStringLiteral("ru")}),
              QStringLiteral("Russian Русский"));
}

class TtsPageTest : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // the voices are loaded by the core's start
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    }
    void TearDown() override
    {
        // The page goes before the core it works on. The questionnaire may not have been opened,
        // and deleting a null pointer does nothing.
        page.reset();
        if (WebDataModule)
            delete WebDataModule->QuestionnareForm.data();
        PageFixture::TearDown();
    }
    // The lambdas are set between construction and init(), so whatever init() calls already meets
    // them. The reference stays valid until the next open() or TearDown.
    TFrameOptionsTTS& open(bool fakeEdges = true)
    {
        page = std::make_unique<TFrameOptionsTTS>();
        if (fakeEdges) {
            page->speakSample = [this](int voice, const QString& text) {
                spoken << QString::number(voice) + "|" + text;
                return true;
            };
            // Notes the ini value before the core's reload can replace it; -100 would mean that
            // the key is missing.
            page->setupTTSvoices = [this] {
                storedAtReload << App->Ini->readInteger("tts", "currentVoice", -100);
                App->setupTTSvoices();
            };
            page->openUrl = [this](const QUrl& url) {
                opened << url.toLocalFile();
                return true;
            };
            page->soon = [this] { ++soons; };
        }
        page->init();
        return *page;
    }
    // Matches the exact code ru, so a regional variant is passed over. Without a match it gives
    // -1, and tests that index with the result check that first.
    int russianIndex() const
    {
        for (int i = 0; i < App->Voices.size(); ++i)
            if (App->Voices[i].language == "ru")
                return i;
        return -1;
    }

    std::unique_ptr<TFrameOptionsTTS> page;
    QStringList spoken, opened;
    // One entry per reload, so comparing with a one-element list also proves that the core was
    // reloaded once.
    QList<int> storedAtReload;
    int soons = 0;
};

TEST_F(TtsPageTest, TheListOffersEspeakVoicesWithTheRussianOneMarked)
{
    const int ru = russianIndex();
    ASSERT_GE(ru, 0) << "espeak-ng-data holds a Russian voice";
    App->Ini->writeInteger("tts", "currentVoice", ru);
    auto& p = open();
    // Rows and App->Voices share one numbering, which lets the stored index serve as the row.
    ASSERT_EQ(p.voiceList->count(), App->Voices.size());
    EXPECT_EQ(p.voiceList->currentRow(), ru);
    EXPECT_TRUE(p.voiceList->item(ru)->text().endsWith(" Русский"));
    EXPECT_EQ(p.voiceList->item(ru)->text(), App->Voices[ru].name + " Русский");
    EXPECT_TRUE(p.listenButton->isEnabled());
}

TEST_F(TtsPageTest, UsingAVoiceStoresItsIndexAndTheCoreTakesIt)
{
    const int ru = russianIndex();
    ASSERT_GE(ru, 0);
    App->Ini->writeInteger("tts", "currentVoice", 0);
    auto& p = open();
    p.voiceList->setCurrentRow(ru);
    p.useVoiceButton->click();
    EXPECT_EQ(freshIni()->readInteger("tts", "currentVoice", -100), ru);
    EXPECT_EQ(storedAtReload, QList<int>{ru});
    EXPECT_EQ(App->currentVoice, ru);
    EXPECT_TRUE(App->ttsIsRus);
    EXPECT_EQ(p.useVoiceButton->text(), "Записано");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(p.useVoiceButton)->text(QAccessible::Name), "Записано");
    EXPECT_EQ(dialogs.hints, QStringList{"Записано"});
    // Choosing another row takes the confirmation back, so it does not stand beside a voice that
    // was not stored.
    p.voiceList->setCurrentRow(0);
    EXPECT_EQ(p.useVoiceButton->text(), "Использовать этот голос по умолчанию");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(p.useVoiceButton)->text(QAccessible::Name),
              "Использовать этот голос по умолчанию");
}

TEST_F(TtsPageTest, AStoredIndexBeyondTheListSelectsNothingAndStoringWritesMinusOne)
{
    App->Ini->writeInteger("tts", "currentVoice", 100000);
    auto& p = open();
    EXPECT_EQ(p.voiceList->currentRow(), -1);
    EXPECT_FALSE(p.listenButton->isEnabled());
    // The handler is called directly because click() does nothing on a disabled button; this
    // reaches the handler's own check for a missing row.
    p.listenButtonClick();
    EXPECT_TRUE(spoken.isEmpty());
    p.useVoiceButton->click();
    EXPECT_EQ(storedAtReload, QList<int>{-1});
    // the core's reload then takes the Russian voice for "none chosen"
    EXPECT_EQ(freshIni()->readInteger("tts", "currentVoice", -100), russianIndex());
}

TEST_F(TtsPageTest, TheSampleIsSpokenInTheChosenVoiceWithItsPrefix)
{
    App->Ini->writeInteger("tts", "currentVoice", 1);
    auto& p = open();
    p.sampleEdit->setText("Раз <silence> два");
    p.listenButton->click();
    EXPECT_EQ(spoken, QStringList{"1|Broadcasting voice test. Раз <silence msec=\"1000\"/> два"});
}

TEST_F(TtsPageTest, WithoutVoicesTheSampleCannotBeAskedFor)
{
    // Built by hand because open() runs init() at once and leaves no chance to put in an empty
    // voiceSource first.
    page = std::make_unique<TFrameOptionsTTS>();
    page->voiceSource = [] { return QList<zspeech::Voice>(); };
    page->init();
    EXPECT_EQ(page->voiceList->count(), 0);
    EXPECT_FALSE(page->listenButton->isEnabled());
}

TEST_F(TtsPageTest, TheRealSampleIsMadeOffTheMainThreadAndPlaysOnThePreviewSpeechPlayer)
{
    const int ru = russianIndex();
    ASSERT_GE(ru, 0);
    App->Ini->writeInteger("tts", "currentVoice", ru);
    auto& p = open(false);
    p.sampleEdit->setText("Проверка <silence> связи");
    p.listenButton->click();
    ASSERT_TRUE(waitFor([] { return App->bassPlayers[3].filename.endsWith("voicetest.wav"); }));
    EXPECT_EQ(App->bassPlayers[3].ID, -1);
    // the second of silence is in the file: more than the words alone take
    EXPECT_GT(zspeech::wavSeconds(App->bassPlayers[3].filename), 2.0);
}

TEST_F(TtsPageTest, TheInstallLinkOpensTheProgramsVoiceNoteFolderAndTheOthersSayLater)
{
    auto& p = open();
    // no TTS folder in the station: the one that comes with the program
    p.sHTMLLabel1LinkClick("install");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(QFile::exists(opened[0] + "/README.txt")) << opened[0].toStdString();
    EXPECT_TRUE(logText().contains("sHTMLLabel1LinkClick opens " + opened[0]));
    // the station's own folder wins
    QDir().mkpath(App->ZorvanePath + "TTS");
    p.moreVoicesBoxChange(1);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(QDir(opened[1]).canonicalPath(), QDir(App->ZorvanePath + "TTS").canonicalPath());
    EXPECT_EQ(p.moreVoicesBox->currentIndex(), 0);

    p.sHTMLLabel1LinkClick("buy");
    p.sHTMLLabel1LinkClick("alyssa");
    for (int i = 2; i <= 5; ++i)
        p.moreVoicesBoxChange(i);
    // Two links and entries 2 to 5 make six; entry 0 is the resting one and adds nothing.
    EXPECT_EQ(soons, 6);
    p.moreVoicesBoxChange(0);
    EXPECT_EQ(soons, 6);
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(TtsPageTest, TheJinglesButtonOpensTheQuestionnaireToMakeTheSpokenJinglesAgain)
{
    auto& p = open();
    p.jinglesButton->click();
    ASSERT_TRUE(WebDataModule->QuestionnareForm);
    auto* form = WebDataModule->QuestionnareForm.data();
    EXPECT_TRUE(form->forceRecreate);
    EXPECT_TRUE(form->showPanel1);
    EXPECT_FALSE(form->showPanel2);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    p.jinglesButton->click();  // a second press replaces it
    // The second press may have destroyed the first form, so the local pointer is left alone and
    // the module's own is read again.
    EXPECT_NE(WebDataModule->QuestionnareForm.data(), nullptr);
}

TEST_F(TtsPageTest, OpeningWritesNothingAndEveryControlIsNamed)
{
    QFile f(App->Ini->fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Raw bytes are compared, so a default written back or a reordered key would show as well.
    const QByteArray before = f.readAll();
    f.close();
    auto& p = open();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    for (QWidget* w : std::initializer_list<QWidget*>{p.voiceList, p.sampleEdit, p.listenButton, p.useVoiceButton,
                                                      p.jinglesButton, p.moreVoicesBox, p.sHTMLLabel1}) {
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        // TabFocus is bit 1: StrongFocus contains it, while ClickFocus is 2 and gives 0, a control
        // the Tab key would skip.
        EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0) << w->objectName().toStdString();
    }
    EXPECT_EQ(p.sampleEdit->accessibleName(), "Voice test");
}

}  // namespace
