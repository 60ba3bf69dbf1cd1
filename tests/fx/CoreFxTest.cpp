// The core's effect chain and mp3 outputs on the null device with the manual clock: the output
// compressor, the voice chain, the line-in treatment, the DTMF source's channels, the preview
// stream server and the cast of the air.
#include "fx/IcecastServer.h"
#include "support/NullDeviceApp.h"

#include "platform/audio/AudioLib.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/Secret.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

namespace zaudio::test {
namespace {

// Records what the three mixers put out and lets a test feed the line input by hand. The
// recordings grow with each clock advance, so a test clears one before it measures a new stretch.
class CoreFxTest : public NullDeviceApp {
protected:
    // Halves the line input: 0.8 fed in arrives as 0.4, which the expected values below rely on.
    CoreFxTest() { lineinLevel = 0.5; }

    void SetUp() override
    {
        NullDeviceApp::SetUp();
        // A fatal assertion in the base SetUp ends just that function, so the failure is checked
        // here before App is used.
        if (HasFatalFailure())
            return;
        // The tap gets a count of frames, and a frame is two floats, hence n * 2.
        for (int m = 0; m < 3; ++m)
            lib().mixerAddTap(App->bassMixers[size_t(m)].hStream,
                              [this, m](const float* s, int n) { out[m].insert(out[m].end(), s, s + size_t(n) * 2); });
    }

    // Writes a 16-bit stereo tone with sox and returns its path. A sox failure is reported but
    // does not stop the test, so the path comes back even then.
    QString sine(const QString& name, double amp, double seconds, double freq = 1000)
    {
        const QString p = folder.file(name);
        EXPECT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", p, "synth", QString::number(seconds), "sine",
                                            QString::number(freq), "vol", QString::number(amp)}),
                  0);
        return p;
    }

    // Feeds the line input a steady left and right value for 50 ms and returns what mixer m gives.
    std::pair<float, float> steady(int m, float left, float right)
    {
        // Two floats per frame, left first. A deck must already play "linein", because that is
        // what provides the input callback.
        std::vector<float> block(size_t(ms(50)) * 2);
        for (size_t i = 0; i < block.size(); i += 2) {
            block[i] = left;
            block[i + 1] = right;
        }
        // Dropping the older output makes the frame picked below belong to this block.
        out[m].clear();
        input(block.data(), int(ms(50)));
        lib().advance(50);
        // Reads one frame 5 ms before the end, where the output has had time to settle on the
        // constant input.
        const size_t last = out[m].size() / 2 - ms(5);
        return {out[m][last * 2], out[m][last * 2 + 1]};
    }

    // The bool test keeps flags from falling into the integer branch; text literals arrive as
    // QString. Write a setting before the bassPlay or bassToggleFX call that is to pick it up.
    void setIni(const char* section, const char* key, const QVariant& v)
    {
        if (v.typeId() == QMetaType::Bool)
            App->Ini->writeBool(section, key, v.toBool());
        else if (v.typeId() == QMetaType::QString)
            App->Ini->writeString(section, key, v.toString());
        else
            App->Ini->writeInteger(section, key, v.toInt());
    }

    // Interleaved stereo per mixer: frame i sits at 2 * i and 2 * i + 1.
    std::vector<float> out[3];
};

// Highest absolute sample of both channels, starting at frame `from`; gives 0 when the recording
// is shorter than that.
float peakOf(const std::vector<float>& s, size_t from)
{
    float p = 0;
    for (size_t i = from * 2; i < s.size(); ++i)
        p = std::max(p, std::fabs(s[i]));
    return p;
}

