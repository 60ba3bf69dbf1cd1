/*
 * Checks how pedal reports turn into program events, using a temporary ini file and a clock that
 * stands still unless a test moves it. The learner gets its settings, log path, event sink and
 * time stamp through ports, so its events land in a list the tests can read. learn ties an action
 * to a column and value, and ShowRead then compares a report with what was learned. InitIt is run
 * again after the ini is edited directly or logging is switched on. The tests at the end need no
 * learner: they turn report descriptors into byte counts and build device names.
 */
#include "platform/hid/Hid.h"
#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"
#include "settings/logic/PedalLearner.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using zset::PedalLearner;

class Pedal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time is fixed so that stamps such as [12:00:00.000] can be compared exactly and
        // spacings depend on advanceMs alone.
        zsys::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0)));
        ini = std::make_unique<zsys::IniFile>(dir.path() + QStringLiteral("/zorvane.ini"));
        learner = std::make_unique<PedalLearner>(PedalLearner::Ports{
            ini.get(), dir.path() + QStringLiteral("/HID.log"), [this](const QString& l) { history << l; },
            [] { return zsys::Clock::now().toString(QStringLiteral("HH:mm:ss.zzz")); }});
        // The ini is still empty here, so after the reset a test starts with nothing learned.
        learner->resetActions();
        learner->InitIt();
    }
    // The fixed clock is static and would leak into later tests of the same program if it stayed
    // in place.
    void TearDown() override { zsys::Clock::useSystem(); }
    // A report whose column col holds v (the byte after the first data byte, as the tool counts).
    static QByteArray report(int col, int v)
    {
        // Byte 0 stays zero, so column 2 is byte 3, and columns 0 to 7 fill the nine bytes.
        QByteArray r(9, '\0');
        r[col + 1] = char(v);
        return r;
    }
    // Members are destroyed in reverse order, so the ini outlives the learner that holds its
    // pointer, and the folder outlives both.
    QTemporaryDir dir;
    std::unique_ptr<zsys::IniFile> ini;
    std::unique_ptr<PedalLearner> learner;
    QStringList history;
};

TEST_F(Pedal, ALearnedColumnMatchesExactlyOrWithinFiftyExceptTheExcludedValues)
{
    // The learned 2b is hex, 43. Tolerant matching accepts 0x5D (93, 50 away) and refuses 0x5E
    // (94, 51 away). The excluded list is decimal and wins over the tolerance, so even 43 itself
    // can be shut out; the x and 300 in the last case do not keep 44 from being read.
    const struct {
        bool exact;
        const char* excluded;
        int value;
        bool fires;
    } cases[] = {{true, "", 0x2B, true},    {true, "", 0x2C, false},  {false, "", 0x00, true},
                 {false, "", 0x5D, true},   {false, "", 0x5E, false}, {false, "0;43", 43, false},
                 {false, "0;43", 0, false}, {false, "0;43", 1, true},  {false, "x, 300;44", 44, false}};
    for (const auto& c : cases) {
        learner->learn(1, 2, QStringLiteral("2b"), c.exact, QString::fromUtf8(c.excluded));
        history.clear();
        learner->ShowRead(report(2, c.value));
        EXPECT_EQ(history.size(), c.fires ? 1 : 0) << c.exact << " " << c.excluded << " " << c.value;
        if (c.fires)
            EXPECT_TRUE(history[0].endsWith(QStringLiteral("]LEFT")));
    }
    EXPECT_EQ(ini->readString(QStringLiteral("USB"), QStringLiteral("LearnBox1_value")), QStringLiteral("2b"));
    EXPECT_EQ(learner->resultLines[0], QStringLiteral("№2 = 43 o0 - x, 300;44"));
    // 93 lies exactly 50 above 43, so this report fires, and a time stamp takes the place of the
    // learned description.
    learner->ShowRead(report(2, 43 + 50));
    EXPECT_EQ(learner->resultLines[0], QStringLiteral("[12:00:00.000]-"));
}

TEST_F(Pedal, OnPressEveryMatchingReportFiresOnReleaseOnlyTheFirstReportAfterIt)
{
    learner->learn(3, 0, QStringLiteral("01"), true, QString());
    for (int i = 0; i < 3; ++i)
        learner->ShowRead(report(0, 1));
    learner->ShowRead(report(0, 0));
    EXPECT_EQ(history.size(), 3);

    history.clear();
    // Mode 1 holds the event back until the column stops matching. The second zero report shows
    // that one release gives one event.
    learner->mode = 1;
    for (int i = 0; i < 3; ++i)
        learner->ShowRead(report(0, 1));
    EXPECT_TRUE(history.isEmpty());
    learner->ShowRead(report(0, 0));
    learner->ShowRead(report(0, 0));
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(history[0].endsWith(QStringLiteral("]Микрофон включен")));
}

