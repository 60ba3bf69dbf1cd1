/*
 * Exercises App->OpenFrame and the life of the pages it opens: start by init, leaving by Inout,
 * freeing, delayed steps and the self-change guard. Two small page classes write their calls into
 * one shared list, which the fixture empties before a test, and the tests compare that list,
 * because the order of the calls is what matters. Further tests build the settings menu in a host
 * widget and check its buttons, its badge and the pages behind them. The last test takes the
 * recording dialogs off and watches the program's own hint popup.
 */
#include "PageHarness.h"
#include "settings/UnitFrameOptions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The list is a function-local static, so a page can write to it without knowing the fixture, and
// the entry from a page's destructor outlives the page.
QStringList& calls()
{
    static QStringList c;
    return c;
}

// Records a call before handing it to TWorkFrame, so the list shows the order in which calls
// arrive while the base class still does its real work.
class CountingPage : public TWorkFrame {
public:
    explicit CountingPage(const QString& name) : name_(name) {}
    ~CountingPage() override { calls() << name_ + QStringLiteral(".freed"); }
    void init() override
    {
        calls() << name_ + QStringLiteral(".init");
        TWorkFrame::init();
    }
    void Inout() override
    {
        calls() << name_ + QStringLiteral(".Inout");
        TWorkFrame::Inout();
    }

private:
    QString name_;
};

// OpenFrame gets a class name along with the factory, so two distinct classes are needed to tell a
// change of page from a change of button. Q_OBJECT in a .cpp file is why the .moc is included at
// the end.
class CountingPageA : public CountingPage {
    Q_OBJECT
public:
    CountingPageA() : CountingPage(QStringLiteral("A")) {}
};

class CountingPageB : public CountingPage {
    Q_OBJECT
public:
    CountingPageB() : CountingPage(QStringLiteral("B")) {}
};

class PageProtocolTest : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // The list lives as long as the process. Entries written while the previous test was torn
        // down, such as "A.freed", would otherwise open this test's list.
        calls().clear();
    }
    void TearDown() override
    {
        // Asks for no page, with an empty name, no factory and no button, before the base
        // TearDown, while App and the fixture's buttons still exist.
        App->OpenFrame(QString(), {}, nullptr);
        PageFixture::TearDown();
    }
    void openA(QAbstractButton* b) { App->OpenFrame("CountingPageA", [] { return new CountingPageA(); }, b); }
    void openB(QAbstractButton* b) { App->OpenFrame("CountingPageB", [] { return new CountingPageB(); }, b); }

    // Members rather than locals of a test, so a pointer kept in CurrentWorkBtn stays valid
    // through TearDown.
    QPushButton btnA{"A"}, btnA2{"A2"}, btnB{"B"};
};

TEST_F(PageProtocolTest, AnotherPageSavesTheOldStartsTheNewThenFreesTheOld)
{
    openA(&btnA);
    openB(&btnB);
    // B starts between A's Inout and A's destructor: the old page has already saved but is still
    // alive while the new one runs init.
    EXPECT_EQ(calls(), (QStringList{"A.init", "A.Inout", "B.init", "A.freed"}));
    EXPECT_TRUE(App->CurrentWorkFrame->inited);
}

TEST_F(PageProtocolTest, TheSameClassFromAnotherButtonOnlyMovesTheSelection)
{
    openA(&btnA);
    // A QPointer turns null when its object is deleted, so the comparison below fails if the page
    // was replaced, even by one at the same address.
    QPointer<TWorkFrame> page = App->CurrentWorkFrame;
    openA(&btnA2);
    EXPECT_EQ(calls(), QStringList{"A.init"});
    EXPECT_EQ(App->CurrentWorkFrame, page);
    EXPECT_EQ(App->CurrentWorkBtn, &btnA2);
}

TEST_F(PageProtocolTest, TheSelectedButtonAgainClosesThePageWithOneInout)
{
    openA(&btnA);
    openA(&btnA);
    EXPECT_EQ(calls(), (QStringList{"A.init", "A.Inout", "A.freed"}));
    EXPECT_FALSE(App->CurrentWorkFrame);
    EXPECT_FALSE(App->CurrentWorkBtn);
}

TEST_F(PageProtocolTest, FreeingTheMenuLeavesThePageOnceAndALaterInoutIsTolerated)
{
    QWidget host;
    auto* menu = new TFrameOptions(&host);
    openA(menu->OptionsSpeedButtonVideo);
    // Deleting the menu takes the selected button with it. The page is left by Inout but not
    // freed, so it stays in CurrentWorkFrame with inited false, and opening B calls Inout on it
    // again.
    delete menu;
    EXPECT_EQ(calls(), (QStringList{"A.init", "A.Inout"}));
    EXPECT_FALSE(App->CurrentWorkBtn);
    EXPECT_FALSE(App->CurrentWorkFrame->inited);
    openB(&btnB);  // the page shown is left a second time
    EXPECT_EQ(calls(), (QStringList{"A.init", "A.Inout", "A.Inout", "B.init", "A.freed"}));
}

