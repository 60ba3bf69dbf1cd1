/*
 * Checks the dated text log, the DTMF log and the retry of refused settings writes, with a clock
 * the tests set by hand. The app starts at 12:00 on 5 March 2026; a test then moves the clock,
 * calls App->Log or a sibling, and reads the files back from the temporary program folder.
 * Fixtures that need a special start put their files in place in prepareFolder, before the app
 * runs, and attach their health hooks after the base SetUp, when App exists. Those hooks stand in
 * for the disk, the badge and the status line.
 */
#include "support/AppFixture.h"

#include "platform/sys/FileReplace.h"
#include "platform/sys/IniFile.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <thread>
#include <vector>

namespace {

// The name comes from the time plus one second. 23:59:58.999 becomes 23:59:59.999 and stays on 5
// March, while 23:59:59 becomes midnight and gives 06_03_2026. Index 0 adds no suffix; other
// numbers follow the date, as in _1 and _100.
TEST(DailyLogName, UsesTheDateOfOneSecondLater)
{
    const struct {
        QDateTime now;
        int idx;
        const char* name;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 5), QTime(12, 0)), 0, "05_03_2026.log"},
        {QDateTime(QDate(2026, 3, 5), QTime(12, 0)), 1, "05_03_2026_1.log"},
        {QDateTime(QDate(2026, 3, 5), QTime(23, 59, 58, 999)), 0, "05_03_2026.log"},
        {QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59)), 0, "06_03_2026.log"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500)), 100, "01_01_2027_100.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TApp::logFileNameFor(c.now, c.idx), c.name) << c.now.toString().toStdString();
}

class DailyLogTest : public AppFixture {};

TEST_F(DailyLogTest, HeaderLinesAndStamps)
{
    EXPECT_EQ(App->LogFileName, folder.file("Logs/05_03_2026.log"));
    App->Log("строка\nвторая");
    // The file opens with an empty line, so the first piece of the split is empty and the
    // program's name comes second.
    const QStringList lines = logText().split("\r\n");
    // Stops here on a short log, because the checks below index into the list.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Зорвейн");
    EXPECT_TRUE(lines[2].startsWith("Версия " + App->getVersion() + " от "));
    EXPECT_EQ(lines[3], "Запуск 05.03.2026 12:00:00");
    EXPECT_EQ(lines[4], QString(56, '-'));
    EXPECT_EQ(lines[5], "05.03.26 12:00:00:000: Логгируем в " + App->LogFileName);
    // A line feed inside a message is written as CR LF, and the second line gets no stamp of its
    // own.
    EXPECT_TRUE(logText().endsWith("05.03.26 12:00:00:000: строка\r\nвторая\r\n"));
}

TEST_F(DailyLogTest, MidnightRollsOverAfterTheFirstLineOfTheNewDay)
{
    // One second later is 23:59:59.900, still 5 March, so this line must not change the file yet.
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(23, 59, 58, 900)));
    App->Log("before midnight");
    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 6), QTime(0, 0, 0, 500)));
    App->Log("after midnight");

    const QString oldDay = TempProgramFolder::readText(folder.file("Logs/05_03_2026.log"));
    EXPECT_TRUE(oldDay.contains("05.03.26 23:59:58:900: before midnight"));
    // The line that finds the new day still goes into the old file; the change of file comes after
    // it.
    EXPECT_TRUE(oldDay.contains("06.03.26 00:00:00:500: after midnight"));
    const QString newDay = TempProgramFolder::readText(folder.file("Logs/06_03_2026.log"));
    EXPECT_TRUE(newDay.startsWith("\r\nЗорвейн\r\n"));
    // A file opened by the change of day says the work continues, where the one opened at start
    // says it was started.
    EXPECT_TRUE(newDay.contains("\r\nПродолжение работы 06.03.2026 00:00:00\r\n"));
    EXPECT_TRUE(newDay.contains("Логгируем в " + folder.file("Logs/06_03_2026.log")));
    EXPECT_EQ(App->LogFileName, folder.file("Logs/06_03_2026.log"));
}

TEST_F(DailyLogTest, WorkersLogWithoutTheMainThread)
{
    // The main thread is busy waiting for the workers: they must still get through.
    std::vector<std::thread> workers;
    // t is captured by value: the loop changes it while the thread may still be running.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                App->Log(QString("worker %1 line %2").arg(t).arg(i));
        });
    // Joined before the log is read, so that the 200 lines have been handed over by then.
    for (auto& w : workers)
        w.join();
    const QString text = logText();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(text.count(QString("worker %1 line").arg(t)), 50);
}

