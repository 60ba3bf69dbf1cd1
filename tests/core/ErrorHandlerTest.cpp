/*
 * Checks what the program does about errors, user input and fatal signals. Errors go to one
 * handler, either directly or through guardedCall from a timer or a pool thread, and the number of
 * equal messages in a row decides between logging, restarting and halting. Input events are sent
 * to a real widget while the test moves the program clock, since only input after a long absence
 * counts as an arrival. Fatal signals are tried in a forked child, whose dump the parent then
 * reads as the next start would. The hooks in App->health stand in for the real restart, badge and
 * update offer.
 */
#include "core/CrashDump.h"
#include "platform/sys/Sqlite.h"
#include "support/AppFixture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each call of the restart hook adds its halt flag to the list, so false stands for a restart and
// true for a halt.
class ErrorHandlerTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        App->health.restart = [this](bool halt) { restarts << halt; };
    }
    void error(const QString& message) { App->ApplicationEvents1Exception(nullptr, message, QStringLiteral("стек")); }
    QList<bool> restarts;
};

// The first message has repeat count 0, so ten messages are logged as 0 to 9. The eleventh has
// count 10 and restarts, and so does each one after it until the twenty-first, with count 20, asks
// for a halt.
TEST_F(ErrorHandlerTest, TenIdenticalErrorsAreLoggedThenTheEleventhRestartsAndTheTwentyFirstHalts)
{
    for (int i = 0; i < 10; ++i)
        error("Ошибка А");
    // The line break before the stack is written as a backslash and an n, which keeps one error on
    // one line of the log.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(logText().contains(QStringLiteral("App error(%1): Ошибка А\\nстек").arg(i))) << i;
    EXPECT_TRUE(restarts.isEmpty());
    EXPECT_TRUE(logText().contains("lastDBaction: "));

    error("Ошибка А");
    EXPECT_TRUE(logText().contains("App error: Многократные повторы (10). Ошибка А"));
    EXPECT_TRUE(logText().contains("ApplicationEvents1Exception: Автоперезапуск"));
    EXPECT_FALSE(logText().contains("App error(10)"));
    EXPECT_EQ(restarts, QList<bool>{false});

    // These are the twelfth to the twentieth message, nine further restarts. With the one before
    // and the halt after them the list has 1 + 9 + 1 = 11 entries.
    for (int i = 11; i < 20; ++i)
        error("Ошибка А");
    EXPECT_FALSE(restarts.contains(true));
    error("Ошибка А");
    EXPECT_EQ(App->lastErepeats, 20);
    EXPECT_EQ(restarts.size(), 11);
    EXPECT_TRUE(restarts.last());
}

// A restart frees no space, so a full disk is left out of the repeat counting. Each of the two
// texts is logged and shown on the badge once, however often it comes, which also keeps the log
// from growing on a full disk.
TEST_F(ErrorHandlerTest, AFullDiskIsSaidOnceAndNeverRestartsTheProgram)
{
    QStringList badge;
    App->health.bugsBadgeInc = [&](const QString& e) { badge << e; };
    for (const char* full : {"database or disk is full", "zorvane.ini: write: No space left on device"}) {
        for (int i = 0; i < 30; ++i)
            error(full);
        EXPECT_EQ(logText().count(QStringLiteral("App error: диск заполнен, перезапуск не поможет: ") + full), 1) << full;
    }
    EXPECT_TRUE(restarts.isEmpty());
    EXPECT_EQ(badge.size(), 2);
    // Other errors still count from the start.
    for (int i = 0; i < 11; ++i)
        error("Ошибка А");
    EXPECT_EQ(restarts, QList<bool>{false});
}

// Any other message sets the count back, so the last A starts again at 0 although A has been seen
// before.
TEST_F(ErrorHandlerTest, OnlyConsecutiveIdenticalMessagesCount)
{
    QList<int> counts;
    for (const char* m : {"A", "A", "B", "A"}) {
        error(m);
        counts << App->lastErepeats;
    }
    EXPECT_EQ(counts, (QList<int>{0, 1, 0, 0}));
}

// These texts restart on their first arrival, without waiting for repeats, and one of them is
// found inside a longer message. The missing connection restarts for FDQueryPlaylist only. The
// messages all differ, so the repeat counter plays no part in the result.
TEST_F(ErrorHandlerTest, SomeMessagesRestartAtOnce)
{
    const struct {
        const char* message;
        bool restart;
    } cases[] = {
        {"Out of system resources", true},
        {"Ошибка: Canvas does not allow drawing.", true},
        {"Connection is not defined for [FDQueryPlaylist]", true},
        {"Connection is not defined for [FDQueryTracks]", false},
        {"List index out of bounds (3)", false},
    };
    for (const auto& c : cases) {
        restarts.clear();
        error(c.message);
        EXPECT_EQ(restarts, c.restart ? QList<bool>{false} : QList<bool>{}) << c.message;
    }
}

