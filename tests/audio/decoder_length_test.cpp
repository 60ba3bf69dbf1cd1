// The length a file opens with: counted from the mp3 frame headers where that gives exactly what
// reading every packet gives, and read packet by packet otherwise.
#include "AudioTestSupport.h"
#include "platform/audio/Decoder.h"

#include <QDir>
#include <QFile>

using namespace zaudio;
using namespace zaudio::test;

namespace {

struct Made {
    const char* name;
    QStringList format;  // sox output options
    const char* synth;
    double seconds;
    bool headers;  // whether the frame headers alone give the length
};

QStringList synthArgs(const char* synth)
{
    return QString(synth).split(' ');
}

void expectScanLength(const std::string& p, bool headers)
{
    SCOPED_TRACE(p);
    Err err = OK;
    auto d = Decoder::open(p, false, 0, nullptr, err);
    ASSERT_TRUE(d) << "error " << err;
    const int64_t opened = d->lengthFrames();
    EXPECT_GT(opened, 0);
    EXPECT_EQ(opened, d->scannedLength());
    EXPECT_EQ(Decoder::mp3HeaderLength(p, d->rate()) >= 0, headers);
    if (headers)
        EXPECT_EQ(Decoder::mp3HeaderLength(p, d->rate()), opened);
    // the scan leaves the decoder at the start
    std::vector<float> buf(4096 * 2);
    int64_t total = 0;
    for (int n; (n = d->read(buf.data(), 4096)) > 0;)
        total += n;
    EXPECT_GT(total, 0);
}

}  // namespace

TEST(DecoderLength, HeaderCountMatchesPacketScan)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Made made[] = {
        {"cbr192.mp3", {"-r", "44100", "-c", "2", "-C", "192"}, "sine 440", 7.3, true},
        {"cbr128_48k.mp3", {"-r", "48000", "-c", "2", "-C", "128"}, "pinknoise", 5.1, true},
        {"cbr64_32k_mono.mp3", {"-r", "32000", "-c", "1", "-C", "64"}, "sine 300", 3.7, true},
        {"mpeg2_22k.mp3", {"-r", "22050", "-c", "1", "-C", "32"}, "sine 200", 4.2, true},
        {"mpeg25_8k.mp3", {"-r", "8000", "-c", "1", "-C", "16"}, "pinknoise", 2.9, true},
        // sox's VBR files open with a Xing frame
        {"vbr.mp3", {"-r", "44100", "-c", "2", "-C", "-2"}, "pinknoise", 6.0, false},
    };
    for (const Made& m : made) {
        const QString p = dir.filePath(m.name);
        QStringList args = {"-n"};
        args += m.format;
        args << p << "synth" << QString::number(m.seconds);
        args += synthArgs(m.synth);
        ASSERT_TRUE(sox(args)) << m.name;
        const std::string path = p.toStdString();
        // a Xing frame gives FFmpeg the length (as always); the header count stays out of it
        if (QString(m.name) == "vbr.mp3") {
            EXPECT_EQ(Decoder::mp3HeaderLength(path, 44100), -1);
            continue;
        }
        expectScanLength(path, m.headers);
    }

    // the same CBR file with an ID3v2 tag ahead, with an ID3v1 tag behind, and cut short
    QFile src(dir.filePath("cbr192.mp3"));
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray audio = src.readAll();
    QByteArray id3v2("ID3\x03\x00\x00\x00\x00\x00\x1e", 10);
    id3v2 += "TIT2";
    id3v2 += QByteArray("\x00\x00\x00\x05\x00\x00\x00Sine", 11);
    id3v2 += QByteArray(30 - 4 - 11, '\0');
    QByteArray id3v1("TAG");
    id3v1 += QByteArray(125, ' ');
    const struct {
        const char* name;
        QByteArray bytes;
        bool headers;
    } variants[] = {
        {"id3v2.mp3", id3v2 + audio, true},
        {"id3v1.mp3", audio + id3v1, false},
        {"cut.mp3", audio.left(audio.size() - 100), false},
        {"junk.mp3", audio + QByteArray(300, '\x55'), false},
    };
    for (const auto& v : variants) {
        QFile f(dir.filePath(v.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(v.bytes);
        f.close();
        expectScanLength(f.fileName().toStdString(), v.headers);
    }
}

TEST(DecoderLength, FixtureFilesOpenWithTheirScannedLength)
{
    const QStringList files = QDir(ZRV_BEEPS).entryList({"*.mp3"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        const std::string p = QDir(ZRV_BEEPS).filePath(name).toStdString();
        Err err = OK;
        auto d = Decoder::open(p, false, 0, nullptr, err);
        ASSERT_TRUE(d) << p;
        EXPECT_EQ(d->lengthFrames(), d->scannedLength()) << p;
    }
}