// The line that passes the cap is still written, followed by a notice, and then the setting is
// turned off. Here 1048566 bytes are there already and the line adds 24, which makes 1048590, 14
// over 1048576.
TEST_F(DailyLogTest, DtmfLogSwitchesItselfOffPastOneMebibyte)
{
    App->Ini->writeBool("audio", "dtmfLog", true);
    const QString path = folder.file("Logs/DTMF.log");
    // Fill up to just below the cap, so the next line passes it.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1048576 - 10, 'x'));
    }
    App->LogDTMF("*1#");
    EXPECT_EQ(App->dtmfLastMessage, "*1#");
    // The default given is true, so this passes only if false was really stored.
    EXPECT_FALSE(App->Ini->readBool("audio", "dtmfLog", true));
    const QString text = TempProgramFolder::readText(path);
    EXPECT_TRUE(text.contains("05.03.26 12:00:00: *1#\r\n"));
    EXPECT_TRUE(text.contains("05.03.26 12:00:00: отключено, превышен размер "));
    // The size in the main log is the one before the write: 1048576 - 10.
    EXPECT_TRUE(logText().contains("LogDTMF: *1# (log size 1048566)"));

    const qint64 size = QFileInfo(path).size();
    App->LogDTMF("*2#");  // off now: the file stays as it is
    EXPECT_EQ(QFileInfo(path).size(), size);
}

// The Logs folder cannot be made: a plain file stands where it must go.
class BlockedLogTest : public AppFixture {
protected:
    void prepareFolder() override
    {
        QFile f(folder.file("Logs"));
        f.open(QIODevice::WriteOnly);
        f.write("not a folder");
    }
};

TEST_F(BlockedLogTest, RetriesUnderNumberedNamesAndRunsOnMeanwhile)
{
    EXPECT_FALSE(App->stopMe);  // the start goes on without a log
    // LoggingDate stays 0 as long as no log file is open, which is also what the wait below looks
    // at.
    EXPECT_EQ(App->LoggingDate, 0);
    App->Log("lost line");
    // Once the folder can be made, a retry (50 ms apart) opens the log under its attempt number.
    QFile::remove(folder.file("Logs"));
    ASSERT_TRUE(waitFor([] { return App->LoggingDate != 0; }));
    // The underscore after the year matters: a first attempt, with index 0, would be named
    // 05_03_2026.log.
    EXPECT_TRUE(QFileInfo(App->LogFileName).fileName().startsWith("05_03_2026_")) << App->LogFileName.toStdString();
    // Lines logged while no file is open are dropped, not kept for later.
    EXPECT_FALSE(logText().contains("lost line"));
}

// A small cap and floor, from the settings as a station would set them.
class LogLimitTest : public AppFixture {
protected:
    void prepareFolder() override
    {
        // The limits have to be in the settings file before the app starts.
        TempProgramFolder::writeText(folder.file("zorvane.ini"), "[main]\r\nlogCapMB=1\r\ndiskFloorMB=10\r\n");
    }
    void SetUp() override
    {
        AppFixture::SetUp();
        // freeBytes is read at the time of the call, so a test changes the free space by assigning
        // to the field.
        App->health.freeDiskBytes = [this](const QString&) { return freeBytes; };
        App->health.bugsBadgeInc = [this](const QString& e) { badge << e; };
        App->health.statusLine = [this](const QString& t) { status = t; };
    }
    // 1 TiB, far above the floor, so that the cap test is not disturbed by the disk limit.
    qint64 freeBytes = 1LL << 40;
    QStringList badge;
    QString status;
};

TEST_F(LogLimitTest, PastTheDaysCapLinesAreCountedAndTheCountIsWrittenNextDay)
{
    const QString line(1000, QLatin1Char('x'));
    // A written line takes 1025 bytes: a stamp of 23, 1000 letters and CR LF. About 1020 of them
    // fit into 1048576 bytes, hence the lower bound of 900 below.
    for (int i = 0; i < 3000; ++i)  // about 3 MB asked for, 1 MB allowed
        App->Log(line);
    const QString path = folder.file("Logs/05_03_2026.log");
    // The 4096 bytes leave room for what may follow at the cap, such as the pause notice.
    EXPECT_LE(QFileInfo(path).size(), (1 << 20) + 4096);
    const QString day = TempProgramFolder::readText(path);
    EXPECT_EQ(day.count("Лог приостановлен: за день записано больше 1 МБ"), 1);
    // The stamps break up the runs of x, so one match is one written line.
    const qint64 written = day.count(line);
    EXPECT_GT(written, 900);

    zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 6), QTime(0, 0, 1)));
    App->Log("first of the new day");  // still counted: the old file is full
    App->Log("second of the new day");
    const QString next = TempProgramFolder::readText(folder.file("Logs/06_03_2026.log"));
    // The extra one is the first line of the new day, which was still held back. With 1020 lines
    // written the count would be 1981.
    EXPECT_TRUE(next.contains(QString("Лог возобновлён: пропущено строк: %1").arg(3000 - written + 1))) << next.toStdString();
    EXPECT_TRUE(next.contains("second of the new day"));
}

