// The audio page's sound checks and monitoring over the real engine on the null device (manual
// clock), and the sound-check files the build makes.
#include "AudioPageHarness.h"
#include "controls/LevelBar.h"
#include "core/Resources.h"
#include "settings/logic/SoundCheckLogic.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

namespace {

// A character adds its low byte XOR 0x20844, and the sum is negated. For "a", 0x61 ^ 0x20844 =
// 0x20825 = 133157, so the id is -133157; "ab" adds 133158 and gives -266315. Empty text gives 0.
TEST(SoundCheckRules, TheTestFileIdIsMinusTheSumOfTheLowBytesXorAndNeverPositive)
{
    const struct {
        QString text;
        int32_t id;
    } cases[] = {
        {QStringLiteral("a"), -(0x61 ^ 0x20844)},
        {QStringLiteral("ab"), -((0x61 ^ 0x20844) + (0x62 ^ 0x20844))},
        {QStringLiteral("Ж"), -(0x16 ^ 0x20844)},  // U+0416: its low byte only
        {QStringLiteral("яЯ"), -((0x4F ^ 0x20844) + (0x2F ^ 0x20844))},
        {QString(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zset::micCheckId(c.text), c.id) << c.text.toStdString();
    // An address long enough to pass the 32-bit range stays a test id.
    const QString longUrl = QStringLiteral("http://radio.example/") + QString(20000, QLatin1Char('x'));
    // An "x" adds 133180, so 20000 of them make 2,663,600,000, above the int32_t limit of
    // 2,147,483,647. The id still has to be negative and still change with one more character.
    EXPECT_LT(zset::micCheckId(longUrl), 0);
    EXPECT_NE(zset::micCheckId(longUrl), zset::micCheckId(longUrl + "y"));
}

TEST(SoundCheckRules, ProgressTimeAndSeekOfDeckOne)
{
    // A length of 0 gives 0 instead of a division by zero. Other values are rounded, not cut: 1015
    // / 2000 is 50.75 % and gives 51, while 5 / 1000, exactly 0.5 %, gives 0.
    const struct {
        int64_t pos, len;
        int percent;
    } progress[] = {{0, 0, 0}, {500, 1000, 50}, {5, 1000, 0}, {1005, 2000, 50}, {1015, 2000, 51}, {1000, 1000, 100}};
    for (const auto& c : progress)
        EXPECT_EQ(zset::progressPercent(c.pos, c.len), c.percent) << c.pos << "/" << c.len;
    // Exact halves go to the even second: 4.5 gives 4 and 5.5 gives 6. Rounding comes before the
    // split into minutes, so 59.6 becomes 1:00 and not 0:60.
    const struct {
        double s;
        const char* text;
    } times[] = {{0, "0:00"}, {5.0, "0:05"}, {4.5, "0:04"}, {5.5, "0:06"}, {59.6, "1:00"}, {754, "12:34"}};
    for (const auto& c : times)
        EXPECT_EQ(zset::playedTime(c.s), QString::fromLatin1(c.text)) << c.s;
    // 1764000 bytes are ten seconds of 44100 Hz at four bytes a frame; 25 % is 441000.
    EXPECT_EQ(zset::seekByte(1764000, 25), 441000);
    EXPECT_EQ(zset::seekByte(1764000, 0), 0);
    EXPECT_EQ(zset::seekByte(1764000, 100), 1764000);
}

TEST(SoundCheckRules, TheSpectrumBoxScalesEachChannelIntoItsHalf)
{
    // The channels are interleaved: point i of channel c is fft[2 * i + c]. A curve has 513
    // entries, a starting point on the base line and then 512 points, so point i is found at index
    // i + 1.
    std::vector<float> fft(1025, 0.0f);
    fft[0] = 0.02f;    // left, point 0: 0.02 × 1500 = 30
    fft[3] = -0.01f;   // right, point 1: |v| × 1500 = 15
    fft[1022] = 0.002f;  // left, point 511: log10(1000) × 15 = 45
    const auto left = zset::deckSpectrumCurve(1024, 200, fft.data(), 0, false);
    ASSERT_EQ(left.size(), 513);
    EXPECT_EQ(left[0], QPoint(0, 200));  // from the bottom of its half
    EXPECT_EQ(left[1], QPoint(0, 170));
    const auto right = zset::deckSpectrumCurve(1024, 200, fft.data(), 1, false);
    EXPECT_EQ(right[0], QPoint(512, 200));
    // The right half begins at x = 512, so its point 1 is at 513. Y grows downwards: 200 - 15 =
    // 185.
    EXPECT_EQ(right[2], QPoint(513, 185));
    const auto logLeft = zset::deckSpectrumCurve(1024, 200, fft.data(), 0, true);
    EXPECT_EQ(logLeft[512], QPoint(511, 155));
    // The logarithm of zero is not finite, so silent points need a floor.
    EXPECT_EQ(logLeft[2].y(), 200);  // silence stays on the base line

    std::vector<float> hum(1025, 0.0f);
    // Point 10 of the left channel. It lands at index 11 and x = 20, two pixels per point, which
    // humLineX also follows: 3 gives 6. The value 40 lifts it 80 above the base at 100.
    hum[2 * 10] = 40.0f;
    const auto h = zset::humCurve(2048, 100, hum.data());
    EXPECT_EQ(h[0], QPoint(0, 100));
    EXPECT_EQ(h[11], QPoint(20, 20));
    EXPECT_EQ(zset::humLineX(2048, 3), 6);
}

TEST(SoundCheckRules, TheSpeechTestSaysWhatTheAnnouncerAnswered)
{
    EXPECT_EQ(zset::speechTestHint(4), "Ожидайте или ошибка синтеза");
    EXPECT_EQ(zset::speechTestHint(2), "Запущен синтез. Нажмите ещё раз");
    EXPECT_EQ(zset::speechTestHint(3), "TTS отключен");
    // An empty string means there is nothing to tell the user.
    EXPECT_TRUE(zset::speechTestHint(1).isEmpty());
    EXPECT_TRUE(zset::speechTestHint(0).isEmpty());
}

// Float stereo of a whole file, decoded by the audio library (FFmpeg).
std::vector<float> decodeAll(const QString& path)
{
    auto& lib = zaudio::AudioLib::instance();
    const auto h = lib.streamCreateFile(path.toStdString());
    std::vector<float> out;
    // A file that can't be opened yields an empty vector, which the callers' size checks then
    // reject.
    if (h == 0)
        return out;
    std::vector<float> buf(2 * 4410);
    // channelGetData counts in frames here, so n frames bring 2 * n floats. Zero ends the loop,
    // and so does a negative result.
    for (int n; (n = lib.channelGetData(h, buf.data(), 4410)) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * n);
    lib.streamFree(h);
    return out;
}

// Takes interleaved stereo and a range in frames. Samples past the end are skipped, but the sum is
// still divided by the frames asked for, so a range that overruns gives too low a level. frames
// must not be zero.
double rms(const std::vector<float>& s, size_t fromFrame, size_t frames, int channel)
{
    double sum = 0;
    for (size_t i = fromFrame; i < fromFrame + frames && 2 * i + 1 < s.size(); ++i)
        sum += double(s[2 * i + channel]) * s[2 * i + channel];
    return std::sqrt(sum / double(frames));
}

class SoundChecks : public AudioPageTest {
protected:
    QString shipped(const QString& file) const
    {
        return zorvaneResource(zset::soundCheckFolder() + "/" + file);
    }
    int player1Id() const { return App->bassPlayers[1].ID; }
};

TEST_F(SoundChecks, EveryShippedSoundDecodesAndTheBalanceCheckGoesLeftThenRight)
{
    QStringList files;
    // Taken from the page's own table, so a sound added there is checked here too. The effect
    // sample is not part of this loop and is added by hand.
    for (const auto& c : zset::kSoundChecks)
        files << shipped(QString::fromUtf8(c.file));
    files << zorvaneResource("mp3/fx/fx_appl.mp3");
    for (const QString& f : files) {
        ASSERT_FALSE(f.isEmpty());
        const auto pcm = decodeAll(f);
        // size() counts floats, two per frame, so the limit is one second at 44100 Hz.
        EXPECT_GT(pcm.size(), size_t(2 * 44100)) << f.toStdString();  // over a second of sound
        EXPECT_GT(rms(pcm, 0, pcm.size() / 2, 0), 0.01) << f.toStdString();
    }
    const auto lr = decodeAll(shipped("left right check.mp3"));
    // Dividing by 4 is two floats per frame times two halves. The measurements below leave out
    // 4410 frames, a tenth of a second, at both ends of a half, so the changeover between the
    // sides doesn't spill into the quiet channel.
    const size_t half = lr.size() / 4;  // frames in each half
    ASSERT_GT(half, size_t(44100));
    EXPECT_GT(rms(lr, 4410, half - 8820, 0), 0.1);
    EXPECT_LT(rms(lr, 4410, half - 8820, 1), 0.01);
    EXPECT_LT(rms(lr, half + 4410, half - 8820, 0), 0.01);
    EXPECT_GT(rms(lr, half + 4410, half - 8820, 1), 0.1);
}

TEST_F(SoundChecks, ASecondPressStopsTheItemWithAFadeAndAnotherButtonStartsItsOwn)
{
    auto& p = open();
    p.soundCheckButtons[0]->click();  // Balance
    const QString balance = shipped("left right check.mp3");
    // Playback moves on when the test advances the engine's clock, hence a step after a press and
    // before the state is read.
    lib().advance(50);
    ASSERT_TRUE(App->bassIsPlay(1));
    EXPECT_EQ(App->bassPlayers[1].filename, balance);
    EXPECT_EQ(player1Id(), zset::micCheckId(balance));
    EXPECT_EQ(p.fileEdit->text(), "left right check.mp3");
    EXPECT_EQ(p.filename1, balance);
    EXPECT_TRUE(dialogs.questions.isEmpty());  // nothing was on air

    // Another button: its own item on the same player, after the question (a deck plays).
    p.soundCheckButtons[1]->click();  // Phase
    // The balance sound is itself a check, yet the question comes: a deck that plays counts as on
    // air when another button is pressed.
    ASSERT_EQ(dialogs.questions, QStringList{"У вас, похоже, играет эфир. Прервать?"});
    lib().advance(50);
    EXPECT_EQ(player1Id(), zset::micCheckId(shipped("in-phase.mp3")));
    EXPECT_TRUE(App->bassIsPlay(1));

    // The same button again: a 500 ms fade, no question.
    p.soundCheckButtons[1]->click();
    EXPECT_EQ(dialogs.questions.size(), 1);
    // 250 ms is inside the 500 ms fade, and 250 + 400 = 650 is past it.
    lib().advance(250);
    EXPECT_TRUE(App->bassIsPlay(1));  // still fading
    lib().advance(400);
    EXPECT_FALSE(App->bassIsPlay(1));
}

TEST_F(SoundChecks, NoStopsNothingAndThePreviewPlayerNeverAsks)
{
    // Check ids are never positive, so a track with id 42 can't be taken for a check's own item.
    playOn(1, 42);  // a real track on air
    auto& p = open();
    dialogs.answerYes = false;
    p.soundCheckButtons[2]->click();  // DC, on deck 1
    EXPECT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(player1Id(), 42);
    EXPECT_TRUE(App->bassIsPlay(1));

    // Player 0 carries the preview. Deck 1 is playing all the while, but since it isn't touched
    // the number of questions stays at one.
    p.previewPlayButton->click();  // player 0: no question
    lib().advance(50);
    EXPECT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(App->bassPlayers[0].ID, -2);
    EXPECT_TRUE(App->bassIsPlay(0));
    p.previewPlayButton->click();
    lib().advance(600);
    EXPECT_FALSE(App->bassIsPlay(0));
    EXPECT_EQ(player1Id(), 42);
    // The line is written for the press that starts and for the press that stops.
    EXPECT_EQ(logText().count("FrameOptionsAudio.sSpeedButtonPreviewPlayClick done"), 2);

    // The second test track plays on deck 2 after Yes.
    dialogs.answerYes = true;
    p.soundCheckButtons[8]->click();
    lib().advance(50);
    EXPECT_TRUE(App->bassIsPlay(2));
    EXPECT_EQ(App->bassPlayers[2].filename, shipped("Zorvane test track 2.mp3"));
    EXPECT_LT(App->bassPlayers[2].ID, 0);
}

TEST_F(SoundChecks, TheMeterTimerFollowsDeckOneAndADragSeeksIt)
{
    const QString f = soxFile("ten.wav", {"synth", "10", "sine", "440", "vol", "0.3"});
    ASSERT_EQ(App->bassPlay(1, f, 7), "");
    auto& p = open();
    // With the timer stopped, the labels change through the direct calls below and not at moments
    // the test can't predict.
    p.JvThreadTimer1.stop();  // the test ticks it
    const auto h = App->bassPlayers[1].hStream;
    const int64_t len = lib().channelGetLength(h);
    // Lengths and positions are in bytes, four per frame: 10 * 44100 * 4 = 1764000.
    ASSERT_EQ(len, 10 * 44100 * 4);
    ASSERT_TRUE(lib().channelSetPosition(h, len / 2));  // deck 1 at 5 s
    p.JvThreadTimer1Timer();
    EXPECT_EQ(p.progressBar->value(), 50);
    EXPECT_EQ(p.timeLabel->text(), "0:05");
    EXPECT_EQ(p.durationBytes, len);

    // Setting the value from code seeks like a drag: 25 % of the length is byte 441000.
    p.progressBar->setValue(25);
    EXPECT_EQ(lib().channelGetPosition(h), len / 4);

    App->bassRmsLeftAir = 16000;
    App->bassRmsRightPreview = 300;
    App->bassMasterVolume = 0.5f;
    // The tick moves the master bar to the engine's 0.5, that is 50. The file must stay the same
    // byte for byte, or following the engine would be saved as if the user had moved the bar.
    const QByteArray before = iniBytes();
    p.JvThreadTimer1Timer();
    EXPECT_EQ(p.airMeterL->position(), 16000);
    EXPECT_EQ(p.previewMeterR->position(), 300);
    EXPECT_EQ(p.masterBar->value(), 50);
    EXPECT_EQ(iniBytes(), before);  // following the engine writes nothing

    App->bassStop(1, 0);
    lib().advance(50);
    p.JvThreadTimer1Timer();
    EXPECT_EQ(p.timeLabel->text(), "остановлен");
    EXPECT_EQ(p.progressBar->value(), 25);  // keeps its last place
}

TEST_F(SoundChecks, LineInListeningEffectsAndTheLeavingPage)
{
    auto& p = open();
    p.lineinPreviewButton->click();
    lib().advance(50);
    // Listening to the line input uses the same player 0 as the preview, with a fixed word in
    // place of a path and its own id, -1.
    EXPECT_EQ(App->bassPlayers[0].filename, "linein");
    EXPECT_EQ(App->bassPlayers[0].ID, -1);
    EXPECT_TRUE(App->bassIsPlay(0));
    p.lineinPreviewButton->click();
    lib().advance(600);
    EXPECT_FALSE(App->bassIsPlay(0));
    EXPECT_TRUE(logText().contains("sSpeedButtonPreviewLineinClick: start"));
    EXPECT_TRUE(logText().contains("sSpeedButtonPreviewLineinClick: stop"));

    // Written after the page was opened, so the volume has to be read when the button is pressed.
    App->Ini->writeFloat("audio", "fxVolume", 0.5);
    p.fxTestButton->click();
    lib().advance(50);
    EXPECT_TRUE(App->bassIsPlay(5));
    EXPECT_EQ(App->bassPlayers[5].filename, zorvaneResource("mp3/fx/fx_appl.mp3"));
    EXPECT_FLOAT_EQ(App->bassPlayers[5].volume, 0.5f);

    p.soundCheckButtons[7]->click();  // test track 1 on deck 1
    lib().advance(50);
    ASSERT_TRUE(App->bassIsPlay(1));
    // Leaving the page ends the check it started on deck 1, given 600 ms to finish, and stops the
    // meter timer.
    p.Inout();
    lib().advance(600);
    EXPECT_FALSE(App->bassIsPlay(1));
    EXPECT_FALSE(p.JvThreadTimer1.isActive());
}

TEST_F(SoundChecks, StreamTestsWorkWithTheSwitchOffAndShowWhatWentWrong)
{
    auto& p = open();
    ASSERT_FALSE(p.streaminSwitch->isChecked());
    EXPECT_FALSE(p.streamTestButton->isEnabled());  // no address yet
    p.streamInEdit->setText("http://127.0.0.1:1/none.mp3");
    EXPECT_TRUE(p.streamTestButton->isEnabled());
    // The address is on the local machine, so the failure needs no outside network. The hint is
    // expected as soon as click() returns, without waiting.
    p.streamTestButton->click();
    ASSERT_EQ(dialogs.hints.size(), 1);
    EXPECT_FALSE(dialogs.hints[0].isEmpty());
    EXPECT_EQ(dialogs.hintMs.value(0), 3000);
    EXPECT_FALSE(App->bassIsPlay(0));
}

TEST_F(SoundChecks, TheSpeechTestSpeaksAPhraseOfItsOwnAndSaysWhatHappened)
{
    auto& p = open();
    p.ttsPreviewTestButton->click();
    EXPECT_TRUE(p.ttsMicCheck.startsWith("1. 2. 3. Microphone check. Проверка микрофона. "));
    const QString phrase = p.ttsMicCheck;
    EXPECT_TRUE(logText().contains("TFrameOptionsAudio.sBitBtn14Click: result=2 " + phrase));
    // The result code 2 is logged during the click, but the hint is waited for. Its text is the
    // one speechTestHint gives for 2.
    ASSERT_TRUE(waitFor([&] { return !dialogs.hints.isEmpty(); }));
    EXPECT_EQ(dialogs.hints[0], "Запущен синтез. Нажмите ещё раз");
    EXPECT_EQ(p.ttsMicCheck, phrase);  // the same phrase for the page's life
    // A second page, never initialised, with its handler called directly: its phrase has to differ
    // from the first page's.
    TFrameOptionsAudio other;
    other.sBitBtn14Click(true);
    EXPECT_NE(other.ttsMicCheck, phrase);
}

TEST_F(SoundChecks, TheFileFieldOpensTheFileChoiceAndPlaysTheChoiceOnDeckOne)
{
    auto& p = open();
    // Set before the click, because the recorder answers the file dialog at once with this value.
    dialogs.fileToOpen = shipped("white noise.mp3");
    QTest::mouseClick(p.fileEdit, Qt::LeftButton);
    ASSERT_EQ(dialogs.fileDialogs, QStringList{"Выберите звуковой файл для проверки | Звуковые файлы (*.mp3)"});
    lib().advance(50);
    EXPECT_EQ(App->bassPlayers[1].filename, dialogs.fileToOpen);
    // The page keeps the full path, while the field shows the bare file name.
    EXPECT_EQ(p.filename1, dialogs.fileToOpen);
    EXPECT_EQ(p.fileEdit->text(), "white noise.mp3");
}

}  // namespace
