/*
 * Drives the real questionnaire window and checks what it stores, speaks and shows. The fixture
 * replaces speech, player, messages and timers with recorders, and open() builds the window on
 * them. Delayed work waits in a queue until a test runs it, so waiting for a phrase can be walked
 * through step by step without real time. Results are read from the window's controls, the
 * recorded calls, the program's settings and the speech column of the demo tracks.
 */
#include "FirstRunFixture.h"

#include "controls/ControlHooks.h"
#include "web/QuestionnareUnit.h"
#include "air/AirPorts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <deque>

namespace {

// Delayed steps run one by one when the test says so.
class StepQueue : public IStepScheduler {
public:
    // Steps run in the order they were added; the delay is recorded but does not sort them.
    // Tickets count up from 1 and are not reused, so an old ticket cannot cancel a newer step.
    int after(int ms, std::function<void()> step) override
    {
        delays.push_back(ms);
        steps_.emplace_back(++next_, std::move(step));
        return next_;
    }
    void cancel(int ticket) override
    {
        // A ticket whose step has already run or been cancelled matches nothing, and the call then
        // has no effect.
        std::erase_if(steps_, [ticket](const auto& s) { return s.first == ticket; });
    }
    bool runOne()
    {
        if (steps_.empty())
            return false;
        // The step is moved out and removed before it is called, because it may itself add or
        // cancel steps and so change the queue under a reference to its front.
        auto step = std::move(steps_.front().second);
        steps_.pop_front();
        step();
        return true;
    }
    // Also runs steps added along the way. The limit keeps a step that reschedules itself from
    // looping forever; the return value is the number run.
    int runAll(int limit = 10000)
    {
        int n = 0;
        while (n < limit && runOne())
            ++n;
        return n;
    }
    // Keeps the delays of steps that have since run or been cancelled too, so last() is the latest
    // one requested.
    QList<int> delays;

private:
    std::deque<std::pair<int, std::function<void()>>> steps_;
    int next_ = 0;
};

// Filled by position in the speak port below. The three flags share a type, so changing their
// order here would compile and silently swap them.
struct SpeakCall {
    bool preview;
    QString text;
    bool deleteIt;
    bool dontSound;
};

class QuestionnareTest : public FirstRunTest {
protected:
    void SetUp() override
    {
        FirstRunTest::SetUp();
        // Records the call, then asks whatever answer holds at that moment, so a test can change
        // the replies while the window is open. The unnamed number is not recorded.
        ports.speak = [this](bool preview, int, const QString& text, bool deleteIt, bool dontSound) {
            spoken.push_back({preview, text, deleteIt, dontSound});
            return answer(text, deleteIt);
        };
        // Player 3 is the one the playing flag speaks for; another player is reported as silent.
        ports.isPlaying = [this](int player) { return player == 3 && playing; };
        ports.stop = [this](int player, int fade) { stops << QStringLiteral("%1/%2").arg(player).arg(fade); };
        ports.message = [this](const QString& t) { messages << t; };
        // The window's delayed steps land in the queue. A test that wants real timers sets this to
        // nullptr before open().
        ports.scheduler = &steps;
    }
    void TearDown() override
    {
        // The window is destroyed before the base fixture's TearDown, since it works with App and
        // with ports that point into this fixture.
        form.reset();
        FirstRunTest::TearDown();
    }
    TQuestionnareForm& open(bool panel1, bool panel2, bool force = false)
    {
        form = std::make_unique<TQuestionnareForm>(nullptr, ports);
        // The flags are set between construction and show(), so the window appears with its panels
        // already chosen.
        form->showPanel1 = panel1;
        form->showPanel2 = panel2;
        form->forceRecreate = force;
        form->show();
        return *form;
    }
    void store(const char* key, const QString& value) { App->Ini->writeString("main", key, value); }
    QString stored(const char* key) { return App->Ini->readString("main", key); }
    int deletes() const
    {
        return int(std::count_if(spoken.begin(), spoken.end(), [](const SpeakCall& c) { return c.deleteIt; }));
    }

