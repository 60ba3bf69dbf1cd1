/*
 * Tests two About menu actions, the support request and the update check, with lambdas in place of
 * dialogs, browser and network. SupportFakes supplies the answers for one click and records what
 * the click did. UpdateCheckTest replaces waiting with a fixed clock and a queued scheduler: each
 * advance moves the time and then runs what has come due, so one step of 500 ms is one polling
 * round. The ports point back into these objects, which therefore have to outlive the code using
 * them.
 */
#include "mainwindow/logic/AboutMenu.h"
#include "mainwindow/AirHarness.h"
#include "platform/sys/Clock.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace zabout;

TEST(SupportRequest, TheScreenshotIsNamedByIsoDateAndWholeSecondsSinceMidnight)
{
    // 12 hours are 43200 seconds, plus 30 gives 43230. The half second is dropped, and below even
    // 999 ms after midnight stays 0, so nothing is rounded up.
    const QDateTime at(QDate(2025, 12, 17), QTime(12, 0, 30, 500));
    EXPECT_EQ(screenshotName(at), QStringLiteral("techsupp_2025-12-17_43230.jpg"));
    EXPECT_EQ(screenshotName(QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0, 999))), QStringLiteral("techsupp_2026-01-02_0.jpg"));
    EXPECT_FALSE(screenshotName(at).contains(QLatin1Char('/')));
}

namespace {

struct SupportFakes {
    std::optional<QString> answer;
    // Empty stands for a screenshot that worked; other text is the reason it failed and is
    // expected in the toast.
    QString screenshotError;
    QStringList toasts;
    QList<QUrl> opened;
    int screenshots = 0;
    QString askedCaption;

    // The lambdas hold this object's address, so it must stay in place while the ports are in use.
    SupportPorts ports()
    {
        SupportPorts p;
        p.askText = [this](const QString& caption, const QString&) {
            askedCaption = caption;
            return answer;
        };
        p.toast = [this](const QString& s) { toasts << s; };
        p.screenshot = [this] {
            ++screenshots;
            return screenshotError;
        };
        p.openUrl = [this](const QUrl& u) { opened << u; };
        return p;
    }
};

const SupportRequest kRequest{QStringLiteral("3.1.7"), 4242, QStringLiteral("https://example.invalid/support/new")};

}  // namespace

TEST(SupportRequest, WithoutATitleOnlyTheToastShows)
{
    // No answer, a null string and blanks alone all count as a missing title. Each pass gets fresh
    // fakes, so the single expected toast is not mixed with earlier ones.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QString()),
                                                 std::optional<QString>(QStringLiteral("   "))}) {
        SupportFakes f;
        f.answer = answer;
        N24Click(kRequest, f.ports());
        EXPECT_EQ(f.askedCaption, QStringLiteral("Вопрос в техподдержку"));
        EXPECT_EQ(f.toasts, QStringList{QStringLiteral("Отмена. Пожалуйста, начните с заголовка проблемы")});
        EXPECT_TRUE(f.opened.isEmpty());
        EXPECT_EQ(f.screenshots, 0);
    }
}

TEST(SupportRequest, TheTitleAndBodyArrivePercentEncoded)
{
    SupportFakes f;
    // Space, &, #, =, % and + each have a meaning of their own in a URL. Left bare, the & would
    // cut the title short and the # would move the rest into the fragment.
    f.answer = QStringLiteral("Звук & эфир #2 = 100%+");
    N24Click(kRequest, f.ports());
    ASSERT_EQ(f.opened.size(), 1);
    EXPECT_EQ(f.screenshots, 1);
    EXPECT_TRUE(f.toasts.isEmpty());
    // The encoded bytes are compared as well as the decoded values, because a bare + could look
    // right after decoding here and still be read as a space by a web server.
    const QByteArray encoded = f.opened.first().toEncoded();
    EXPECT_TRUE(encoded.startsWith("https://example.invalid/support/new?title=")) << encoded.constData();
    EXPECT_TRUE(encoded.contains("title=%D0%97%D0%B2%D1%83%D0%BA%20%26%20%D1%8D%D1%84%D0%B8%D1%80%20%232%20%3D%20100%25%2B&body="))
        << encoded.constData();
    const QUrlQuery q(f.opened.first());
    EXPECT_EQ(q.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), QStringLiteral("Звук & эфир #2 = 100%+"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Build 3.1.7, UID 4242\r\n (Чтобы вставить скриншот, нажмите Ctrl+V)"));
    EXPECT_TRUE(f.opened.first().fragment().isEmpty()) << "a # in the title starts no fragment";
}

TEST(SupportRequest, WithoutAScreenTheToastSaysSoAndThePageStillOpens)
{
    SupportFakes f;
    f.answer = QStringLiteral("Нет звука");
    f.screenshotError = QStringLiteral("экран недоступен");
    N24Click(kRequest, f.ports());
    ASSERT_EQ(f.toasts.size(), 1);
    EXPECT_TRUE(f.toasts.first().contains(QStringLiteral("экран недоступен")));
    ASSERT_EQ(f.opened.size(), 1);
    const QUrlQuery q(f.opened.first());
    EXPECT_EQ(q.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), QStringLiteral("Build 3.1.7, UID 4242"))
        << "no paste hint without a screenshot";
}