TEST_F(Pedal, EventsWithAMinimumSpacingAreRejectedWhenTooSoonAndTheRejectionRestartsIt)
{
    learner->learn(5, 1, QStringLiteral("ff"), true, QString());  // NextTrack, 864 ms
    learner->learn(7, 3, QStringLiteral("10"), true, QString());  // FX0, 1382.4 ms
    // The spacing runs from the last attempt, accepted or not: 500 ms after the rejection is too
    // soon, although 1300 ms have passed since the accepted event. FX0 fires at the same instant
    // as NEXT TRACK, so the two actions are timed separately. 1382 and 1383 lie on either side of
    // 1382.4.
    const struct {
        int action, col, value, afterMs;
        const char* text;
    } steps[] = {{5, 1, 0xFF, 0, "NEXT TRACK"},   {5, 1, 0xFF, 800, " отклонено, мало прошло"},
                 {5, 1, 0xFF, 500, " отклонено, мало прошло"}, {5, 1, 0xFF, 865, "NEXT TRACK"},
                 {7, 3, 0x10, 0, "FX0"},          {7, 3, 0x10, 1382, " отклонено, мало прошло"},
                 {7, 3, 0x10, 1383, "FX0"}};
    for (const auto& s : steps) {
        zsys::Clock::advanceMs(s.afterMs);
        history.clear();
        learner->ShowRead(report(s.col, s.value));
        ASSERT_EQ(history.size(), 1);
        EXPECT_TRUE(history[0].endsWith(QStringLiteral("]") + QString::fromUtf8(s.text))) << history[0].toStdString();
    }
    // The codes are the action number times ten. The effects begin at action 7, so 200 is action
    // 20 and gives FX13 (20 - 7).
    const struct {
        int what;
        const char* text;
    } texts[] = {{10, "LEFT"}, {20, "RIGHT"}, {30, "Микрофон включен"}, {40, "Спутник сигнализирует"},
                 {50, "NEXT TRACK"}, {60, "ЦЕНТРОВКА"}, {70, "FX0"}, {200, "FX13"}};
    for (const auto& t : texts)
        EXPECT_EQ(learner->ShitHappens(t.what, -1), QString::fromUtf8(t.text));
}

TEST_F(Pedal, ForgettingWritesMinusOneAndTheResultLineSaysNotLearned)
{
    learner->learn(5, 4, QStringLiteral("1e "), false, QStringLiteral("3"));
    EXPECT_EQ(learner->actions[5]._value, 30);
    EXPECT_EQ(learner->resultLines[4], QStringLiteral("№4 = 30 o0 - 3"));
    // Column -1 forgets the action, yet the value text is still saved beside it.
    learner->learn(5, -1, QStringLiteral("1e"), true, QString());
    EXPECT_EQ(ini->readInteger(QStringLiteral("USB"), QStringLiteral("LearnBox5_item"), 0), -1);
    EXPECT_EQ(ini->readString(QStringLiteral("USB"), QStringLiteral("LearnBox5_value")), QStringLiteral("1e"));
    EXPECT_EQ(learner->resultLines[4], QStringLiteral("n/a"));
    // Values that are not numbers read as 0; an action above the list is loaded all the same.
    ini->writeString(QStringLiteral("USB"), QStringLiteral("LearnBox20_item"), QStringLiteral("6"));
    ini->writeString(QStringLiteral("USB"), QStringLiteral("LearnBox20_value"), QStringLiteral("zz"));
    learner->InitIt();
    EXPECT_EQ(learner->actions[20]._item, 6);
    EXPECT_EQ(learner->actions[20]._value, 0);
    // An all-zero report matches the value 0 in column 6. Action 5 was forgotten, so FX13 is the
    // one event.
    learner->ShowRead(report(6, 0));
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(history[0].endsWith(QStringLiteral("]FX13")));
}

