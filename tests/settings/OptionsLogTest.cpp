/*
 * Checks the log page from opening to display: the error badges are reset at once, a loading panel
 * runs while the log is read in the background, and the lines then appear with the caret on the
 * last one. A fake host notes down what the page asks of its surroundings, and the onShown hook
 * counts finished displays, so tests wait for that count before looking at the lines. The file
 * reader is also tested on its own with small limits, and a debug-only button that fills the track
 * table with test rows is followed to its end.
 */
#include "PageHarness.h"
#include "air/PoolTask.h"
#include "settings/UnitFrameOptions.h"
#include "settings/UnitFrameOptionsLog.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QAccessible>

namespace {

// Writes each call down as one line of text, so a test compares both the order and the arguments
// with a single list.
class FakeLogHost : public zset::ILogPageHost {
public:
    void BugsBadgeBtnInc(int increment, const QString& err) override
    {
        // An empty err still leaves the blank in front of it, which is why the expected text is
        // "badge -1 " with a trailing blank.
        calls << QStringLiteral("badge %1 %2").arg(increment).arg(err);
    }
    void refreshTracks(const QString& table) override { calls << QStringLiteral("refresh ") + table; }
    void sanitizeTracks() override { calls << QStringLiteral("sanitize"); }
    QStringList calls;
};

class OptionsLogTest : public PageFixture {
protected:
    void TearDown() override
    {
        // The page goes first, while App and the fixture it works with are still up.
        // CurrentMenuFrame is cleared because the menu a test put there has died with its local
        // parent widget.
        page.reset();
        App->CurrentMenuFrame = nullptr;
        App->debug_mode = false;
        PageFixture::TearDown();
    }
    void openPage(const QString& logFile, int delayMs = 0)
    {
        // The file name, the delay and the hook are set before init(), which starts the loading. A
        // delay of 0 spares most tests the page's usual second.
        page = std::make_unique<TFrameOptionsLog>(nullptr, &host);
        page->resize(800, 500);
        page->logFileName = [logFile] { return logFile; };
        page->showDelayMs = delayMs;
        page->onShown = [this] { ++shown; };
        page->init();
    }
    QStringList memoLines() const
    {
        QStringList out;
        for (int i = 0; i < page->Memo1->lines().count(); ++i)
            out << page->Memo1->lines().line(i);
        return out;
    }
    QString writeLog(const QByteArray& bytes)
    {
        // One fixed name: a second call in the same test overwrites the first log.
        const QString path = folder.root() + "/day.log";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    FakeLogHost host;
    std::unique_ptr<TFrameOptionsLog> page;
    int shown = 0;
};

TEST_F(OptionsLogTest, OpeningResetsBothErrorBadgesEvenWhenTheLogIsMissing)
{
    QWidget side;
    auto* menu = new TFrameOptions(&side);
    // Starts at 4, so that the 0 read later shows a reset and not an untouched badge.
    menu->setBugsBadgeBtn(4);
    App->CurrentMenuFrame = menu;
    const QString missing = folder.root() + "/none.log";
    openPage(missing);
    EXPECT_EQ(host.calls, QStringList{"badge -1 "});
    EXPECT_EQ(menu->BugsBadgeBtn->text(), "0");
    EXPECT_TRUE(menu->BugsBadgeBtn->isHidden());
    EXPECT_TRUE(page->inited);
    ASSERT_TRUE(waitFor([&] { return shown == 1; }));
    EXPECT_EQ(memoLines(), (QStringList{missing, "Файл не найден "}));
    EXPECT_TRUE(page->loadingPanel->isHidden());
}

TEST_F(OptionsLogTest, WhileLoadingThePageNamesTheSizeAndAnimatesOneTwoThreeDots)
{
    const QString path = writeLog("строка\r\n");
    // A minute's delay holds the page in its loading state for the whole test.
    openPage(path, 60000);
    // The size is in bytes, not characters: six Cyrillic letters take 12 bytes in UTF-8, and the
    // line break adds 2.
    EXPECT_EQ(memoLines(), QStringList{"Загрузка логов... (14)"});
    EXPECT_FALSE(page->loadingPanel->isHidden());
    QStringList seen;
    // Four ticks, one more than there are dot patterns, to see the text return to a single dot.
    for (int i = 0; i < 4; ++i) {
        page->JvClockTick();
        seen << page->loadingPanel->text();
    }
    EXPECT_EQ(seen, (QStringList{"Загрузка .", "Загрузка ..", "Загрузка ...", "Загрузка ."}));
    // The page's own clock does it four times a second.
    EXPECT_EQ(page->JvClock.interval(), 250);
    EXPECT_TRUE(page->JvClock.isActive());
    EXPECT_EQ(shown, 0);
}

TEST_F(OptionsLogTest, TheDailyLogIsShownASecondLaterWithTheCaretOnItsLastLine)
{
    App->Log("строка для страницы логов");
    // Built by hand and not with openPage(), which would replace both the daily log's name and the
    // default delay that are under test here.
    page = std::make_unique<TFrameOptionsLog>(nullptr, &host);
    page->resize(800, 500);
    QElapsedTimer sinceInit;
    qint64 shownAfter = -1;
    page->onShown = [&] {
        ++shown;
        shownAfter = sinceInit.elapsed();
    };
    // Started before init(), so the measured time cannot come out shorter than the delay itself.
    sinceInit.start();
    page->init();
    ASSERT_TRUE(waitFor([&] { return shown == 1; }));
    EXPECT_GE(shownAfter, 1000) << "not before its second";
    const QStringList lines = memoLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines.contains("Зорвейн"));
    EXPECT_TRUE(lines.join("\n").contains("строка для страницы логов"));
    EXPECT_FALSE(lines.last().endsWith('\r'));
    EXPECT_EQ(page->Memo1->caretLine(), lines.size() - 1);
    // A reader finds the lines in sight as a list, the caret's line focused.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page->Memo1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_GT(list->childCount(), 0);
    EXPECT_EQ(list->child(list->childCount() - 1)->text(QAccessible::Name), lines.last());
    ASSERT_TRUE(list->focusChild());
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), lines.last());
    EXPECT_TRUE(page->loadingPanel->isHidden());
    EXPECT_FALSE(page->JvClock.isActive());
    // The animation stops with the panel.
    const QString text = page->loadingPanel->text();
    // A tick called by hand after the display must change nothing, even if one was still on its
    // way when the clock stopped.
    page->JvClockTick();
    EXPECT_EQ(page->loadingPanel->text(), text);
}