namespace {

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override { zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0))); }
    // The fixed time is static state shared by the whole process, so it is undone here to keep it
    // from reaching other tests.
    void TearDown() override { zsys::Clock::useSystem(); }
    void advance(int ms)
    {
        // The clock moves first, since work due at the new time would otherwise not be found by
        // runDue.
        zsys::Clock::setFixed(zsys::Clock::now().addMSecs(ms));
        scheduler.runDue();
    }
    UpdateCheckPorts ports()
    {
        UpdateCheckPorts p;
        p.checkUpdates = [this] { ++checks; };
        p.sharedToast = [this] { return toast; };
        p.updateMe = [this] {
            // Counted before onPrompt runs, so a round nested inside the prompt already sees this
            // one in the total.
            ++prompts;
            if (onPrompt)
                onPrompt();
        };
        p.showItem = [this](const QString& c, bool e) {
            caption = c;
            enabled = e;
        };
        p.log = [](const QString&) {};
        return p;
    }

    QueueScheduler scheduler;
    QString toast, caption = QStringLiteral("Проверить обновление");
    bool enabled = true;
    int checks = 0, prompts = 0;
    std::function<void()> onPrompt;
};

}  // namespace

TEST_F(UpdateCheckTest, ElevenRoundsShowTheStatusThenTheItemComesBack)
{
    TUpdateCheck check(scheduler, ports());
    check.N25Click();
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(enabled);
    check.N25Click();
    EXPECT_EQ(checks, 1) << "a second click while it runs starts nothing";
    toast = QStringLiteral("Проверяем...");
    // Rounds 1 to 10 show the shared status behind a prefix. The eleventh, 5.5 seconds after the
    // click, restores caption and item and queues nothing more.
    for (int round = 1; round <= 10; ++round) {
        advance(500);
        EXPECT_EQ(caption, QStringLiteral("Проверка: Проверяем...")) << round;
        EXPECT_FALSE(enabled) << round;
    }
    advance(500);
    EXPECT_EQ(caption, QStringLiteral("Проверить обновление"));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(UpdateCheckTest, DownloadedInAnyLetterCaseOpensThePromptInEachRemainingRound)
{
    TUpdateCheck check(scheduler, ports());
    check.N25Click();
    for (int round = 1; round <= 3; ++round)
        advance(500);
    EXPECT_EQ(prompts, 0);
    toast = QStringLiteral("Обновление ЗаКаЧаНо");
    // Rounds 4 to 11 make eight prompts: the check neither stops at the first one nor skips the
    // last round. The mixed case needs a comparison that also folds Cyrillic letters.
    for (int round = 4; round <= 11; ++round)
        advance(500);
    EXPECT_EQ(prompts, 8);
    EXPECT_TRUE(enabled);
}

TEST_F(UpdateCheckTest, APromptStillOpenGetsNoSecondOneOnTop)
{
    TUpdateCheck check(scheduler, ports());
    toast = QStringLiteral("Файл закачан");
    // The prompt runs its own loop, in which the next round comes due.
    onPrompt = [this] {
        onPrompt = nullptr;
        advance(500);
    };
    check.N25Click();
    advance(500);
    EXPECT_EQ(prompts, 1) << "the round inside the prompt opens none";
    // Round 1 opened the prompt and round 2 ran inside it without opening another, so rounds 3 to
    // 11 add nine and the total is 10. The item being enabled at the end proves that the nested
    // round was counted; without it only ten rounds would have run.
    for (int round = 3; round <= 11; ++round)
        advance(500);
    EXPECT_EQ(prompts, 10);
    EXPECT_TRUE(enabled);
}