TEST_F(PageProtocolTest, AFreedPagesDelayedStepNeverRuns)
{
    openA(&btnA);
    int ran = 0;
    App->CurrentWorkFrame->later(30, QStringLiteral("step"), [&] { ++ran; });
    openB(&btnB);
    int kept = 0;
    // Same name and same delay as A's step, but started later. Once this one has run, A's step
    // would have been due too, so ran == 0 means it was dropped and not merely late.
    App->CurrentWorkFrame->later(30, QStringLiteral("step"), [&] { ++kept; });
    ASSERT_TRUE(waitFor([&] { return kept > 0; }));
    // The predicate is never true, so this simply lets 100 ms of events pass, in which a stray or
    // repeated step would show.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(kept, 1);
}

TEST_F(PageProtocolTest, AFailingDelayedStepIsLoggedNotPassedOn)
{
    openA(&btnA);
    bool ran = false;
    // Even with a delay of 0 the result is waited for. The step's name becomes the prefix of the
    // log line, followed by the exception's text.
    App->CurrentWorkFrame->later(0, QStringLiteral("CountingPageA.step"), [&] {
        ran = true;
        throw std::runtime_error("broken step");
    });
    ASSERT_TRUE(waitFor([&] { return ran; }));
    EXPECT_TRUE(logText().contains("CountingPageA.step: err: broken step"));
}

TEST_F(PageProtocolTest, ChangesThePageMakesItselfAreMarkedUntilTheGuardEnds)
{
    CountingPageA page;
    {
        TWorkFrame::SelfChange outer(&page);
        {
            // The guards nest: the end of the inner one must not clear the mark while the outer
            // one still stands.
            TWorkFrame::SelfChange inner(&page);
            EXPECT_TRUE(page.selfChange());
        }
        EXPECT_TRUE(page.selfChange());
    }
    EXPECT_FALSE(page.selfChange());
}

TEST_F(PageProtocolTest, TheBadgeShowsExactlyAPositiveCount)
{
    QWidget host;
    auto* menu = new TFrameOptions(&host);
    // isVisible() is false under a hidden parent, so without this the badge would count as hidden
    // for positive counts too.
    host.show();
    const struct {
        int count;
        bool shown;
        const char* text;
    } cases[] = {{1, true, "1"}, {0, false, "0"}, {-1, false, "-1"}, {12, true, "12"}};
    // Shown and hidden counts alternate, so the badge has to change both ways. Its text follows
    // the count even when it is hidden, as with "-1".
    for (const auto& c : cases) {
        menu->setBugsBadgeBtn(c.count);
        EXPECT_EQ(menu->BugsBadgeBtn->isVisible(), c.shown) << c.count;
        EXPECT_EQ(menu->BugsBadgeBtn->text(), QString::fromLatin1(c.text)) << c.count;
    }
    EXPECT_EQ(menu->BugsBadgeBtn->toolTip(), QStringLiteral("В логе есть ошибки"));
    EXPECT_EQ(menu->BugsBadgeBtn->focusPolicy(), Qt::NoFocus);
}

