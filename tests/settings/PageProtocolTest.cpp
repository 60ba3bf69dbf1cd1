#include "PageHarness.h"
#include "settings/UnitFrameOptions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

QStringList& calls()
{
    static QStringList c;
    return c;
}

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
        calls().clear();
    }
    void TearDown() override
    {
        App->OpenFrame(QString(), {}, nullptr);
        PageFixture::TearDown();
    }
    void openA(QAbstractButton* b) { App->OpenFrame("CountingPageA", [] { return new CountingPageA(); }, b); }
    void openB(QAbstractButton* b) { App->OpenFrame("CountingPageB", [] { return new CountingPageB(); }, b); }

    QPushButton btnA{"A"}, btnA2{"A2"}, btnB{"B"};
};

TEST_F(PageProtocolTest, AnotherPageSavesTheOldStartsTheNewThenFreesTheOld)
{
    openA(&btnA);
    openB(&btnB);
    EXPECT_EQ(calls(), (QStringList{"A.init", "A.Inout", "B.init", "A.freed"}));
    EXPECT_TRUE(App->CurrentWorkFrame->inited);
}

TEST_F(PageProtocolTest, TheSameClassFromAnotherButtonOnlyMovesTheSelection)
{
    openA(&btnA);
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
    App->CurrentWorkFrame->later(30, QStringLiteral("step"), [&] { ++kept; });
    waitFor([&] { return kept > 0; }, 2000);
    waitFor([] { return false; }, 100);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(kept, 1);
}

TEST_F(PageProtocolTest, AFailingDelayedStepIsLoggedNotPassedOn)
{
    openA(&btnA);
    bool ran = false;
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
    host.show();
    const struct {
        int count;
        bool shown;
        const char* text;
    } cases[] = {{1, true, "1"}, {0, false, "0"}, {-1, false, "-1"}, {12, true, "12"}};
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
        App->debug_mode = debug;
        QWidget host;
        auto* menu = new TFrameOptions(&host);
        host.resize(200, 700);
        host.show();
        QStringList shown;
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

}  // namespace

#include "PageProtocolTest.moc"
