// The espeak-ng engine for real, into files, and the markup it is given.
#include "core/SpeechMarkup.h"
#include "platform/speech/SpeechEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zspeech {
namespace {

// Has the real engine speak short texts into a temporary folder and judges the files by wave
// header and length, not by sound. Typed text goes through speechToSsml, the engine writes the
// wave for a voice given by its index, and readHead or wavSeconds measures it. The last test
// checks the markup conversion alone, against a table.
struct WavHead {
    int format = 0, channels = 0, rate = 0, bits = 0;
    double seconds = 0;
};

WavHead readHead(const QString& path)
{
    QFile f(path);
    WavHead h;
    if (!f.open(QIODevice::ReadOnly))
        return h;
    const QByteArray b = f.read(44);
    // Reads n bytes, lowest first. The rate 44100 is stored as 44 AC 00 00 in hex: 68 + 172 x 256
    // = 44100. The uint8_t cast keeps bytes above 127 from turning negative.
    const auto le = [&](int at, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i)
            v |= int(uint8_t(b[at + i])) << (8 * i);
        return v;
    };
    // The size test comes first so the fixed offsets below stay inside the buffer. A file that
    // does not match gives all zeros, which fails the callers' checks.
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 8) != "WAVEfmt ")
        return h;
    h.format = le(20, 2);
    h.channels = le(22, 2);
    h.rate = le(24, 4);
    h.bits = le(34, 2);
    h.seconds = wavSeconds(path);
    return h;
}

int russianVoice(const QList<Voice>& voices)
{
    for (int i = 0; i < voices.size(); ++i)
        if (isRussian(voices[i].language))
            return i;
    return -1;
}

class EspeakEngineTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<SpeechEngine> engine = espeakEngine();
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(EspeakEngineTest, ListsARussianVoiceInTheSameOrderEveryTime)
{
    const QList<Voice> voices = engine->voices();
    const int ru = russianVoice(voices);
    ASSERT_GE(ru, 0);
    EXPECT_EQ(voices[ru].language, QStringLiteral("ru"));
    // A voice is chosen and stored by its index, so a list in another order would silently switch
    // voices.
    const QList<Voice> again = engine->voices();
    ASSERT_EQ(again.size(), voices.size());
    for (int i = 0; i < voices.size(); ++i)
        EXPECT_EQ(again[i].identifier, voices[i].identifier);
}

TEST_F(EspeakEngineTest, ARussianTextBecomesA44kMono16BitWave)
{
    const int ru = russianVoice(engine->voices());
    ASSERT_GE(ru, 0);
    QString error;
    ASSERT_TRUE(engine->synthesize(ru, speechToSsml(QStringLiteral("Проверка связи")), path("a.wav"), error)) << error.toStdString();
    const WavHead h = readHead(path("a.wav"));
    EXPECT_EQ(h.format, 1);
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(h.rate, 44100);
    EXPECT_EQ(h.bits, 16);
    EXPECT_GT(h.seconds, 0.5);
}

TEST_F(EspeakEngineTest, ASilenceTagAddsAboutASecondAndAStrayAmpersandIsRead)
{
    const int ru = russianVoice(engine->voices());
    ASSERT_GE(ru, 0);
    QString error;
    ASSERT_TRUE(engine->synthesize(ru, speechToSsml(QStringLiteral("A & B <silence> C")), path("s.wav"), error))
        << error.toStdString();
    ASSERT_TRUE(engine->synthesize(ru, speechToSsml(QStringLiteral("A & B C")), path("n.wav"), error)) << error.toStdString();
    const double with = wavSeconds(path("s.wav")), without = wavSeconds(path("n.wav"));
    // A raw ampersand is not valid in SSML; this length shows that the text around it was still
    // spoken.
    EXPECT_GT(without, 0.5);
    // Both texts hold the same words, so the difference is the pause; the tolerance leaves room
    // for different phrasing around it.
    EXPECT_NEAR(with - without, 1.0, 0.3);
}

TEST_F(EspeakEngineTest, AVoiceThatIsNotThereFailsWithoutAFile)
{
    QString error;
    // The index lies far beyond the list. Failure has to show in the result and the error text.
    EXPECT_FALSE(engine->synthesize(100000, QStringLiteral("<speak>x</speak>"), path("x.wav"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path("x.wav")));
}

struct MarkupCase {
    const char* text;
    const char* ssml;
};

TEST(SpeechMarkup, TheSystemsTagsBecomeSsmlAndEverythingElseIsText)
{
    // The rates fit 3 to the power speed/10: 10 gives 300%, 2 gives 125%, -10 gives 33%. Pitch 4
    // gives +20%, five per step, but -50 is held at -50%. Where tags cross, closing pitch also
    // closes the rate inside it, which is opened again for c. Tags left open are closed at the
    // end, and a closing tag without an opener is plain text.
    const MarkupCase cases[] = {
        {"Привет", "<speak>Привет</speak>"},
        {"A & B <silence> C", "<speak>A &amp; B <break time=\"1000ms\"/> C</speak>"},
        {"a<silence msec=\"500\"/>b", "<speak>a<break time=\"500ms\"/>b</speak>"},
        {"1 < 2 > 0 <b>x</b>", "<speak>1 &lt; 2 &gt; 0 &lt;b&gt;x&lt;/b&gt;</speak>"},
        {"<rate speed=\"10\">fast</rate> normal", "<speak><prosody rate=\"300%\">fast</prosody> normal</speak>"},
        {"<rate speed=\"2\"/>rest", "<speak><prosody rate=\"125%\">rest</prosody></speak>"},
        {"<pitch middle=\"-50\">low</pitch>", "<speak><prosody pitch=\"-50%\">low</prosody></speak>"},
        {"<pitch middle=\"4\">a<rate speed=\"-10\">b</pitch>c</rate>",
         "<speak><prosody pitch=\"+20%\">a<prosody rate=\"33%\">b</prosody></prosody><prosody rate=\"33%\">c</prosody></speak>"},
        {"x</rate>", "<speak>x&lt;/rate&gt;</speak>"},
        {"<SILENCE>", "<speak><break time=\"1000ms\"/></speak>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speechToSsml(QString::fromUtf8(c.text)), QString::fromUtf8(c.ssml)) << c.text;
}

}  // namespace
}  // namespace zspeech
