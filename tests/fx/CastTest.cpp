// The cast of a mixer's mp3 to a real icecast2 on a loopback port that the test starts itself:
// a listener decodes the tone, the server shows the title as sent, a wrong password is refused
// and a server that goes away makes the encoder inactive.
#include "audio/AudioTestSupport.h"
#include "fx/IcecastServer.h"

#include <thread>

namespace zaudio::test {
namespace {

// Each test gets its own server and at most one encoder on the fixture's mixer.
class CastTest : public AudioFixture {
protected:
    void SetUp() override
    {
        // TearDown runs after a skip too, which is why enc starts at 0 and is checked there.
        if (!IcecastServer::available())
            GTEST_SKIP() << "icecast2 is not installed";
        AudioFixture::SetUp();
        ASSERT_TRUE(server.start(dir.path()));
        port = server.port;
    }

    void TearDown() override
    {
        // The encoder stops before its server does.
        if (enc)
            lib.encodeStop(enc);
        server.stop();
    }

    // Audio moves on the manual clock alone, while the sockets and the server need real time. Each
    // step therefore renders 100 ms of sound and then sleeps 5 ms.
    void step()
    {
        lib.advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Valid settings for the running server; a test spoils one field to provoke its failure.
    CastParams params(const std::string& password = IcecastServer::kSourcePass) const
    {
        CastParams p;
        p.server = server.mountUrl();
        p.password = password;
        p.name = "Радио Тест 101.5";
        p.url = "https://example.invalid/";
        p.genre = "radio";
        p.description = "radio";
        return p;
    }

    IcecastServer server;
    int port = 0;
    HENCODE enc = 0;
};

TEST_F(CastTest, ListenerDecodesTheAirAndTheServerShowsTheTitle)
{
    playFile(sine("tone.wav", kRate, 2, 1000, 0.5, 60));
    enc = lib.encodeMp3Start(mixer, "-V");
    ASSERT_NE(enc, 0u);
    ASSERT_TRUE(lib.encodeCastInit(enc, params())) << lib.errorGetCode();
    for (int i = 0; i < 10; ++i)
        step();

    // The request keeps calling step() while it waits, because without clock advances the encoder
    // would have nothing new to send.
    const HttpGet got = httpGet(port, "/live", 48000, [this] { step(); });
    ASSERT_TRUE(got.ok);
    EXPECT_NE(got.head.find("200 OK"), std::string::npos) << got.head;
    ASSERT_GE(got.body.size(), 48000u);
    const QString file = dir.filePath("heard.mp3");
    ASSERT_TRUE(writeFile(file, got.body));
    const std::vector<float> pcm = decodeFile(file.toStdString());
    // Samples are interleaved stereo, so size() / 2 is the number of frames. The measurements skip
    // the first quarter second, as the listener joined in the middle of a running stream.
    ASSERT_GT(pcm.size() / 2, size_t(kRate));
    EXPECT_NEAR(toneFrequency(pcm, kRate / 4, pcm.size() / 2), 1000, 5);
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354.
    EXPECT_NEAR(leftRms(pcm, kRate / 4, pcm.size() / 2), 0.5 / std::sqrt(2.0), 0.06);

    const std::string title = "Кино — Группа крови (ёлка №1)";
    ASSERT_TRUE(lib.encodeCastSetTitle(enc, title));
    QString shown;
    // The title reaches the status page with a delay, so it is polled for up to 200 steps, 20 s of
    // audio.
    for (int i = 0; i < 200 && shown != QString::fromStdString(title); ++i) {
        step();
        shown = IcecastServer::text(server.source()["title"]);
    }
    EXPECT_EQ(shown.toStdString(), title);
    EXPECT_EQ(IcecastServer::text(server.source()["server_name"]).toStdString(), "Радио Тест 101.5");
    EXPECT_TRUE(lib.encodeIsActive(enc));
}

TEST_F(CastTest, WrongPasswordIsRefused)
{
    enc = lib.encodeMp3Start(mixer, "-V");
    EXPECT_FALSE(lib.encodeCastInit(enc, params("not-the-password")));
    EXPECT_EQ(lib.errorGetCode(), ERR_CAST_DENIED);
    // The same encoder is tried again after the refusal. No server was started on the free port,
    // so the error must now differ from a denied password.
    CastParams nowhere = params();
    nowhere.server = "127.0.0.1:" + std::to_string(freePort()) + "/live";
    EXPECT_FALSE(lib.encodeCastInit(enc, nowhere));
    EXPECT_EQ(lib.errorGetCode(), ERR_FILEOPEN);
}

TEST_F(CastTest, ServerThatGoesAwayEndsTheCast)
{
    playFile(sine("tone.wav", kRate, 2, 440, 0.5, 60));
    enc = lib.encodeMp3Start(mixer, "-V");
    ASSERT_TRUE(lib.encodeCastInit(enc, params()));
    step();
    server.kill();
    bool active = true;
    // The loss need not be noticed at the first write; 400 steps allow 40 s of audio for it.
    for (int i = 0; i < 400 && active; ++i) {
        step();
        active = lib.encodeIsActive(enc);
    }
    EXPECT_FALSE(active);
    EXPECT_FALSE(lib.encodeCastSetTitle(enc, "x"));
}

}  // namespace
}  // namespace zaudio::test
