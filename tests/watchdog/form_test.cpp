#include "FakeWorld.h"
#include "platform/sys/IniFile.h"
#include "watchdog/WatchdogForm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

TEST(WatchdogForm, ShowsTheCheckAndStaysReachableWithoutATray)
{
    QTemporaryDir dir;
    zsys::IniFile ini(dir.filePath(QStringLiteral("zrv_watchdog.ini")));
    FakeWorld world;
    zwd::WatchdogCheck check(world.deps());
    zwd::TForm1 form(&check, &ini);
    form.show();
    world.missing();
    form.FormCreate(dir.path());

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Зорвейн Вахтёр"));
    EXPECT_TRUE(form.memoText().startsWith(QStringLiteral("05.03.2024 10:00:00: вахтёр пришёл")));
    EXPECT_EQ(form.pathStateText(), QStringLiteral("Программа \"Зорвейн\" на диске не найдена!"));
    EXPECT_EQ(form.respondingText(), QStringLiteral("Не запущена (3)"));
    EXPECT_EQ(form.stayText(), QStringLiteral("Не играет"));
    EXPECT_EQ(form.debugText(), QStringLiteral("no pairing"));
    EXPECT_EQ(check.zorvanePath, dir.path() + QStringLiteral("/zorvane"));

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

}  // namespace
