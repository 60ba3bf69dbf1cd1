/*
 * Feeds generated sounds to the wave scanner and checks the levels, fade points, gain, tempo and
 * warning text it returns. A table pairs a signal with its own check; the parameterised test
 * writes the signal to a WAV file, scans it, collects the log and hands both to the check. Two
 * further tests cover files that cannot be opened and a scan stopped halfway. Expected slot counts
 * are worked out from the sample rate, the channels and 16-bit samples.
 */
#include "WaveTestSupport.h"

#include "core/WaveScan.h"
#include "platform/audio/AudioLib.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wavetest;
using zwave::WaveResult;

namespace {

// What a check gets to see: the scan's result and the lines it logged on the way.
struct Scanned {
    WaveResult r;
    QStringList log;
};

// One row of the table. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores. The signal returns the sample for a time in seconds and a channel.
struct ScanCase {
    const char* name;
    int rate, chans;
    double seconds;
    std::function<double(double, int)> signal;
    std::function<void(const Scanned&)> check;
};

// The numbers in the silence text, "1,2" read as 1.2.
double num(const QString& s) { return QString(s).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(); }

// The 2.0 is the two bytes of a 16-bit sample. At 44100 Hz stereo, one slot of 5000 bytes lasts
// 5000 / 176400 = 0.028 s.
double slotsToSec(int count, int rate, int chans) { return double(count) * zwave::kSlotBytes / (2.0 * rate * chans); }

QString windowsLine(const QStringList& log)
{
    for (const QString& l : log)
        if (l.startsWith(QStringLiteral("bassWaveScanner: will scan")))
            return l;
    // Without such a line the empty result makes the comparison in the check fail.
    return {};
}

// Silence gives no gain and a fade-in at 0, and the fade-out falls at the end of the track,
// rounded to a tenth: 706 slots are 20.01 s and give 20.0. Hiss below the threshold must end the
// same way as digital silence.
void expectSilentThroughout(const Scanned& s, int rate, int chans)
{
    EXPECT_EQ(s.r.error, QStringLiteral("Тишина на протяжении всего трека"));
    EXPECT_EQ(s.r.volume, 0.0);
    EXPECT_EQ(s.r.fadeinPosSec, 0.0);
    ASSERT_FALSE(s.r.left.empty());
    EXPECT_NEAR(s.r.fadeoutPosSec, zwave::roundTenth(slotsToSec(int(s.r.left.size()), rate, chans)), 1e-9);
}

const std::vector<ScanCase>& cases()
{
    // Built on first call, so the table is ready when the test suite asks for its size and names,
    // whatever the order of static initialisation.
    static const std::vector<ScanCase> all = {
        {"FiveSecondSilenceAfterTheFirstSecondIsReportedWithBothTimes", 44100, 2, 60,
         [](double t, int) { return t >= 1 && t < 6 ? 0.0 : tone(t, 0.5); },
         [](const Scanned& s) {
             // The groups are start, end, start as a clock time, seconds left to the end, and two
             // slot numbers, the first of which is the track's total.
             static const QRegularExpression re(
                 QStringLiteral("^Тишина с ([0-9,]+) по ([0-9,]+) сек\\. \\((\\d+:\\d\\d:\\d\\d)\\), за ([0-9,]+) с до "
                                "конца \\((\\d+)-(\\d+)\\)$"));
             const auto m = re.match(s.r.error);
             ASSERT_TRUE(m.hasMatch()) << s.r.error.toStdString();
             EXPECT_NEAR(num(m.captured(1)), 1.0, 0.1);
             EXPECT_NEAR(num(m.captured(2)), 6.0, 0.1);
             EXPECT_EQ(m.captured(3), QStringLiteral("0:00:01"));
             // The time left is counted from the end of the silence: 60 - 6 = 54 s.
             EXPECT_NEAR(num(m.captured(4)), 54.0, 0.1);
             EXPECT_EQ(m.captured(5).toInt(), int(s.r.left.size()));
             EXPECT_NEAR(s.r.volume, 2.0, 0.01);
         }},
        {"ThreeSecondSilenceIsNotReported", 44100, 2, 20,
         [](double t, int) { return t >= 1 && t < 4 ? 0.0 : tone(t, 0.5); },
         [](const Scanned& s) { EXPECT_EQ(s.r.error, QString()); }},
        {"SilentTailInsideTheLast45SecondsIsNoWarning", 44100, 2, 60,
         [](double t, int) { return t < 40 ? tone(t, 0.5) : 0.0; },
         [](const Scanned& s) {
             // The last 45 s of a 60 s track begin at 15 s. The sound stops at 40 s, inside that
             // stretch, so the silence after it is an ordinary ending.
             EXPECT_EQ(s.r.error, QString());
             // the fade-out point is where the sound ends, give or take half a smoothing block
             EXPECT_NEAR(s.r.fadeoutPosSec, 40.0, 1.0);
         }},
        {"SilentTailBeginningBeforeTheFadeOutWindowIsSuspicious", 44100, 2, 60,
         [](double t, int) { return t < 10 ? tone(t, 0.5) : 0.0; },
         [](const Scanned& s) {
             // Here the sound stops at 10 s, before the 15 s mark where the fade-out window
             // begins. The message gives the length of the silent tail, 60 - 10 = 50 s.
             static const QRegularExpression re(QStringLiteral("^Подозрительно длинный конец \\(([0-9,]+) сек\\)$"));
             const auto m = re.match(s.r.error);
             ASSERT_TRUE(m.hasMatch()) << s.r.error.toStdString();
             EXPECT_NEAR(num(m.captured(1)), 50.0, 0.1);
         }},
        {"DigitalSilenceThroughout", 44100, 2, 20, [](double, int) { return 0.0; },
         [](const Scanned& s) { expectSilentThroughout(s, 44100, 2); }},
        {"SilenceThenHissUnderTheThresholdPlaysAtNoGain", 44100, 2, 20,
         [](double t, int) { return t < 2 ? 0.0 : hiss(t, 0.00316); },
         [](const Scanned& s) { expectSilentThroughout(s, 44100, 2); }},
        {"ThirtySecondFileHasSeventyPercentFadeOutWindow", 44100, 2, 30, [](double t, int) { return tone(t, 0.5); },
         [](const Scanned& s) {
             const int total = int(s.r.left.size());
             // 30 * 176400 / 5000 is 1058.4, cut to 1058, plus one: 1059 slots.
             EXPECT_EQ(total, 30 * 176400 / 5000 + 1);
             // The fade-in window is 15 s, or 529 slots. The fade-out window would be longer than
             // the track at 45 s, so it is 70 % of it: 1059 * 0.7 = 741.3, rounded to 741.
             EXPECT_EQ(windowsLine(s.log), QStringLiteral("bassWaveScanner: will scan waveTotalLen=%1, fadeinWindowBytes=%2, "
                                                           "fadeoutWindowBytes=%3")
                                               .arg(total)
                                               .arg(15 * 176400 / 5000)
                                               .arg(int(std::nearbyint(total * 0.7))));
         }},
        {"TenSecondFileHasSeventyPercentWindowsBothWays", 44100, 2, 10, [](double t, int) { return tone(t, 0.5); },
         [](const Scanned& s) {
             const int total = int(s.r.left.size());
             // The track has 353 slots, fewer than the 529 of a 15 s window, so both windows
             // shrink to 70 %: 247.1, rounded to 247.
             const int w = int(std::nearbyint(total * 0.7));
             EXPECT_EQ(windowsLine(s.log),
                       QStringLiteral("bassWaveScanner: will scan waveTotalLen=%1, fadeinWindowBytes=%2, fadeoutWindowBytes=%2")
                           .arg(total)
                           .arg(w));
             // the fade-out window starts at 30 % of the track: a steady tone fades late in it
             EXPECT_GT(s.r.fadeoutPosSec, 8.0);
             EXPECT_LE(s.r.fadeoutPosSec, 10.0);
         }},
        {"LoudStartKeepsTheFadeInAtZero", 44100, 2, 20, [](double t, int) { return tone(t, 0.9); },
         [](const Scanned& s) {
             // The sound is loud from the first slot, so there is no quiet start to skip.
             EXPECT_EQ(s.r.fadeinPosSec, 0.0);
             EXPECT_EQ(s.r.error, QString());
         }},
        {"LoudLeadInMovesTheFadeInBackAtMost30Slots", 44100, 2, 20,
         [](double t, int) { return t < 3 ? 0.0 : tone(t, t < 6 ? 0.1 : 0.9); },
         [](const Scanned& s) {
             // the lead-in from 3 s is loud enough to count, but the point goes back no more than
             // 31 slots (about 0.9 s) from where the loudness rises
             EXPECT_GT(s.r.fadeinPosSec, 4.5);
             // The loudness rises at 6 s and 31 slots are 0.88 s, which puts the point near 5.1 s.
             // A point at the start of the lead-in, 3 s, would fail the lower limit.
             EXPECT_LT(s.r.fadeinPosSec, 6.0);
         }},
        {"QuietLeadInEndsOnItsLastQuietSlot", 44100, 2, 20, [](double t, int) { return t < 3 ? 0.0 : tone(t, 0.8); },
         [](const Scanned& s) { EXPECT_NEAR(s.r.fadeinPosSec, 3.0, 0.05); }},
        {"ClickTrackAt90Bpm", 44100, 2, 60, [](double t, int) { return click(t, 90); },
         [](const Scanned& s) { EXPECT_NEAR(s.r.bpmValue, 90.0, 1.0); }},
        {"ClickTrackAt120Bpm", 44100, 1, 60, [](double t, int) { return click(t, 120); },
         [](const Scanned& s) { EXPECT_NEAR(s.r.bpmValue, 120.0, 1.0); }},
        {"SteadyToneHasNoTempo", 44100, 2, 20, [](double t, int) { return tone(t, 0.5); },
         [](const Scanned& s) { EXPECT_EQ(s.r.bpmValue, 0.0); }},
        {"HighRateStereoFillsEverySlot", 96000, 2, 10, [](double t, int ch) { return tone(t, ch ? 0.25 : 0.5); },
         [](const Scanned& s) {
             // 96000 Hz stereo is 384000 bytes a second, so 10 s fill exactly 768 slots, and the
             // rule of adding one makes 769.
             ASSERT_EQ(s.r.left.size(), size_t(10 * 96000 * 4 / 5000 + 1));
             for (size_t i = 0; i < s.r.left.size(); ++i) {
                 // Going through each slot finds gaps that a look at the middle would miss,
                 // including in the extra slot at the end. The channels have different levels, so
                 // a swap shows as well.
                 ASSERT_NEAR(s.r.left[i], 0.5 * 32768, 200) << "slot " << i;
                 ASSERT_NEAR(s.r.right[i], 0.25 * 32768, 200) << "slot " << i;
             }
             EXPECT_GT(s.r.fadeoutPosSec, 8.5);
             EXPECT_LE(s.r.fadeoutPosSec, 10.0);
         }},
        {"LowRateMonoFillsEverySlot", 22050, 1, 10, [](double t, int) { return tone(t, 0.5); },
         [](const Scanned& s) {
             // Mono at 22050 Hz is 44100 bytes a second: 441000 / 5000 = 88.2, cut to 88, plus
             // one: 89 slots.
             ASSERT_EQ(s.r.left.size(), size_t(10 * 22050 * 2 / 5000 + 1));
             for (size_t i = 0; i < s.r.left.size(); ++i)
                 ASSERT_GT(s.r.left[i], 0.4 * 32768) << "slot " << i;
             // A mono file has one channel, and its levels must appear on both sides.
             EXPECT_EQ(s.r.left, s.r.right);
             // a slot is 0.11 s here: the smoothing blocks reach 1.5 s short of the end
             EXPECT_GT(s.r.fadeoutPosSec, 7.5);
             EXPECT_LE(s.r.fadeoutPosSec, 10.0);
         }},
    };
    return all;
}

// The parameter is an index into cases(), not the case itself.
class WaveScanTable : public ::testing::TestWithParam<size_t> {};

TEST_P(WaveScanTable, Scan)
{
    const ScanCase& c = cases()[GetParam()];
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.wav"));
    ASSERT_TRUE(writeWav(file, c.rate, c.chans, c.seconds, c.signal));
    zaudio::AudioLib lib;
    Scanned s;
    zwave::WaveScan scan(lib, [&](const QString& l) { s.log << l; });
    std::atomic<bool> kill{false};
    s.r = scan.run(file, kill);
    // A scan that broke off has no meaningful results, so the case's own check runs only after a
    // complete one.
    ASSERT_TRUE(s.r.complete) << s.r.error.toStdString();
    c.check(s);
}

// The range is taken from the table's size, so a new row in cases() becomes a test without further
// changes here.
INSTANTIATE_TEST_SUITE_P(Files, WaveScanTable, ::testing::Range(size_t(0), cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(cases()[i.param].name); });

TEST(WaveScan, AFileThatIsNotAudioGivesNoFileAndNoResults)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.mp3"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("these are not sounds");
    f.close();
    zaudio::AudioLib lib;
    zwave::WaveScan scan(lib, {});
    std::atomic<bool> kill{false};
    // A file without audio and a missing file must look the same to the caller: not opened, no
    // levels, and a message ending in the path.
    for (const QString& path : {file, dir.filePath(QStringLiteral("missing.mp3"))}) {
        const WaveResult r = scan.run(path, kill);
        EXPECT_FALSE(r.opened);
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(r.error, QStringLiteral("нет файла ") + path);
        EXPECT_TRUE(r.left.empty());
    }
}

TEST(WaveScan, AStopRequestEndsTheScanWithoutResults)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.wav"));
    ASSERT_TRUE(writeWav(file, 44100, 2, 30, [](double t, int) { return tone(t, 0.5); }));
    zaudio::AudioLib lib;
    std::atomic<bool> kill{false};
    int steps = 0;
    zwave::WaveScan scan(lib, {});
    // The scan calls this function repeatedly while it works. It returns true throughout, so the
    // kill flag is what ends the scan.
    const WaveResult r = scan.run(file, kill, [&] {
        if (++steps == 100)
            kill = true;  // a stop that lands in the middle of the file
        return true;
    });
    // The flag is set during call 100, so at most one more call may follow before the scan notices
    // it.
    EXPECT_LE(steps, 101);
    // opened tells this case from a file that could not be read. Gain and tempo stay at 0, so half
    // a file does not yield values that look finished.
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.volume, 0.0);
    EXPECT_EQ(r.bpmValue, 0.0);
}

}  // namespace
