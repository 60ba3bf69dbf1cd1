/*
 * Plays and refuses network streams against a loopback HTTP server, covering normal playback, a
 * stall in mid-stream and the error code for each kind of failed open. The fixture encodes a
 * four-second sine to mp3 and hands its bytes to the server. Rendering moves only when a test
 * calls advance, while data arrives in real time, so the playback tests alternate short sleeps
 * with small render steps until the state they need appears.
 */
#include "AudioTestSupport.h"

#include "LoopbackServer.h"

#include <QFile>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace zaudio::test {
namespace {

// Serves an mp3 made by sox (see LoopbackServer.h).
class UrlTest : public AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        const std::string wav = sine("s.wav", 44100, 2, 1000, 0.5, 4.0);
        const std::string mp3 = path("s.mp3");
        ASSERT_TRUE(sox({QString::fromStdString(wav), QString::fromStdString(mp3)}));
        QFile f(QString::fromStdString(mp3));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The length is passed explicitly because mp3 data may contain zero bytes, at which a
        // string built from the bare pointer would end.
        server = std::make_unique<LoopbackServer>(std::string(bytes.constData(), size_t(bytes.size())));
        ASSERT_GT(server->port(), 0);
    }
    void TearDown() override { server.reset(); }

    std::string url(const char* scheme, const char* file) const { return server->url(scheme, file); }

    // Renders until pred holds (the stream's data arrives on its own thread); the deadline only ends a hung test.
    template <typename Pred>
    bool renderUntil(Pred pred)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
        // The condition is tested before rendering, so one that already holds adds no output.
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The sleep gives the download thread time to deliver; rendering without it could run
            // far ahead of the data.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lib.advance(10);
        }
        return true;
    }

    std::unique_ptr<LoopbackServer> server;
};

TEST_F(UrlTest, Mp3FromALocalServerPlays)
{
    std::string status;
    const HCHANNEL h = lib.streamCreateURL(url("http", "/full.mp3"), 3000, [&](const std::string& s) { status = s; });
    ASSERT_NE(h, 0u) << "error " << lib.errorGetCode();
    EXPECT_FALSE(status.empty());
    ChannelInfo info;
    ASSERT_TRUE(lib.channelGetInfo(h, info));
    EXPECT_TRUE(info.isUrl);
    EXPECT_EQ(info.freq, 44100);
    ASSERT_TRUE(lib.mixerAddChannel(mixer, h, MIX_BUFFER | MIX_MATRIX | MIX_AUTOFREE));
    // Half of a 16-bit full scale is about 16384, so passing 15000 means the tone has nearly its
    // whole level before the peak is measured.
    ASSERT_TRUE(renderUntil([&] { return (lib.mixerChannelGetLevel(h) & 0xffff) > 15000; }));
    EXPECT_EQ(lib.channelIsActive(h), Active::Playing);
    // Just the newest 20 ms count, because the output may start with silence from before the data
    // came. The tolerance leaves room for mp3 coding loss.
    EXPECT_NEAR(peak(out, 0, framesOut() - ms(20), framesOut()), 0.5, 0.03);
    EXPECT_TRUE(lib.streamFree(h));
}

TEST_F(UrlTest, AnEmptyBufferMeansStalled)
{
    const HCHANNEL h = lib.streamCreateURL(url("http", "/stall.mp3"), 3000);
    ASSERT_NE(h, 0u) << "error " << lib.errorGetCode();
    ASSERT_TRUE(lib.mixerAddChannel(mixer, h, MIX_BUFFER));
    // The position must be above 0 as well, so that waiting for the very first data is not taken
    // for the stall under test.
    ASSERT_TRUE(renderUntil([&] { return lib.channelIsActive(h) == Active::Stalled && lib.channelGetPosition(h) > 0; }));
    // a stalled stream is silence in the mix, and it stays in place
    out.clear();
    const int64_t pos = lib.channelGetPosition(h);
    lib.advance(100);
    EXPECT_EQ(peak(out, 0, 0, ms(100)), 0.f);
    EXPECT_EQ(lib.channelGetPosition(h), pos);
    EXPECT_TRUE(lib.streamFree(h));  // does not hang on the open connection
}

TEST_F(UrlTest, ClosedPortAndHttpsToAPlainServerCannotOpen)
{
    int closedPort = 0;
    const int fd = loopbackSocket(false, closedPort);
    ASSERT_GE(fd, 0);
    ::close(fd);  // bound once, now nobody listens there

    // A refused connection, a TLS handshake with a plain server and a missing page all give handle
    // 0 and the same error code.
    EXPECT_EQ(lib.streamCreateURL("http://127.0.0.1:" + std::to_string(closedPort) + "/a.mp3", 3000), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_FILEOPEN);
    EXPECT_EQ(lib.streamCreateURL(url("https", "/full.mp3"), 3000), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_FILEOPEN);
    EXPECT_EQ(lib.streamCreateURL(url("http", "/missing.mp3"), 3000), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_FILEOPEN);
}

TEST_F(UrlTest, MalformedAddressesAreRejectedWithError20)
{
    // In turn: no colon after the scheme, no host, a port above 65535, an unsupported scheme, a
    // space in the host, an empty port and a local file. They must count as bad parameters, not as
    // failed opens.
    for (const char* bad : {"http//127.0.0.1/a.mp3", "http://", "http://127.0.0.1:99999/a.mp3", "ftp://127.0.0.1/a",
                            "http://bad host/a.mp3", "http://127.0.0.1:/a", "file:///etc/passwd"}) {
        EXPECT_EQ(lib.streamCreateURL(bad, 3000), 0u) << bad;
        EXPECT_EQ(lib.errorGetCode(), ERR_ILLPARAM) << bad;
    }
}

TEST_F(UrlTest, ASilentHostGivesUpAtTheTimeOut)
{
    // a listening socket that is never served: the connection opens, no answer ever comes
    int port = 0;
    const int fd = loopbackSocket(true, port);
    ASSERT_GE(fd, 0);
    // The system completes the TCP handshake for a listening socket even if nobody accepts it.
    // Connecting therefore succeeds, and the 300 ms have to cover the wait for the reply too.
    EXPECT_EQ(lib.streamCreateURL("http://127.0.0.1:" + std::to_string(port) + "/live", 300), 0u);
    EXPECT_EQ(lib.errorGetCode(), ERR_TIMEOUT);
    ::close(fd);
}

}  // namespace
}  // namespace zaudio::test