    TQuestionnarePorts ports;
    StepQueue steps;
    // By default a delete call returns 0 and a phrase returns 1, the code for one that is ready
    // and plays.
    std::function<int(const QString&, bool)> answer = [](const QString&, bool deleteIt) { return deleteIt ? 0 : 1; };
    std::vector<SpeakCall> spoken;
    QStringList stops, messages;
    bool playing = false;
    std::unique_ptr<TQuestionnareForm> form;
};

TEST_F(QuestionnareTest, FirstStartAsksForTheTitleOnlyAndWillNotCloseWithoutIt)
{
    auto& f = open(false, true);
    EXPECT_FALSE(f.CategoryPanel2->isHidden());
    EXPECT_TRUE(f.CategoryPanel1->isHidden());
    EXPECT_TRUE(f.sCheckBoxDemojingles->isHidden());
    EXPECT_EQ(f.focusWidget(), f.sEditFullTitle);
    EXPECT_TRUE(f.Записать->isDefault());

    f.sEditFullTitle->setText(QStringLiteral("Радио Волна"));  // typed, not saved
    // The refusal shows that closing goes by the stored title, not by the text in the field.
    f.reject();                                                 // Esc
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.lastBalloon, QStringLiteral("Заполните название станции"));

    // The spaces around the title are trimmed before it is stored.
    f.sEditFullTitle->setText(QStringLiteral("  Радио Волна "));
    f.Записать->click();
    EXPECT_EQ(stored("stationFullTitle"), QStringLiteral("Радио Волна"));
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(spoken.empty());
}

// The program may hold Esc as a global key; its Esc message then goes through the same rules.
TEST_F(QuestionnareTest, TheProgramsEscMessageGoesThroughTheClosingRules)
{
    auto& f = open(false, true);
    emit App->escMessage();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.lastBalloon, QStringLiteral("Заполните название станции"));

    // The title goes straight into the settings and the field stays untouched, yet the second Esc
    // closes the window: the rule reads the stored value at that moment.
    store("stationFullTitle", QStringLiteral("Радио Волна"));
    emit App->escMessage();
    EXPECT_FALSE(f.isVisible());
}

TEST_F(QuestionnareTest, TheFirstSaveOfBothPanelsStoresTheTitleAndOpensTheJinglePanel)
{
    // The title panel is not asked for, but no title is stored, so it comes up first and expanded
    // while the jingle panel waits collapsed.
    auto& f = open(true, false, true);
    EXPECT_FALSE(f.CategoryPanel2->isHidden());
    EXPECT_FALSE(f.CategoryPanel2->Collapsed());
    EXPECT_TRUE(f.CategoryPanel1->Collapsed());
    EXPECT_FALSE(f.sCheckBoxDemojingles->isHidden());
    f.sEditFullTitle->setText(QStringLiteral("Волна"));
    f.ЗаписатьClick(true);
    EXPECT_EQ(stored("stationFullTitle"), QStringLiteral("Волна"));
    EXPECT_FALSE(f.CategoryPanel1->Collapsed());
    EXPECT_TRUE(f.CategoryPanel2->Collapsed());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(spoken.empty());
    // The first save ends at the title; the spoken name is not written until the jingle panel
    // itself is saved.
    EXPECT_FALSE(App->Ini->valueExists("main", "stationName"));
}

