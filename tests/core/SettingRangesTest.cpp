/*
 * Checks that numbers read through a guarded IniFile stay within the range of their key while the
 * file keeps what was written. A level out of range gives way to the caller's default, an integer
 * moves to the nearest bound. The first fixture guards a bare IniFile and collects the notes; the
 * second starts from a program folder with a bad value and follows the notice to the log and the
 * error badge.
 */
#include "core/SettingRanges.h"
#include "platform/sys/IniFile.h"

#include "support/AppFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using zsys::IniFile;

namespace {

class SettingRangesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared before `ini`, so it is destroyed after the object whose guard holds a callback
    // writing to it.
    QStringList notes;
    std::unique_ptr<IniFile> ini;

    void load(const QByteArray& text)
    {
        QFile f(dir.path() + "/zorvane.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Pushes the buffered text to disk before IniFile opens the same file.
        f.close();
        ini = std::make_unique<IniFile>(f.fileName());
        guardSettingRanges(*ini, [this](const QString& s) { notes << s; });
    }
};

TEST_F(SettingRangesTest, NumbersTheAirCannotLiveWithAreReadWithinRange)
{
    load("[audio]\nmasterVolume=-1\nttsVolume=1e308\nmixer1=0.5\nlineinBalance=-1000\n"
         "[rotator]\ngenerateDuration=2147483647\nuseSweeperGap=-5\n"
         "[air]\nwatchdogTresholdSec=0\n");
    // A level out of range plays at the reader's usual level, never silent.
    EXPECT_DOUBLE_EQ(ini->readFloat("audio", "masterVolume", 0.9), 0.9);
    // 1e308 is still a finite double, so parsing accepts it and only the range check can turn it
    // down.
    EXPECT_DOUBLE_EQ(ini->readFloat("audio", "ttsVolume", 0.8), 0.8);
    EXPECT_DOUBLE_EQ(ini->readFloat("audio", "mixer1", 0.8), 0.5);
    EXPECT_EQ(ini->readInteger("audio", "lineinBalance", 0), -100);
    // 2147483647 is the largest 32-bit signed integer: it parses without overflow and is then cut
    // to 72. Below the range it works the same way, as with -5 read as 0.
    EXPECT_EQ(ini->readInteger("rotator", "generateDuration", 1), 72);
    EXPECT_EQ(ini->readInteger("rotator", "useSweeperGap", 15), 0);
    EXPECT_EQ(ini->readInteger("air", "watchdogTresholdSec", 7), 1);
    // Keys it does not know keep their numbers.
    EXPECT_EQ(ini->readInteger("ui", "width", -5), -5);
}

TEST_F(SettingRangesTest, EachKeyOutOfRangeIsSaidOnceAndTheFileKeepsItsValue)
{
    load("[rotator]\ngenerateDuration=2147483647\n");
    for (int i = 0; i < 3; ++i)
        ini->readInteger("rotator", "GenerateDuration", 1);
    // Three reads give one note, and the key is asked for in another case than the file's, so
    // range lookup ignores case.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains("generateDuration", Qt::CaseInsensitive));
    EXPECT_TRUE(notes[0].contains("2147483647"));
    EXPECT_TRUE(notes[0].contains("72"));
    // Reading as a string passes the range by and shows the stored number.
    EXPECT_EQ(ini->readString("rotator", "generateDuration"), "2147483647");
}

}  // namespace

namespace {

class ClampedSettingNoticeTest : public AppFixture {
protected:
    // Puts the bad value into the program folder's own zorvane.ini, the one App->Ini reads below.
    void prepareFolder() override
    {
        QFile f(folder.file("zorvane.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[air]\r\nfxEnabled=0\r\n[rotator]\r\ngenerateDuration=2147483647\r\n");
    }
};

TEST_F(ClampedSettingNoticeTest, AClampedSettingIsShownOnTheErrorBadgeNotOnlyLogged)
{
    QStringList badge;
    App->health.bugsBadgeInc = [&badge](const QString& e) { badge << e; };
    EXPECT_EQ(App->Ini->readInteger("rotator", "generateDuration", 3), 72);
    // Counts only badge entries naming this key, so other errors reported by the program do not
    // disturb the result.
    auto said = [&badge] { return badge.filter("generateDuration"); };
    // The badge need not be told during the read itself, so the test polls for it.
    ASSERT_TRUE(waitFor([&] { return !said().isEmpty(); }));
    ASSERT_EQ(said().size(), 1);
    EXPECT_TRUE(said()[0].contains("72")) << said()[0].toStdString();
    // The badge and the log have to carry the same text.
    EXPECT_TRUE(logText().contains(said()[0]));
}

}  // namespace