TEST_F(ErrorHandlerTest, AnErrorRaisesTheBadgeAndMarksTheCrashLogUnlessUploadIsOff)
{
    QStringList badge;
    App->health.bugsBadgeInc = [&](const QString& m) { badge << m; };
    error("Первая");
    EXPECT_EQ(badge, QStringList{"Первая"});
    EXPECT_TRUE(App->Ini->readBool("main", "need2sendCrashLog", false));

    // The flag left by the first error is cleared, so its staying false after the second shows
    // that sendCrashLog was respected.
    App->Ini->writeBool("main", "need2sendCrashLog", false);
    App->Ini->writeBool("main", "sendCrashLog", false);
    error("Вторая");
    EXPECT_FALSE(App->Ini->readBool("main", "need2sendCrashLog", false));
}

// guardedCall catches what the callback throws and passes it to the handler on the main thread.
// This is needed in both places, as an exception must not leave a Qt slot or a pool task. The
// waits run the event loop that delivers the errors.
TEST_F(ErrorHandlerTest, ErrorsFromATimerSlotAndAPoolTaskArriveOnTheMainThread)
{
    QTimer::singleShot(0, [] {
        zapp::guardedCall("testTimer", [] { throw std::runtime_error("из таймера"); });
    });
    ASSERT_TRUE(waitFor([] { return App->lastEMessage == "из таймера"; }));

    QThreadPool::globalInstance()->start([] {
        zapp::guardedCall("testTask", [] { throw zsys::SqlError(QStringLiteral("no such table: songs"), 1); });
    });
    ASSERT_TRUE(waitFor([] { return App->lastEMessage == "no such table: songs"; }));
    const QString log = logText();
    // A std::runtime_error carries no stack, so the log says that the one shown is from the place
    // where it was caught.
    EXPECT_TRUE(log.contains("App error(0): из таймера\\ntestTimer: (стек места перехвата)"));
    // A database error brings the stack of the place it was thrown.
    EXPECT_TRUE(log.contains("App error(0): no such table: songs\\ntestTask: "));
    EXPECT_FALSE(log.contains("testTask: (стек места перехвата)"));
    EXPECT_TRUE(log.contains(" 0# ")) << log.toStdString();
}

// Code 0 means that the event is no activity. Alt gives key events codes of their own, 5 and 6
// instead of 2 and 3, and a left press gives 9 in an active window but 7 in an inactive one.
TEST(ActivityCode, MapsInputEventsToTheLoggedCodes)
{
    using zapp::activityCode;
    const struct {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool active;
        int code;
    } cases[] = {
        {QEvent::KeyPress, Qt::NoButton, Qt::NoModifier, true, 2},
        {QEvent::KeyRelease, Qt::NoButton, Qt::NoModifier, true, 3},
        {QEvent::KeyPress, Qt::NoButton, Qt::AltModifier, true, 5},
        {QEvent::KeyRelease, Qt::NoButton, Qt::AltModifier, true, 6},
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier, false, 7},
        {QEvent::Wheel, Qt::NoButton, Qt::NoModifier, true, 8},
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier, true, 9},
        {QEvent::MouseButtonPress, Qt::RightButton, Qt::NoModifier, true, 10},
        {QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::NoModifier, true, 11},
        {QEvent::MouseMove, Qt::NoButton, Qt::NoModifier, true, 0},
        {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::NoModifier, true, 0},
        {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoModifier, true, 0},
        {QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoModifier, true, 0},
        {QEvent::Paint, Qt::NoButton, Qt::NoModifier, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(activityCode(c.type, c.button, c.modifiers, c.active), c.code) << int(c.type) << ' ' << int(c.button);
}

