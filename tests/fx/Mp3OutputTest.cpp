// The mp3 encoder of a mixer and its built-in stream server: a loopback listener gets mp3 that
// decodes to the tone the mixer plays.
#include "audio/AudioTestSupport.h"
#include "fx/FxTestSupport.h"

#include "platform/audio/Mp3Encoder.h"

#include <thread>

namespace zaudio::test {
namespace {

TEST(LameOptions, TextsTheProgramPassesAndMistakes)
{
    Mp3Options o;
    ASSERT_TRUE(parseLameOptions("-V 9", o));
    EXPECT_TRUE(o.vbr);
    EXPECT_FLOAT_EQ(o.vbrQuality, 9);
    ASSERT_TRUE(parseLameOptions("-V", o));  // no number: the encoder's own quality
    EXPECT_TRUE(o.vbr);
    EXPECT_FLOAT_EQ(o.vbrQuality, 4);
    ASSERT_TRUE(parseLameOptions("-b 128 -m j -q 2", o));
    EXPECT_FALSE(o.vbr);
    EXPECT_EQ(o.bitrate, 128);
    EXPECT_EQ(o.mode, 'j');
    EXPECT_EQ(o.quality, 2);
    ASSERT_TRUE(parseLameOptions("--abr 96 --resample 22.05", o));
    EXPECT_TRUE(o.abr);
    EXPECT_EQ(o.outRate, 22050);
    for (const char* bad : {"-b", "-b x", "-V 12", "--bogus", "-m q", "-b 1000"})
        EXPECT_FALSE(parseLameOptions(bad, o)) << bad;
}

class Mp3ServerTest : public AudioFixture {
protected:
    void TearDown() override
    {
        if (enc)
            lib.encodeStop(enc);
    }
    // Moves the air on by 100 ms and gives the encoder's threads time to keep up.
    void step()
    {
        lib.advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    HENCODE enc = 0;
};

TEST_F(Mp3ServerTest, ListenerDecodesThePlayedTone)
{
    playFile(sine("tone.wav", kRate, 2, 1000, 0.5, 30));
    enc = lib.encodeMp3Start(mixer, "-V 9");
    ASSERT_NE(enc, 0u) << lib.errorGetCode();
    const int port = lib.encodeServerInit(enc, "127.0.0.1:0", 64000, 64000);
    ASSERT_GT(port, 0) << lib.errorGetCode();
    for (int i = 0; i < 10; ++i)
        step();  // a second of audio waits as the burst

    const HttpGet got = httpGet(port, "/", 24000, [this] { step(); });
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.head.rfind("HTTP/1.0 200 OK", 0), 0u) << got.head;
    EXPECT_NE(got.head.find("Content-Type: audio/mpeg"), std::string::npos);
    ASSERT_GE(got.body.size(), 24000u);

    const QString file = dir.filePath("heard.mp3");
    ASSERT_TRUE(writeFile(file, got.body));
    const std::vector<float> pcm = decodeFile(file.toStdString());
    ASSERT_GT(pcm.size() / 2, size_t(kRate));
    EXPECT_NEAR(toneFrequency(pcm, kRate / 4, pcm.size() / 2), 1000, 5);
    EXPECT_NEAR(leftRms(pcm, kRate / 4, pcm.size() / 2), 0.5 / std::sqrt(2.0), 0.06);
}

TEST_F(Mp3ServerTest, RestartOnTheSamePortAndStop)
{
    playFile(sine("tone.wav", kRate, 2, 440, 0.5, 30));
    enc = lib.encodeMp3Start(mixer, "-V 9");
    const int port = lib.encodeServerInit(enc, "127.0.0.1:0", 64000, 64000);
    ASSERT_GT(port, 0);
    // the port is in use while the first server runs
    const HENCODE other = lib.encodeMp3Start(mixer, "-V 9");
    EXPECT_EQ(lib.encodeServerInit(other, "127.0.0.1:" + std::to_string(port), 64000, 64000), 0);
    EXPECT_TRUE(lib.encodeStop(other));
    // a restart (every pre-listen start does one) takes the same port again
    ASSERT_TRUE(lib.encodeStop(enc));
    EXPECT_FALSE(lib.encodeStop(enc));
    EXPECT_EQ(lib.errorGetCode(), ERR_HANDLE);
    enc = lib.encodeMp3Start(mixer, "-V 9");
    ASSERT_EQ(lib.encodeServerInit(enc, "127.0.0.1:" + std::to_string(port), 64000, 64000), port);
    const HttpGet got = httpGet(port, "/", 4000, [this] { step(); });
    ASSERT_TRUE(got.ok);
    EXPECT_GE(got.body.size(), 4000u);
}

TEST_F(Mp3ServerTest, BadOptionsPortsAndHandlesFail)
{
    EXPECT_EQ(lib.encodeMp3Start(mixer, "--nonsense"), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_ILLPARAM);
    EXPECT_EQ(lib.encodeMp3Start(mixer + 1000, "-V 9"), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_HANDLE);
    enc = lib.encodeMp3Start(mixer, "-V 9");
    for (const char* port : {"", "http", "70000", "1.2.3:80"})
        EXPECT_EQ(lib.encodeServerInit(enc, port, 64000, 64000), 0) << port;
    EXPECT_FALSE(lib.encodeCastSetTitle(enc, "x"));  // no cast
    EXPECT_TRUE(lib.encodeIsActive(enc));
    EXPECT_FALSE(lib.encodeIsActive(enc + 1000));
}

}  // namespace
}  // namespace zaudio::test