TEST_F(CoreFxTest, OutputCompressorOnPreviewAndAirMixersFollowsItsSettings)
{
    EXPECT_NE(App->bassMixers[0].FX_compressor, 0u);
    EXPECT_NE(App->bassMixers[1].FX_compressor, 0u);
    EXPECT_EQ(App->bassMixers[2].FX_compressor, 0u);
    // a full-scale tone is 6 dB over the default threshold of -6 dB: ratio 4 leaves 1.5 dB over
    ASSERT_EQ(App->bassPlay(1, sine("loud.wav", 0.99, 3), 5), "");
    lib().advance(1500);
    // The first second is left out so that the compressor has settled. 0.99 is -0.09 dB, 5.91 dB
    // over the threshold; a quarter of that is 1.48, so about -4.52 dB is expected.
    EXPECT_NEAR(20 * std::log10(peakOf(out[1], ms(1000))), -6 + (20 * std::log10(0.99) + 6) / 4, 0.6);

    setIni("audio", "mp3Compressor", false);
    // Asking for "on" re-applies the settings, and with mp3Compressor now false that takes the
    // compressor off the mixer while the tone plays.
    App->bassToggleFX(-1, 1, true);
    EXPECT_EQ(App->bassMixers[1].FX_compressor, 0u);
    out[1].clear();
    lib().advance(300);
    // The first 100 ms after the removal are skipped; after them the tone is back at its file
    // level.
    EXPECT_NEAR(peakOf(out[1], ms(100)), 0.99, 0.01);
}

TEST_F(CoreFxTest, VoiceChainOnSpeechOnAirOnly)
{
    const QString voice = sine("voice.wav", 0.3, 2);
    // Handles of the chain, with the first equaliser band standing for the equaliser; 0 means the
    // effect is not set.
    auto chain = [](const TPlayer& p) {
        return std::vector<uint32_t>{p.FX_eq[0], p.FX_compressor, p.FX_chorus, p.FX_echo, p.FX_flanger};
    };
    ASSERT_EQ(App->bassPlay(4, voice, -1), "");
    for (uint32_t h : chain(App->bassPlayers[4]))
        EXPECT_NE(h, 0u);
    // The bound of 0.45 lies between the dry peak of 0.3 and the roughly 0.6 that the chain gives,
    // so it fails without the make-up gain.
    lib().advance(500);
    // threshold -25 dB, ratio 25, gain 20 dB: a -10 dB tone comes out near -4 dB, plus the treble lift
    EXPECT_GT(peakOf(out[1], ms(300)), 0.45f);

    // The same file on another channel: the channel decides about the chain, not the sound.
    ASSERT_EQ(App->bassPlay(3, voice, -1), "");
    for (uint32_t h : chain(App->bassPlayers[3]))
        EXPECT_EQ(h, 0u);

    // Two ways to lose the chain: switched off on a playing channel, and not set at all when the
    // setting is off before the start.
    App->bassToggleFX(4, -1, false);
    for (uint32_t h : chain(App->bassPlayers[4]))
        EXPECT_EQ(h, 0u);
    setIni("air", "ttsImprove", false);
    ASSERT_EQ(App->bassPlay(4, voice, -1), "");
    for (uint32_t h : chain(App->bassPlayers[4]))
        EXPECT_EQ(h, 0u);
}

// Left 0.8 and right 0.4 at the input (level 0.5): what each line-in treatment gives on air.
TEST_F(CoreFxTest, LineInTreatment)
{
    struct Case {
        bool eq;
        // From -10 to 10; a positive value lowers the left side, a negative one the right. With 5
        // the left halves from 0.4 to 0.2 and the right stays at 0.2.
        int balance;
        // Mono gives both sides the mean, (0.4 + 0.2) / 2 = 0.3; swap exchanges them; phase
        // inverts the left one.
        bool mono, swap, phase;
        float left, right;
    } cases[] = {
        {false, 10, true, true, true, 0.4f, 0.2f},  // processing off: straight through, whatever is set
        {true, 0, false, false, false, 0.4f, 0.2f},
        {true, 10, false, false, false, 0.f, 0.2f},
        {true, -10, false, false, false, 0.4f, 0.f},
        {true, 5, false, false, false, 0.2f, 0.2f},
        {true, 0, true, false, false, 0.3f, 0.3f},
        {true, 0, false, true, false, 0.2f, 0.4f},
        {true, 0, false, false, true, -0.4f, 0.2f},
    };
    // Each round writes all five settings, so nothing carries over from the round before, and then
    // starts the line-in again to apply them.
    for (const Case& c : cases) {
        setIni("audio", "lineinEq", c.eq);
        setIni("audio", "lineinBalance", c.balance);
        setIni("audio", "lineinMono", c.mono);
        setIni("audio", "lineinSwap", c.swap);
        setIni("audio", "lineinPhase", c.phase);
        ASSERT_EQ(App->bassPlay(1, "linein", 8), "");
        // steady() calls this callback, so it has to exist first.
        ASSERT_TRUE(input);
        const auto [l, r] = steady(1, 0.8f, 0.4f);
        EXPECT_NEAR(l, c.left, 0.01) << c.eq << " " << c.balance << c.mono << c.swap << c.phase;
        EXPECT_NEAR(r, c.right, 0.01) << c.eq << " " << c.balance << c.mono << c.swap << c.phase;
        // The equaliser's first band exists exactly when processing is on.
        EXPECT_EQ(App->bassPlayers[1].FX_eq[0] != 0, c.eq);
    }
    // the hum notch sits on the bin's frequency
    setIni("audio", "lineinDCfilterIdx", 12);
    // lineinEq is still true from the last case, with balance, mono and swap neutral.
    ASSERT_EQ(App->bassPlay(1, "linein", 8), "");
    EXPECT_NE(App->bassPlayers[1].FX_eq[10], 0u);
}