TEST_F(LogLimitTest, UnderTheFreeSpaceFloorLinesAreCountedAndLowSpaceIsShownFirst)
{
    // 15 MiB lies between the floor of 10 and its double, 20: a warning without a pause.
    freeBytes = 15LL << 20;  // under twice the floor: shown, still written
    App->Log("getting low");
    // The status text may arrive after Log has returned, so the test waits for it.
    ASSERT_TRUE(waitFor([this] { return !status.isEmpty(); }));
    EXPECT_EQ(status, "Мало места на диске: 15 МБ свободно");
    ASSERT_EQ(badge.size(), 1);
    EXPECT_TRUE(logText().contains("getting low"));

    freeBytes = 5LL << 20;  // under the floor: counted only
    for (int i = 0; i < 25; ++i)
        App->Log("held back");
    EXPECT_FALSE(logText().contains("held back"));
    EXPECT_EQ(logText().count("Лог приостановлен: на диске меньше 10 МБ"), 1);

    freeBytes = 1LL << 30;
    App->Log("space again");
    // The line that finds space again is written and not counted. The line end in the expected
    // text keeps a longer number such as 250 from matching.
    EXPECT_TRUE(logText().contains("Лог возобновлён: пропущено строк: 25\r\n"));
    EXPECT_TRUE(logText().contains("space again"));
    ASSERT_TRUE(waitFor([this] { return status.isEmpty(); }));
    // Neither the pause nor the recovery adds a second badge entry to the one from the warning.
    EXPECT_EQ(badge.size(), 1);
}

// The disk refuses the settings file for a while; nothing else writes a setting afterwards.
class SettingsOutageTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        App->health.bugsBadgeInc = [this](const QString& e) { badge << e; };
    }
    void TearDown() override
    {
        // The test's fault function holds references to local variables that are gone by now. It
        // is removed before the base TearDown, where a write would still call it.
        zsys::setDiskFaultForTests({});
        AppFixture::TearDown();
    }
    QStringList badge;
};

TEST_F(SettingsOutageTest, ValuesARefusedWriteKeptAreStoredByTheRetryOnceTheDiskTakesThem)
{
    const QString ini = folder.file("zorvane.ini");
    const QByteArray before = TempProgramFolder::readText(ini).toUtf8();
    int writes = 0;
    bool full = true;
    // Returning 0 lets the step go ahead; an errno value makes it fail. Steps other than Write
    // pass and are not counted.
    zsys::setDiskFaultForTests([&](zsys::DiskStep step, qint64) {
        if (step != zsys::DiskStep::Write)
            return 0;
        ++writes;
        return full ? ENOSPC : 0;
    });
    App->Ini->writeString("main", "title", "Радио Север");
    EXPECT_EQ(TempProgramFolder::readText(ini).toUtf8(), before);
    // The refused value is kept in memory, so readers see the new title although the file is
    // unchanged.
    EXPECT_EQ(App->Ini->readString("main", "title"), "Радио Север");

    // While the disk stays full the tick tries again every 30 s, not every second.
    const int refused = writes;
    for (int s = 0; s < 59; ++s) {
        zsys::Clock::advanceMs(1000);
        App->retryUnsavedSettings();
    }
    // Two tries 30 s apart fit into 59 ticks of one second; a try on each tick would make 59.
    EXPECT_EQ(writes - refused, 2);
    // Repeated refusals give a single log line, however many tries fail.
    EXPECT_EQ(logText().count("Настройки не записаны: "), 1);
    ASSERT_TRUE(waitFor([this] { return !badge.isEmpty(); }));
    EXPECT_TRUE(badge[0].startsWith("Настройки не записаны: ")) << badge[0].toStdString();

    full = false;
    // Thirty ticks cover one full retry interval, and the loop ends early once a write succeeds.
    for (int s = 0; s < 30 && !App->Ini->lastWriteOk(); ++s) {
        zsys::Clock::advanceMs(1000);
        App->retryUnsavedSettings();
    }
    EXPECT_TRUE(App->Ini->lastWriteOk());
    // A fresh IniFile reads what is on the disk, where App->Ini could answer from memory.
    EXPECT_EQ(zsys::IniFile(ini).readString("main", "title"), "Радио Север");
    EXPECT_EQ(logText().count("Настройки снова записываются в zorvane.ini"), 1);
    EXPECT_EQ(badge.size(), 1);
}

}  // namespace