TEST_F(OptionsLogTest, ABigLogShowsItsLastPartFromAWholeLineWithAFirstLineSayingSo)
{
    // The lines take 27, 27, 14 and 20 bytes, together 88.
    const QString path = writeLog("первая строка\r\nвторая строка\r\nтретья\r\nчетвёртая\r\n");
    const QString note = "Лог больше 20 МБ (88 байт): показаны последние 20 МБ";
    const struct {
        qint64 shown;
        QStringList lines;
    } cases[] = {
        {88, {"первая строка", "вторая строка", "третья", "четвёртая"}},
        {40, {note, "третья", "четвёртая"}},
        {20, {note, "четвёртая"}},
        {19, {note}},
    };
    for (const auto& c : cases) {
        // With 40 bytes the part starts at byte 48, inside the second line, so that remainder is
        // dropped and "третья" comes first. With 20 it starts exactly on the last line, which
        // stays whole; with 19 it starts one byte later and only the note is left.
        const auto l = zset::LogLines::read(path, c.shown);
        QStringList got;
        for (int i = 0; i < l->count(); ++i)
            got << l->line(i);
        EXPECT_EQ(got, c.lines) << c.shown;
        EXPECT_EQ(l->cut(), c.shown < 88);
    }
    EXPECT_EQ(zset::LogLines::kShownBytes, 20 * 1024 * 1024);
    // Lines without a final line break, LF only, and an empty file.
    const auto lf = zset::LogLines::read(writeLog("a\nb"));
    EXPECT_EQ(lf->count(), 2);
    EXPECT_EQ(lf->line(1), "b");
    // An empty file gives no lines at all, not one empty line.
    EXPECT_EQ(zset::LogLines::read(writeLog(""))->count(), 0);
}

TEST_F(OptionsLogTest, APageClosedBeforeItsLogIsReadDropsTheRead)
{
    openPage(writeLog("x\r\n"));
    // Destroyed before any events are handled, so the read is still under way; the wait then gives
    // its result time to arrive, and it must not reach the hook.
    page.reset();
    QTest::qWait(200);
    EXPECT_EQ(shown, 0);
}

TEST_F(OptionsLogTest, LinesAreSelectedWithShiftAndCopied)
{
    openPage(writeLog("один\r\nдва\r\nтри\r\n"));
    ASSERT_TRUE(waitFor([&] { return shown == 1; }));
    TLogView* view = page->Memo1;
    // The caret begins on the last line, so one step up with Shift selects the last two. They are
    // copied in file order, joined by a bare line feed.
    QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "два\nтри");
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->caretLine(), 0);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectedText(), "один\nдва\nтри");
    EXPECT_EQ(view->accessibleName(), "Логи");
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
}

TEST_F(OptionsLogTest, TheTestRowsButtonShowsAndWorksOnlyInDebugMode)
{
    const QString path = writeLog("x\r\n");
    openPage(path);
    EXPECT_TRUE(page->load3kButton->isHidden());
    // click() works on a hidden button too, so this proves that the handler itself checks the mode
    // and does not rely on being out of sight.
    page->load3kButton->click();
    EXPECT_FALSE(page->load3kTask);

    // Set before the page is opened again, since the button's visibility is settled at opening.
    App->debug_mode = true;
    openPage(path);
    EXPECT_FALSE(page->load3kButton->isHidden());
    const qint64 before = App->FDConnectionTracks.scalar("select count(*) from tracks").toLongLong();
    // Drops the badge calls made by the two openings, leaving only what the button causes.
    host.calls.clear();
    page->load3kButton->click();
    ASSERT_TRUE(page->load3kTask);
    ASSERT_TRUE(page->load3kTask->wait(kHungMs));
    // The finished task is not enough: the host's calls come through the event loop, so they are
    // waited for separately.
    ASSERT_TRUE(waitFor([&] { return host.calls.size() >= 3; }));
    EXPECT_EQ(host.calls, (QStringList{"refresh all", "sanitize", "refresh all"}));
    auto& db = App->FDConnectionTracks;
    // The titles run from test0 to test3000 with both ends included, which makes 3001 rows.
    EXPECT_EQ(db.scalar("select count(*) from tracks").toLongLong(), before + 3001);
    EXPECT_EQ(db.scalar("select count(*) from tracks where type = 7 and title like 'test%'").toLongLong(), 3001);
    EXPECT_EQ(db.scalar("select count(*) from tracks where title = 'test3000'").toLongLong(), 1);
    const QString log = logText();
    // The line break belongs to the search text: without it the second message could also match
    // the start of the third, which only adds a 2.
    const int a = log.indexOf("начинаем забивать"), b = log.indexOf("завершили забивать\r\n"),
              c = log.indexOf("завершили забивать2");
    // indexOf gives -1 for a missing text, so a >= 0 together with the rising order proves that
    // all three are present.
    EXPECT_TRUE(a >= 0 && a < b && b < c) << a << " " << b << " " << c;
}

}  // namespace