TEST_F(QuestionnareTest, TheDefaultsComeFromTheTitleAndACaptionClickSpeaksWithItsStatus)
{
    store("stationFullTitle", QStringLiteral("Волна"));
    auto& f = open(true, false);
    // Only the title is stored, so the fields show their defaults: "Волна" gives the name "Волна",
    // the city "Город Волна" and the time phrase "На Радио Волна", while the frequency starts at
    // 107.0.
    EXPECT_EQ(f.LabeledEdits[0]->text(), QStringLiteral("Волна"));
    EXPECT_EQ(f.LabeledEdits[1]->text(), QStringLiteral("107.0"));
    EXPECT_EQ(f.LabeledEdits[2]->text(), QStringLiteral("Город Волна"));
    EXPECT_FALSE(f.LabeledEdits[3]->text().isEmpty());
    EXPECT_TRUE(f.LabeledEdits[4]->text().startsWith(QStringLiteral("Радиоканал Волна. Лицензия СМИ")));
    EXPECT_EQ(f.LabeledEdits[5]->text(), QStringLiteral("На Радио Волна"));
    EXPECT_EQ(f.focusWidget(), f.LabeledEdits[0]);

    const QString hint = QStringLiteral("Частота вещания (без FM)");
    // Pairs the speak port's result with the status added to the caption: 1 plays, 2 was ordered,
    // 4 is still in preparation. 0 and 3 both end as an error.
    const struct {
        int result;
        const char* status;
    } table[] = {{1, ": воспроизведение"}, {2, ": начитка заказана, попробуйте позже."},
                 {4, ": начитка ещё готовится, ждите..."}, {0, ": ошибка"}, {3, ": ошибка"}};
    for (const auto& c : table) {
        spoken.clear();
        answer = [&c](const QString&, bool) { return c.result; };
        // Captions are numbered from 1 and the arrays from 0, so click 2 speaks LabeledEdits[1]
        // and reports in SubLabels[1].
        f.LabeledEdit1SubLabelClick(2);
        ASSERT_EQ(spoken.size(), 1u);
        EXPECT_EQ(spoken[0].text, QStringLiteral("107.0 - FM"));
        EXPECT_TRUE(spoken[0].preview);
        EXPECT_FALSE(spoken[0].deleteIt || spoken[0].dontSound);
        // The caption is blanked at once and the status arrives in a delayed step, so a repeated
        // result is still seen as a change. The queue has to run before the text can be checked.
        EXPECT_EQ(f.SubLabels[1]->text(), QString());
        steps.runAll();
        EXPECT_EQ(f.SubLabels[1]->text(), hint + QString::fromUtf8(c.status));
    }
    EXPECT_EQ(steps.delays.last(), 150);

    spoken.clear();
    // The spoken phrase is built around the field's value, so these clicks check the wording put
    // before or after it. Their result is still the table's last one, 3, which does not matter to
    // the text.
    f.LabeledEdit1SubLabelClick(4);
    EXPECT_EQ(spoken[0].text, QStringLiteral("Телефон рекламной службы - ") + f.LabeledEdits[3]->text());
    f.LabeledEdit1SubLabelClick(6);
    EXPECT_EQ(spoken[1].text, QStringLiteral("На Радио Волна - полдень."));

    // While player 3 is sounding, a caption click stops it with a fade of 200 and speaks nothing.
    // This status is set directly, with no queued step to run.
    playing = true;
    spoken.clear();
    f.LabeledEdit1SubLabelClick(1);
    EXPECT_TRUE(spoken.empty());
    EXPECT_EQ(stops, QStringList{QStringLiteral("3/200")});
    EXPECT_EQ(f.SubLabels[0]->text(), QStringLiteral("Название радиостанции (без города и частоты!): остановлено"));
}

TEST_F(QuestionnareTest, ATitleThatIsAlreadyARadioIsNotCalledARadioTwice)
{
    // The default puts "На Радио " before a title such as "Волна", but only "На " before one that
    // already begins with "Радио".
    store("stationFullTitle", QStringLiteral("Радио Ромашка"));
    auto& f = open(true, false);
    EXPECT_EQ(f.LabeledEdits[5]->text(), QStringLiteral("На Радио Ромашка"));
}