TEST_F(CoreFxTest, DtmfSourceChannels)
{
    struct Case {
        int mode;
        const char* log;
        // After the input level the sides are 0.4 and 0.2. Each mode halves its result: the
        // difference gives -0.1, the sum 0.3, left alone 0.2 and right alone 0.1. Mode 7 is
        // treated like the sum.
        float out;  // both outputs carry the same
    } cases[] = {
        {0, "вычитание", (-0.4f + 0.2f) / 2},
        {1, "сложение", (0.4f + 0.2f) / 2},
        {2, "LEFT", 0.2f},
        {3, "RIGHT", 0.1f},
        {7, "сложение", (0.4f + 0.2f) / 2},
    };
    for (const Case& c : cases) {
        setIni("audio", "dtmfSubtractCase", c.mode);
        ASSERT_EQ(App->bassPlay(7, "linein", 1), "");
        for (bool on : {true, false}) {  // off keeps the configured treatment
            App->bassToggleFX(7, -1, on);
            // Channel 7 is heard on mixer 2, so that is the recording to read.
            const auto [l, r] = steady(2, 0.8f, 0.4f);
            EXPECT_NEAR(l, c.out, 0.01) << c.mode << on;
            EXPECT_NEAR(r, c.out, 0.01) << c.mode << on;
        }
        // The line must name the current recording handle as well as the treatment.
        const QString line = QString("bassToggleFX: ставим %1 на канале 7 hRecord %2")
                                 .arg(QString::fromUtf8(c.log))
                                 .arg(App->bassPlayers[7].hRecord);
        EXPECT_TRUE(logText().contains(line)) << line.toStdString();
    }
}

// Turns the preview's mp3 stream on, on a port picked for this test.
class PreviewStreamTest : public CoreFxTest {
protected:
    void settings(zsys::IniFile& ini) override
    {
        port = freePort();
        ini.writeBool("audio", "output2Mp3Stream", true);
        ini.writeInteger("audio", "output2Mp3StreamPort", port);
        ini.writeBool("audio", "outputAudio2", true);
    }
    int port = 0;
};

