/*
 * Drives the watchdog's window over a fake world and checks the texts it shows. The fixture ties
 * an ini file in a temporary folder and a check built on the fake world to one form. The tests act
 * through the check and the form, then read back labels, memo and fake station log. The last test
 * needs no window: it writes one station log line to disk and reads the file back.
 */
#include "FakeWorld.h"
#include "platform/link/LinkSettings.h"
#include "platform/sys/IniFile.h"
#include "watchdog/WatchdogForm.h"
#include "watchdog/WatchdogSystem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The window over a fake world, started with the program missing.
class WatchdogForm : public ::testing::Test {
protected:
    void start()
    {
        form.show();
        // The world must be missing before FormCreate, because the first test expects the missing
        // state without a single timer tick.
        world.missing();
        form.FormCreate(dir.path());
    }
    // Order matters: members are built from top to bottom and destroyed in reverse, so the form,
    // which holds pointers to check and ini, goes first and the folder last.
    QTemporaryDir dir;
    zsys::IniFile ini{dir.filePath(QStringLiteral("zrv_watchdog.ini"))};
    FakeWorld world;
    zwd::WatchdogCheck check{world.deps()};
    zwd::TForm1 form{&check, &ini};
};

TEST_F(WatchdogForm, ShowsTheCheckAndStaysReachableWithoutATray)
{
    start();

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Зорвейн Вахтёр"));
    EXPECT_TRUE(form.memoText().startsWith(QStringLiteral("05.03.2024 10:00:00: вахтёр пришёл")));
    EXPECT_EQ(form.pathStateText(), QStringLiteral("Программа \"Зорвейн\" на диске не найдена!"));
    EXPECT_EQ(form.respondingText(), QStringLiteral("Не запущена (3)"));
    EXPECT_EQ(form.stayText(), QStringLiteral("Не играет"));
    EXPECT_EQ(form.debugText(), QStringLiteral("no pairing"));
    EXPECT_EQ(check.zorvanePath, dir.path() + QStringLiteral("/zorvane"));

    // The label starts at 3, so three ticks count it down to 0, where the progress display
    // appears.
    for (int i = 0; i < 3; ++i)
        check.Timer1Timer();
    EXPECT_TRUE(form.progressShown());
    EXPECT_TRUE(form.memoText().contains(QStringLiteral(": Не запущена (0)")));
    check.SpeedButton1Click();
    EXPECT_FALSE(form.progressShown());

    // Offscreen there is no notification area: hiding would lose the window.
    ASSERT_FALSE(form.hasTray());
    emit check.hideWindowRequested();
    form.close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
}

// The station's link endpoint held by another watchdog: said on the window and in the station's
// log; the program's restart requests could not reach this one.
TEST_F(WatchdogForm, AnEndpointItCannotTakeIsShownAndLogged)
{
    // Read from the same ini and folder as the form's, so the holder occupies exactly the endpoint
    // that startLink will ask for.
    const zlink::LinkConfig config = zlink::readLinkConfig(ini, dir.path());
    zlink::LinkServer holder;
    ASSERT_TRUE(holder.listen(config)) << holder.errorString().toStdString();
    start();
    EXPECT_FALSE(form.startLink(config));
    EXPECT_EQ(form.debugText(), QStringLiteral("Связь не работает"));
    EXPECT_TRUE(form.memoText().contains(QStringLiteral("Сторож не может открыть связь с программой (") + config.localSocket));
    ASSERT_EQ(world.stationLog.size(), 1);
    EXPECT_TRUE(world.stationLog[0].startsWith(QStringLiteral("Вахтёр: Сторож не может открыть связь")));
    EXPECT_TRUE(holder.isListening()) << "the other watchdog keeps its endpoint";
}

TEST(WatchdogStationLog, LinesGoToTheProgramsDayLog)
{
    QTemporaryDir dir;
    // Half a second before midnight: the line keeps 05.03.24 and its milliseconds, yet it belongs
    // in the file named for 6 March.
    const QDateTime t(QDate(2024, 3, 5), QTime(23, 59, 59, 500));
    ASSERT_TRUE(zwd::appendStationLog(dir.path(), t, QStringLiteral("Вахтёр: проверка")));
    QFile f(dir.filePath(QStringLiteral("Logs/06_03_2024.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("05.03.24 23:59:59:500: Вахтёр: проверка\r\n"));
}

}  // namespace