TEST_F(QuestionnareTest, AnEmptySpokenNameTakesTheTitleAndKeepsTheWindowOpen)
{
    store("stationFullTitle", QStringLiteral("Волна"));
    auto& f = open(true, false);
    // An emptied name is refilled from the title, but the save stops there so the user can check
    // how it will be spoken. The same text goes to the balloon and to the message port, and no
    // name is stored.
    f.LabeledEdits[0]->clear();
    f.Записать->click();
    EXPECT_EQ(f.LabeledEdits[0]->text(), QStringLiteral("Волна"));
    EXPECT_EQ(f.lastBalloon, QStringLiteral("Уточните произнесение станции"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Уточните произнесение станции")});
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(App->Ini->valueExists("main", "stationName"));
}

TEST_F(QuestionnareTest, AStoredNameAndFrequencyAreSavedWithoutRecreation)
{
    store("stationFullTitle", QStringLiteral("Волна"));
    // With a name and frequency already stored and no forced recreation, saving just writes the
    // fields, trimmed: " 102.0 " becomes "102.0". No phrase is deleted or ordered.
    store("stationName", QStringLiteral("Волна"));
    store("stationFreq", QStringLiteral("101.5"));
    auto& f = open(true, false);
    f.LabeledEdits[1]->setText(QStringLiteral(" 102.0 "));
    f.Записать->click();
    EXPECT_EQ(stored("stationFreq"), QStringLiteral("102.0"));
    EXPECT_EQ(deletes(), 0);
    EXPECT_TRUE(spoken.empty());
    EXPECT_FALSE(f.isVisible());
}

TEST_F(QuestionnareTest, SkippingTheJinglesStoresTheTitleOnlyAndCloses)
{
    auto& f = open(true, true);
    f.sEditFullTitle->setText(QStringLiteral("Волна"));
    f.Записать->click();  // opens the jingle panel
    ASSERT_TRUE(f.isVisible());
    // The title is stored by now, so the refusal moves on to the next missing value, the spoken
    // name.
    f.reject();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.lastBalloon, QStringLiteral("Заполните произнесение станции"));
    // The checkbox lifts the demand for a spoken name: the same button now closes the window and
    // leaves stationName unwritten.
    f.sCheckBoxDemojingles->setChecked(true);
    f.Записать->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(stored("stationFullTitle"), QStringLiteral("Волна"));
    EXPECT_FALSE(App->Ini->valueExists("main", "stationName"));
    EXPECT_TRUE(spoken.empty());
}

TEST_F(QuestionnareTest, SavingRecreatesTheSpokenJinglesThenWritesThemAndCloses)
{
    // Gives the recreation a track row whose speech text can be checked at the end. With dialogs
    // off, the demo tracks are created without a question.
    demoFiles({QStringLiteral("Джингл часовой длинный.mp3")});
    ui->dialogs = false;
    WebDataModule->createDemoTracks(false);
    store("stationFullTitle", QStringLiteral("Волна"));
    store("stationName", QStringLiteral("Волна"));
    store("stationFreq", QStringLiteral("101.5"));
    // The hour phrase is ready after three passes.
    int waits = 3;
    answer = [&](const QString& text, bool deleteIt) {
        if (deleteIt)
            return 0;
        // Only the phrase with the clock mark is held back; the others are ready at once, so the
        // wait is for this one text.
        if (text.endsWith(QStringLiteral("<clock>")) && waits > 0)
            return 4;
        return 1;
    };
    auto& f = open(true, false, true);
    f.LabeledEdits[5]->setText(QStringLiteral("На Волне"));
    f.Записать->click();
    EXPECT_TRUE(f.recreating());
    EXPECT_FALSE(f.Записать->isEnabled());
    // The old phrases are deleted within the click itself, before any queued step has run.
    EXPECT_EQ(deletes(), 44);
    EXPECT_EQ(f.recreateLabel->text(), QStringLiteral("заказано, ждем... На Волне <clock>"));
    while (f.recreating()) {
        // The counter drops before the step runs, so the steps see 2, 1 and 0, and at 0 the phrase
        // is answered with 1. The assertion ends the test if the window still waits with nothing
        // queued, which would otherwise loop forever.
        --waits;
        ASSERT_TRUE(steps.runOne());
    }
    EXPECT_EQ(f.recreateLabel->text(), QStringLiteral("создано"));
    EXPECT_TRUE(f.Записать->isEnabled());
    // A finished recreation clears the force flag, so it is not repeated by the next save.
    EXPECT_FALSE(f.forceRecreate);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(stored("stationNameTime"), QStringLiteral("На Волне"));
    // The track gets the new time phrase with the clock mark added: "На Волне" becomes "На Волне
    // <clock>".
    EXPECT_EQ(rowsOf(QStringLiteral("Джингл часовой длинный.mp3"), QStringLiteral("speech"))[0][0].toString(),
              QStringLiteral("На Волне <clock>"));
    EXPECT_TRUE(logText().contains(QStringLiteral("QuestionnareForm заказываем начитки...")));
}

TEST_F(QuestionnareTest, ClosingEndsTheWaitAndTheDemoTracksStillGetTheirTexts)
{
    demoFiles({QStringLiteral("Джингл свипер 2.mp3")});
    ui->dialogs = false;
    WebDataModule->createDemoTracks(false);
    store("stationFullTitle", QStringLiteral("Волна"));
    // Phrases stay in preparation for the whole test, so the wait cannot end by success.
    answer = [](const QString&, bool deleteIt) { return deleteIt ? 0 : 4; };
    auto& f = open(true, false);
    f.sButton1->click();
    EXPECT_TRUE(f.recreating());
    // One step puts the window in the middle of its wait before it is closed.
    steps.runOne();
    f.reject();  // the name was saved before the recreation began
    EXPECT_FALSE(f.isVisible());
    // Closing silences player 3 with no fade, unlike the 200 of a caption click.
    EXPECT_EQ(stops.last(), QStringLiteral("3/0"));
    // Lets the remaining steps finish after the close. The wait ends without the phrases, yet the
    // track still receives the text built from the default frequency, 107.0.
    steps.runAll();
    EXPECT_FALSE(f.recreating());
    EXPECT_EQ(rowsOf(QStringLiteral("Джингл свипер 2.mp3"), QStringLiteral("speech"))[0][0].toString(),
              QStringLiteral("107.0 - FM"));
}

TEST_F(QuestionnareTest, APhraseNeverReadyGivesUpAtTheBoundWhileEventsGoOn)
{
    store("stationFullTitle", QStringLiteral("Волна"));
    ports.scheduler = nullptr;  // the window's own main-thread timers
    answer = [](const QString&, bool deleteIt) { return deleteIt ? 0 : 4; };
    auto& f = open(true, false);
    // Keeps the test short: the window gives up after 900 ms of waiting.
    f.recreateBoundMs = 900;
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    // A second timer on the same thread shows whether the wait blocks the event loop. At 50 ms it
    // could fire about 18 times within the bound, so expecting more than 10 leaves room for a slow
    // machine.
    other.start(50);
    f.sButton1->click();
    EXPECT_TRUE(f.recreating());
    EXPECT_TRUE(waitFor([&] { return !f.recreating(); }));
    EXPECT_GT(ticks, 10);  // the air's timers ran meanwhile
    // The bound is under one second, so the message shows it as 0 whole seconds.
    EXPECT_TRUE(f.recreateLabel->text().startsWith(QStringLiteral("начитки не готовы за 0 с")));
    EXPECT_TRUE(logText().contains(QStringLiteral("QuestionnareForm начитки не готовы")));
    // After giving up, the button works again and the window stays open, so the user can start
    // another attempt.
    EXPECT_TRUE(f.sButton1->isEnabled());
    EXPECT_TRUE(f.isVisible());
}

TEST_F(QuestionnareTest, TheStationProfileStepsOpenTheirWindows)
{
    // Answers are positions in the question's button list: 1 picks "Не надо" and 0 picks "Да,
    // зорвейн".
    ui->answers = {1, 0};
    WebDataModule->createStationProfile(0);  // "Не надо"
    EXPECT_TRUE(ui->calls.isEmpty());
    ASSERT_EQ(ui->asked.size(), 1);
    EXPECT_EQ(ui->asked[0].caption, QStringLiteral("Завершение настройки"));
    EXPECT_EQ(ui->asked[0].buttons, (QStringList{QStringLiteral("Да, зорвейн"), QStringLiteral("Не надо")}));

    WebDataModule->createStationProfile(0);  // "Да, зорвейн"
    // The scripted modal call has already returned, so the form can be examined while
    // WebDataModule still holds it.
    ASSERT_TRUE(WebDataModule->QuestionnareForm);
    EXPECT_TRUE(WebDataModule->QuestionnareForm->forceRecreate);
    EXPECT_TRUE(WebDataModule->QuestionnareForm->showPanel1);
    EXPECT_FALSE(WebDataModule->QuestionnareForm->showPanel2);

    // Mode 2 adds the title panel and does not force recreation, in contrast to mode 0 above.
    // Modes 2 and 1 open the window without a question, as the answers are used up and the modal
    // calls still follow.
    WebDataModule->createStationProfile(2);
    EXPECT_FALSE(WebDataModule->QuestionnareForm->forceRecreate);
    EXPECT_TRUE(WebDataModule->QuestionnareForm->showPanel2);
    WebDataModule->createStationProfile(1);
    EXPECT_EQ(ui->calls, (QStringList{QStringLiteral("modal"), QStringLiteral("modal"), QStringLiteral("modal")}));
    EXPECT_TRUE(logText().contains(QStringLiteral("WebDataModule.createStationProfile(10)")));

    ui->dialogs = false;  // no one to ask: straight to the questionnaire
    WebDataModule->createStationProfile(0);
    // The fourth modal call comes with no answer left in the script, so the window did not depend
    // on a reply.
    EXPECT_EQ(ui->calls.size(), 4);
    EXPECT_TRUE(WebDataModule->QuestionnareForm->forceRecreate);
}

TEST_F(QuestionnareTest, TheCategoryDragCursorIsThere)
{
    ASSERT_TRUE(App->cursors().contains(-23));
    EXPECT_FALSE(App->cursors().value(-23).pixmap().isNull());
    // The controls reach the program's cursors through their hook.
    ASSERT_TRUE(zctl::controlHooks().cursor);
    // Compared as images because QPixmap has no comparison of its own; equal pixels show that the
    // hook hands out the program's cursor.
    EXPECT_EQ(zctl::controlHooks().cursor(-23).pixmap().toImage(), App->cursors().value(-23).pixmap().toImage());
}

}  // namespace