TEST_F(PageProtocolTest, TheMenuListsTheNinePagesInOrderAndHidesThePedalToolOutsideDebugMode)
{
    for (bool debug : {false, true}) {
        // Set before the menu is built, so a new menu is made for either value.
        App->debug_mode = debug;
        QWidget host;
        auto* menu = new TFrameOptions(&host);
        host.resize(200, 700);
        host.show();
        QStringList shown;
        // findChildren follows the order of the menu's child list, so that order is compared, not
        // positions on screen. The badge is a push button too and has to be left out.
        for (auto* b : menu->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            if (b->isVisible() && b != menu->BugsBadgeBtn)
                shown << b->text();
        QStringList expected{"Интерфейс, опции", "Аудио тракт",   "Детектор DTMF",        "FX, клавиши, педали",
                             "Цифровой диктор",  "Удалённый доступ", "Видео"};
        if (debug)
            expected << "HID (разработка)";
        expected << "Система и обновления" << "Логи, ошибки, отладка";
        EXPECT_EQ(shown, expected) << debug;
        EXPECT_EQ(menu->OptionsSpeedButtonUI->height(), 61);
        EXPECT_EQ(menu->OptionsSpeedButtonLog->height(), 40);
    }
    App->debug_mode = false;
}

TEST_F(PageProtocolTest, EachBuiltPageOpensFromItsButtonByItsClassAndName)
{
    QWidget host;
    auto* menu = new TFrameOptions(&host);
    const struct {
        QPushButton* button;
        const char* cls;
        const char* name;
    } cases[] = {{menu->OptionsSpeedButtonUI, "TFrameOptionsUI", "Интерфейс, опции"},
                 {menu->OptionsSpeedButtonDTMF, "TFrameOptionsDTMF", "Детектор DTMF"},
                 {menu->OptionsSpeedButtonKeys, "TFrameOptionsKeys", "FX, клавиши, педали"},
                 {menu->OptionsSpeedButtonTTS, "TFrameOptionsTTS", "Цифровой диктор"},
                 {menu->OptionsSpeedButtonWeb, "TFrameOptionsWeb", "Удалённый доступ"},
                 {menu->OptionsSpeedButtonVideo, "TFrameOptionsVideo", "Видео"},
                 {menu->OptionsSpeedButtonSystem, "TFrameOptionsSystem", "Система и обновления"},
                 {menu->OptionsSpeedButtonLog, "TFrameOptionsLog", "Логи, ошибки, отладка"}};
    // The clicks run on one menu without closing anything between them, so from the second row on
    // a page replaces the one before. The audio page has no row here.
    for (const auto& c : cases) {
        c.button->click();
        ASSERT_TRUE(App->CurrentWorkFrame) << c.cls;
        EXPECT_STREQ(App->CurrentWorkFrame->metaObject()->className(), c.cls);
        EXPECT_EQ(App->CurrentWorkFrame->accessibleName(), QString::fromUtf8(c.name));
        EXPECT_TRUE(App->CurrentWorkFrame->inited);
        EXPECT_EQ(App->CurrentWorkBtn, c.button);
        EXPECT_EQ(c.button->property("skinSection").toString(), QStringLiteral("SELBTN"));
    }
}

TEST_F(PageProtocolTest, TheVideoPageLogsItsStartAndEnd)
{
    QWidget host;
    auto* menu = new TFrameOptions(&host);
    menu->OptionsSpeedButtonVideo->click();
    menu->OptionsSpeedButtonVideo->click();
    EXPECT_FALSE(App->CurrentWorkFrame);
    const QString log = logText();
    EXPECT_TRUE(log.contains("TFrameOptionsVideo.init"));
    EXPECT_TRUE(log.contains("TFrameOptionsVideo.Inout"));
}

// The program's own hint: a refusal answered to Enter must still be there after the key.
TEST_F(PageProtocolTest, TheProgramsHintOutlivesTheKeyThatCausedItAndStandsUnderItsArea)
{
    // With no recorder set, pageDialogs() answers with the program's own implementation, which is
    // what draws the popup.
    setPageDialogs(nullptr);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* list = new QWidget(&window);
    list->setMinimumHeight(200);
    layout->addWidget(field);
    layout->addWidget(list);
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kHungMs));
    QObject::connect(field, &QLineEdit::returnPressed, [field] {
        pageDialogs().hint(field, QStringLiteral("Логин «иван» не подходит"), 800);
    });
    // keyClick sends a press and a release. The hint comes up while Return is being handled, so it
    // has to survive that key's release and then the Tab.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Tab);
    QCoreApplication::processEvents();
    auto* popup = window.findChild<QLabel*>(QStringLiteral("pageHint"));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->text(), QStringLiteral("Логин «иван» не подходит"));

    // Under a row's button painted inside a list, not under the whole list.
    const QRect button(200, 40, 100, 28);
    pageDialogs().hintAt(list, button, QStringLiteral("Привет, Гость"), 800);
    // The second hint reuses the first label: there is still one, and the old pointer shows the
    // new text.
    EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("pageHint")).size(), 1);
    EXPECT_EQ(popup->text(), QStringLiteral("Привет, Гость"));
    // QRect counts its last pixel as inside: the centre is (200 + 299) / 2 = 249 and the bottom 40
    // + 28 - 1 = 67. The point is taken to screen coordinates, which popup->geometry() is compared
    // in.
    const QPoint under = list->mapToGlobal(QPoint(button.center().x(), button.bottom()));
    EXPECT_NEAR(popup->geometry().center().x(), under.x(), 2);
    EXPECT_NEAR(popup->geometry().top(), under.y(), 4);

    // It goes by itself after its time.
    EXPECT_TRUE(QTest::qWaitFor([popup] { return !popup->isVisible(); }, kHungMs));
}

}  // namespace

#include "PageProtocolTest.moc"