TEST_F(PreviewStreamTest, APreListenStartSwitchesTheSourceAndConnectedListenersStay)
{
    // The first source is 700 Hz and the second 440 Hz, so the decoded frequency tells which of
    // them a listener hears.
    ASSERT_EQ(App->bassPlay(0, sine("pre.wav", 0.5, 30, 700), 3), "");
    EXPECT_TRUE(logText().contains("bassPlay started mp3 encoder"));
    EXPECT_TRUE(logText().contains(QString("bassPlay started mp3 stream server, port=%1").arg(port)));
    // Kept to tell later whether the encoder was replaced.
    const uint32_t first = App->bassLameEncoder;
    ASSERT_NE(first, 0u);
    auto step = [] {
        lib().advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const HttpGet got = httpGet(port, "/", 16000, step);
    ASSERT_TRUE(got.ok);
    const QString file = folder.file("heard.mp3");
    ASSERT_TRUE(writeFile(file, got.body));
    const std::vector<float> pcm = decodeFile(file.toStdString());
    EXPECT_NEAR(toneFrequency(pcm, kRate / 4, pcm.size() / 2), 700, 5);

    // A listener connected through the next pre-listen start keeps its connection and hears it.
    const int listener = connectLoopback(port);
    // A raw socket instead of httpGet, because this connection must stay open across the change of
    // source.
    ASSERT_GE(listener, 0);
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(listener, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    // Reads what came until `want` more bytes did; false when the server closed the connection.
    auto readMore = [&](std::string& into, size_t want) {
        // Counts from what is already there, so `want` means additional bytes.
        const size_t until = into.size() + want;
        char buf[16384];
        // Reads without data are what use up the limit: 300 of them, each after a 100 ms step,
        // before the wait is given up.
        for (int idle = 0; into.size() < until && idle < 300;) {
            step();
            const ssize_t n = ::recv(listener, buf, sizeof buf, 0);
            // Zero from recv means that the peer closed the connection, the very thing this test
            // must catch; a negative result counts as nothing received yet.
            if (n == 0)
                return false;
            if (n < 0)
                ++idle;
            else
                into.append(buf, size_t(n));
        }
        return into.size() >= until;
    };
    std::string before;
    // Proves that the listener was being served before the switch. These bytes, with the response
    // header, are not decoded.
    ASSERT_TRUE(readMore(before, 8000));

    // the metronome leaves the server alone
    App->metronom();
    EXPECT_EQ(App->bassLameEncoder, first);
    ASSERT_EQ(App->bassPlay(0, sine("pre2.wav", 0.5, 30, 440), 4), "");
    // A new start brings a new encoder, yet the server's start line stays at one in the log: the
    // encoder changes under a server that keeps running.
    EXPECT_NE(App->bassLameEncoder, first);
    EXPECT_EQ(logText().count(QString("bassPlay started mp3 stream server, port=%1").arg(port)), 1);
    EXPECT_TRUE(logText().contains(QString("bassPlay mp3 stream server goes on with the new encoder, port=%1").arg(port)));
    std::string after;
    ASSERT_TRUE(readMore(after, 32000)) << "the listener was cut off";
    ::close(listener);
    const QString file2 = folder.file("heard2.mp3");
    ASSERT_TRUE(writeFile(file2, after));
    const std::vector<float> pcm2 = decodeFile(file2.toStdString());
    ASSERT_GT(pcm2.size() / 2, size_t(kRate));
    // Sound of the old source may still lead the received data, so the tone is measured in the
    // second half alone.
    EXPECT_NEAR(toneFrequency(pcm2, pcm2.size() / 4, pcm2.size() / 2), 440, 5);

    // Stopping every player ends the preview encoder as well.
    App->bassStopPlayers(-1);
    EXPECT_EQ(App->bassLameEncoder, 0u);
}

// The order in SetUp matters: the program starts its cast during its own start-up, so the server
// must be up and its address known before CoreFxTest::SetUp runs.
class AirCastTest : public CoreFxTest {
protected:
    void SetUp() override
    {
        if (!IcecastServer::available())
            GTEST_SKIP() << "icecast2 is not installed";
        // Sealing the password needs the key file, which lives under this directory, so the
        // variable is set before the settings are written.
        qputenv("XDG_CONFIG_HOME", folder.file("config").toUtf8());
        ASSERT_TRUE(iceDir.isValid());
        ASSERT_TRUE(server.start(iceDir.path()));
        CoreFxTest::SetUp();
    }
    void TearDown() override
    {
        // The program goes down first, while its server still runs.
        CoreFxTest::TearDown();
        server.stop();
    }
    void settings(zsys::IniFile& ini) override
    {
        ini.writeBool("audio", "outputMp3Stream", true);
        ini.writeString("audio", "outputMp3StreamUrl", QString::fromStdString(server.mountUrl()));
        // Stored sealed; the test then checks that the plain password does not turn up in the log.
        ini.writeString("audio", "outputMp3StreamPass", zsys::protectSecret(IcecastServer::kSourcePass));
        ini.writeString("main", "stationName", "Радио Клён");
        ini.writeString("main", "stationFreq", "101.5");
    }
    // Besides the audio clock and the sockets, the program's queued Qt events need a turn here.
    void step()
    {
        lib().advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCoreApplication::processEvents();
    }
    QTemporaryDir iceDir;
    IcecastServer server;
};

TEST_F(AirCastTest, TheAirGoesToTheServerWithItsTitles)
{
    // started by the start-up already; the sealed password opened
    EXPECT_TRUE(logText().contains("initBass started mp3 encoder air"));
    // The encoder starts first and the connection to the server is logged separately, so this line
    // is waited for. On failure the server's own output is shown.
    ASSERT_TRUE(waitFor([this] { return logText().contains("bassRunStreamcastIfNot started mp3 cast server"); }))
        << server.proc.readAll().toStdString() << server.mountUrl();
    EXPECT_FALSE(logText().contains(IcecastServer::kSourcePass));
    const uint32_t enc = App->bassLameEncoderAir;
    ASSERT_EQ(App->bassPlay(1, sine("air.wav", 0.5, 30), 9), "");
    EXPECT_EQ(App->bassLameEncoderAir, enc);  // a running cast is not restarted

    App->bassCastSendTitle("Би-2 — Полковнику никто не пишет");
    QString shown;
    for (int i = 0; i < 200 && shown != "Би-2 — Полковнику никто не пишет"; ++i) {
        step();
        shown = IcecastServer::text(server.source()["title"]);
    }
    EXPECT_EQ(shown, "Би-2 — Полковнику никто не пишет");
    // The name sent is the station name and its frequency joined by a space.
    EXPECT_EQ(IcecastServer::text(server.source()["server_name"]), "Радио Клён 101.5");

    // a server that went away is tried again at the next deck start
    server.kill();
    // The clock must be advanced inside the condition, or the encoder would have nothing to send
    // and would not notice the loss.
    ASSERT_TRUE(waitFor([&] {
        step();
        return !lib().encodeIsActive(enc);
    }, 20000));
    ASSERT_EQ(App->bassPlay(2, sine("air2.wav", 0.5, 5), 10), "");
    EXPECT_TRUE(logText().contains("bassRunStreamcastIfNot: cast server lost, starting again"));
    // The server is still down, so the new attempt has to fail, and afterwards no encoder handle
    // may be left.
    ASSERT_TRUE(waitFor([this] { return logText().contains("bassRunStreamcastIfNot can`t init mp3 stream server. Error 2"); },
                        10000));
    EXPECT_EQ(App->bassLameEncoderAir, 0u);
}

TEST(CastPassword, SealedWithTheUsersKeyPlainTextAsItStands)
{
    // A temporary config home gives the test a key of its own and leaves the user's key file
    // alone.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString sealed = zsys::protectSecret("пароль:secret");
    EXPECT_TRUE(zsys::isProtectedSecret(sealed));
    EXPECT_FALSE(sealed.contains("secret"));
    QString plain;
    ASSERT_TRUE(zsys::unprotectSecret(sealed, plain));
    EXPECT_EQ(plain, "пароль:secret");
    EXPECT_NE(zsys::protectSecret("x"), zsys::protectSecret("x"));  // a fresh nonce each time
    const QFileInfo key(zsys::secretKeyFile());
    EXPECT_TRUE(key.filePath().startsWith(home.path()));
    // Group and others may neither read nor write the key.
    EXPECT_EQ(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    // A value that was not sealed comes back unchanged and counts as success, so a password typed
    // into the settings as plain text works.
    ASSERT_TRUE(zsys::unprotectSecret("MapleOrbitVane9", plain));
    EXPECT_EQ(plain, "MapleOrbitVane9");
    // another user's key (or a damaged value) does not open it
    QString damaged = sealed;
    // Replacing the last four characters keeps the length, so the refusal comes from the content.
    damaged.chop(4);
    EXPECT_FALSE(zsys::unprotectSecret(damaged + "AAAA", plain));
    // With the file gone the next protectSecret call creates another key, and what the old one
    // sealed no longer opens.
    QFile::remove(zsys::secretKeyFile());
    zsys::protectSecret("new key");
    EXPECT_FALSE(zsys::unprotectSecret(sealed, plain));
    // The variable belongs to the whole process and its directory vanishes with this test.
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zaudio::test