TEST_F(Pedal, AWrittenReportIsIdZeroThenTheBoxesThenZeros)
{
    QStringList shown;
    // Twelve bytes are the id, eight boxes and three zeros. Blank boxes are shown as 00.
    const QByteArray r = PedalLearner::writeReport({"01", "ff", "", "", "", "", "", ""}, 12, &shown);
    EXPECT_EQ(r, QByteArray::fromHex("0001ff000000000000000000"));
    EXPECT_EQ(shown, (QStringList{"01", "ff", "00", "00", "00", "00", "00", "00"}));
    // The space inside the first box is dropped, and g, which is no hex digit, becomes 0.
    EXPECT_EQ(PedalLearner::writeReport({"0 1", "g"}, 3), QByteArray::fromHex("000100"));
    EXPECT_EQ(PedalLearner::testReport(2, 0x80), QByteArray::fromHex("00000080000000000000"));
    // The leading aa sits in the id's place and is not counted as a column.
    EXPECT_EQ(PedalLearner::columns(QByteArray::fromHex("aa0102")),
              (std::array<quint8, 8>{1, 2, 0, 0, 0, 0, 0, 0}));  // a short report reads 0 beyond its end
}

TEST_F(Pedal, HidLogStopsAtItsCapWithALineSayingSo)
{
    learner->logAll = true;
    learner->InitIt();
    ASSERT_TRUE(learner->logOpen());
    // The loop ends as soon as the log closes itself; 40000 is a bound that keeps a missing cap
    // from running on for ever.
    for (int i = 0; i < 40000 && learner->logOpen(); ++i)
        learner->ShowRead(report(0, i & 0xFF));
    EXPECT_FALSE(learner->logOpen());
    QFile f(dir.path() + QStringLiteral("/HID.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // The entry that crosses the cap and the closing line may run past it, hence the slack.
    EXPECT_LT(all.size(), PedalLearner::kLogCap + 4096);
    // A line break at the end would leave an empty last section, so it is trimmed first.
    const QString last = QString::fromUtf8(all).trimmed().section(QStringLiteral("\r\n"), -1);
    EXPECT_TRUE(last.contains(QStringLiteral("-остановлено, превышен размер "))) << last.toStdString();
    EXPECT_TRUE(all.contains("-started"));
}

TEST(HidDescriptor, TheBootKeyboardHasEightInputBytesAndOneOutputByteWithoutIds)
{
    const QByteArray keyboard = QByteArray::fromHex(
        "05010906a101050719e029e71500250175019508810295017508810195057501050819012905910295017503910195067508"
        "150025650507190029658100c0");
    const auto layout = zhid::parseReportDescriptor(keyboard);
    EXPECT_FALSE(layout.numbered);
    // Without report ids the bytes are counted under id 0.
    EXPECT_EQ(layout.inputBytes(0), 8);
    EXPECT_EQ(layout.outputBytes(0), 1);
    EXPECT_EQ(layout.firstOutputId(), 0);
}

TEST(HidDescriptor, NumberedReportsAreCountedPerIdAndGlobalsSurviveAPushAndPop)
{
    // Id 1: 4 input bytes; id 2: 2 input bytes (after a pushed and popped 16-bit size);
    // id 3: 8 output bytes; a long item in between is skipped.
    const QByteArray d = QByteArray::fromHex(
        "0600ff0901a101"
        "85017508950481 02"
        "a4 7510 9501 b4"
        "8502 9502 8102"
        "fe020011aa"
        "8503 9508 9102"
        "c0");
    const auto layout = zhid::parseReportDescriptor(d);
    EXPECT_TRUE(layout.numbered);
    EXPECT_EQ(layout.inputBytes(1), 4);
    EXPECT_EQ(layout.inputBytes(2), 2);
    EXPECT_EQ(layout.outputBytes(3), 8);
    // Ids 1 and 2 carry only input, so 3 is the first id with output. Nothing is booked under id 0
    // here.
    EXPECT_EQ(layout.firstOutputId(), 3);
    EXPECT_EQ(layout.outputBytes(0), 0);
    // A cut descriptor stops at its last whole item.
    EXPECT_EQ(zhid::parseReportDescriptor(d.left(10)).inputBytes(1), 0);
}

TEST(HidDevices, NamesFollowVendorAndProductOrTheIds)
{
    zhid::DeviceInfo d;
    d.vendorId = 0x0c45;
    d.productId = 0x7403;
    // With no names the ids stand in as four hex digits, so 0x0c45 keeps its leading zero.
    EXPECT_EQ(zhid::DeviceName(d), QStringLiteral("Device VID=0c45 PID=7403"));
    d.vendorName = QStringLiteral("PCsensor");
    d.productName = QStringLiteral("FootSwitch");
    d.serialNumber = QStringLiteral("42");
    EXPECT_EQ(zhid::DeviceName(d), QStringLiteral("PCsensor FootSwitch (Serial=42)"));
}

}  // namespace