// attachWindows is called before the widget is shown, and the tests then send it events as a user
// would cause them. Arrivals are read from the log, so a test compares the total number and not a
// change.
class ActivityTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        App->attachWindows();
        widget.resize(200, 100);
        widget.show();
    }
    void key() { send(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a")); }
    // sendEvent handles the event before it returns, so the log can be checked at once and a
    // temporary object is enough.
    void send(QEvent&& e) { QCoreApplication::sendEvent(&widget, &e); }
    void mouse(QEvent::Type t, Qt::MouseButton b)
    {
        // The buttons still held are passed apart from the button that changed: on a release none
        // is left, on a press it is the same one.
        send(QMouseEvent(t, QPointF(10, 10), QPointF(10, 10), b, t == QEvent::MouseButtonRelease ? Qt::NoButton : b,
                         Qt::NoModifier));
    }
    int arrivals() const { return int(logText().count("ApplicationEvents1Message: кто-то пришёл")); }
    QWidget widget;
};

// The key at 29 minutes is no arrival, and it does not start the waiting time over either: two
// minutes later, 31 in all, the next key counts. That arrival then sets lastNotIDLE, so a key ten
// minutes after it adds nothing.
TEST_F(ActivityTest, AKeyPressCountsAsAnArrivalOnlyAfterHalfAnHourAway)
{
    zsys::Clock::advanceMs(29 * 60000);
    key();
    EXPECT_EQ(arrivals(), 0);
    zsys::Clock::advanceMs(2 * 60000);
    key();
    EXPECT_TRUE(logText().contains("ApplicationEvents1Message: кто-то пришёл (2)"));
    EXPECT_EQ(App->lastNotIDLE, zsys::Clock::now());
    // Present again: the next minutes change nothing.
    zsys::Clock::advanceMs(10 * 60000);
    key();
    EXPECT_EQ(arrivals(), 1);
}

TEST_F(ActivityTest, MovesMiddleClicksAndRightReleasesAreNoActivity)
{
    // 31 minutes are past the limit, so any event that counted as activity would be logged as an
    // arrival here.
    zsys::Clock::advanceMs(31 * 60000);
    send(QMouseEvent(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    mouse(QEvent::MouseButtonPress, Qt::MiddleButton);
    mouse(QEvent::MouseButtonRelease, Qt::MiddleButton);
    mouse(QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(arrivals(), 0);
    send(QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false));
    // The wheel brings the arrival that the events before it did not, which shows that the absence
    // was long enough and only their kind held them back.
    EXPECT_EQ(arrivals(), 1);
    EXPECT_TRUE(logText().contains("кто-то пришёл (8)"));
}

// An arrival happens in all three rounds, each after another 31 minutes, but only an installMoment
// of 0 leads to an offer. With the key absent or set to 1 the arrival is logged and nothing is
// offered.
TEST_F(ActivityTest, AnArrivalOffersAWaitingUpdateOnlyBeforeItsInstallMoment)
{
    int offers = 0;
    App->health.updateOffer = [&] { ++offers; };
    App->Ini->writeString("system", "updateFile", "zorvane_update.exe");
    App->Ini->deleteKey("main", "installMoment");  // absent: installed at the update check
    zsys::Clock::advanceMs(31 * 60000);
    key();
    EXPECT_EQ(arrivals(), 1);
    App->Ini->writeInteger("main", "installMoment", 1);
    zsys::Clock::advanceMs(31 * 60000);
    key();
    EXPECT_EQ(arrivals(), 2);

    App->Ini->writeInteger("main", "installMoment", 0);
    zsys::Clock::advanceMs(31 * 60000);
    key();
    EXPECT_EQ(offers, 0);  // two seconds later
    ASSERT_TRUE(waitFor([&] { return offers > 0; }));
    // The condition can never hold, so this simply runs the event loop for 300 ms, in which a
    // second offer would show up.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(offers, 1);
}

// The frame 0x5010 lies in the mapping from 0x4000 to 0x6000 with file offset 0x1000, which gives
// 0x5010 - 0x4000 + 0x1000 = 0x2010. No mapping holds 0x9000, so that address stays as it is.
// Signal 0xb is 11.
TEST(FatalSignalReport, TurnsAddressesIntoModuleOffsets)
{
    const QByteArray dump = "signal 0xb\nframe 0x5010\nframe 0x9000\nmaps\n"
                            "00004000-00006000 r-xp 00001000 08:01 123  /opt/zorvane/zorvane\n"
                            "00007000-00008000 rw-p 00000000 00:00 0 \n";
    EXPECT_EQ(zapp::fatalSignalReport(dump), "сигнал 11 (SIGSEGV)\n 0# /opt/zorvane/zorvane+0x2010\n 1# 0x9000");
}

TEST(FatalSignalReport, ACrashedProcessLeavesItsStackForTheNextStart)
{
    // Created before the fork, so the child writes its dump into the same folder that the parent
    // reads.
    TempProgramFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If the signal did not end the child, it would leave through _exit, which runs no
        // destructors and no further tests there, and the parent would see a normal exit and fail.
        zapp::installFatalSignalHandlers(folder.path());
        ::raise(SIGSEGV);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The signal still ends the process as a crash.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    // Taking the report also removes crash.dump, so one crash is reported at one start only and a
    // second call gives an empty text.
    const QString report = zapp::takeFatalSignalReport(folder.path());
    EXPECT_TRUE(report.startsWith("сигнал 11 (SIGSEGV)\n 0# ")) << report.toStdString();
    EXPECT_TRUE(report.contains("test_core+0x")) << report.toStdString();
    EXPECT_FALSE(QFile::exists(folder.file("crash.dump")));
    EXPECT_TRUE(zapp::takeFatalSignalReport(folder.path()).isEmpty());
}

}  // namespace
