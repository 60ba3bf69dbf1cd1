/*
 * Checks the picture side of TWebDataModule: scaling, loading files into thumbnails, the logo, QR
 * codes and the choice of a local address. The scaling tests compare exact pixel values on small
 * gray images, while the file tests save pictures into the fixture's folder and read them back
 * through the module. Failures are checked for the error text or log line and for what must stay
 * unchanged. The QR test needs the external program zbarimg, which decodes the drawn code
 * independently.
 */
#include "WebHarness.h"

#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

namespace {

// Takes the values row by row and needs at least w * h of them. All three channels get the same
// value, so reds() can read the result back from one channel.
QImage gray(int w, int h, const std::vector<int>& values)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = values[size_t(y * w + x)];
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}

std::vector<int> reds(const QImage& img)
{
    std::vector<int> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out.push_back(qRed(img.pixel(x, y)));
    return out;
}

// The CRC-32 that PNG chunks carry: bits taken lowest first, starting from all ones, inverted at
// the end.
quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= quint8(ch);
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

}  // namespace

struct ResizeCase {
    int sw, sh;
    std::vector<int> src;
    int dw, dh;
    std::vector<int> expected;
};

// Values worked out by hand from the 16.16 steps (xstep = MulDiv(sw - 1, 65536, dw), ...).
TEST(SmoothResize, MatchesTheFixedPointSteps)
{
    // Row one of the first case: xstep = 65536 / 3 = 21845, so the pixels lie 0, 0.33 and 0.67 of
    // the way from 0 to 100. Fractions are dropped, not rounded, which gives 0, 33 and 66.
    const ResizeCase cases[] = {
        {2, 2, {0, 100, 200, 250}, 3, 3, {0, 33, 66, 66, 94, 122, 133, 155, 177}},
        {2, 2, {0, 100, 200, 250}, 4, 2, {0, 25, 50, 75, 100, 118, 137, 156}},
        // One pixel wide: no right neighbour is read.
        {1, 2, {10, 250}, 3, 3, {10, 10, 10, 90, 90, 90, 170, 170, 170}},
        // Equal sizes copy.
        {2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        // Starts as RGB32 while RGB888 is expected back, so the call has to replace the target's
        // format too, even when the sizes are equal.
        QImage dst(c.dw, c.dh, QImage::Format_RGB32);
        TWebDataModule::SmoothResize(gray(c.sw, c.sh, c.src), dst);
        EXPECT_EQ(dst.size(), QSize(c.dw, c.dh));
        EXPECT_EQ(dst.format(), QImage::Format_RGB888);
        EXPECT_EQ(reds(dst), c.expected);
    }
}

// The sources have one uniform value, so a pixel mixed in from outside the image, or weights that
// don't add up, would show as a different number.
TEST(SmoothResize, ExtremeRatiosAndEmptyTargetsStayInside)
{
    const QImage wide = gray(3000, 1, std::vector<int>(3000, 77));
    QImage narrow(1, 50, QImage::Format_RGB888);
    TWebDataModule::SmoothResize(wide, narrow);
    EXPECT_EQ(reds(narrow), std::vector<int>(50, 77));

    const QImage tall = gray(1, 3000, std::vector<int>(3000, 200));
    QImage big(400, 2, QImage::Format_RGB888);
    TWebDataModule::SmoothResize(tall, big);
    EXPECT_EQ(reds(big), std::vector<int>(800, 200));

    // A null target has no size to scale to and must come back null.
    QImage none;
    TWebDataModule::SmoothResize(wide, none);
    EXPECT_TRUE(none.isNull());
}

class Pictures : public AppFixture {
protected:
    QString save(const QString& name, const QImage& img, const char* format)
    {
        const QString path = folder.file(name);
        EXPECT_TRUE(img.save(path, format));
        return path;
    }
    static QImage solid(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(10, 120, 230));
        return img;
    }
};

struct BmpCase {
    const char* name;
    int w, h;
    const char* format;
    int ew, eh;
};

// The longer side becomes 100 and the other follows the ratio: 300 x 900 gives 300 * 100 / 900 =
// 33. Small pictures are enlarged, and a side never falls to zero: 1 x 2000 would give 0.05 but
// stays 1 pixel wide.
TEST_F(Pictures, GetBmpOfFileFitsThePictureInto100By100)
{
    const BmpCase cases[] = {
        {"a.jpg", 400, 200, "JPEG", 100, 50},
        {"b.png", 50, 50, "PNG", 100, 100},
        {"c.png", 1, 2000, "PNG", 1, 100},
        {"d.bmp", 300, 900, "BMP", 33, 100},
        {"e.gif.png", 250, 100, "PNG", 100, 40},
        {"f.bmp", 1500, 10, "BMP", 100, 1},
    };
    TWebDataModule m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A leftover text from an earlier call must be cleared on success.
        QString error = "old";
        const QImage img = m.getBmpOfFile(save(c.name, solid(c.w, c.h), c.format), error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(img.size(), QSize(c.ew, c.eh));
        EXPECT_EQ(img.format(), QImage::Format_RGB888);
    }
}

TEST_F(Pictures, UnreadableOrTooLargePicturesGiveNoBitmapAndTheReason)
{
    TWebDataModule m;
    QString error;
    // The width is what counts here: 1 x 2000, 1500 x 10 and the larger area of 300 x 900 are
    // accepted in the test above.
    EXPECT_TRUE(m.getBmpOfFile(save("wide.bmp", solid(2000, 100), "BMP"), error).isNull());
    EXPECT_EQ(error, "Слишком большой размер");

    QFile junk(folder.file("junk.dat"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a picture");
    junk.close();
    EXPECT_TRUE(m.getBmpOfFile(junk.fileName(), error).isNull());
    EXPECT_EQ(error, "Невозможно загрузить junk.dat");

    EXPECT_TRUE(m.getBmpOfFile(folder.file("missing.png"), error).isNull());
    EXPECT_EQ(error, "Невозможно загрузить missing.png");
    // The error shown to the caller has only the file name, while the log keeps the full path.
    EXPECT_TRUE(logText().contains("getBmpOfFile(" + folder.file("missing.png") + ") err: Невозможно загрузить"));
}

TEST_F(Pictures, APictureBeyondTheAllocationLimitGivesTheReadersError)
{
    // A 1 x 1 PNG whose header claims 40000 x 40000 pixels.
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        solid(1, 1).save(&b, "PNG");
    }
    // In a PNG chunk the type is followed by the data and then the CRC. Counted from "IHDR", the
    // width is at +4, the height at +8, and after 13 data bytes the CRC is at +17.
    const int ihdr = png.indexOf("IHDR");
    ASSERT_GT(ihdr, 0);
    qToBigEndian<quint32>(40000, png.data() + ihdr + 4);
    qToBigEndian<quint32>(40000, png.data() + ihdr + 8);
    // The CRC covers the type and the data, 4 + 13 = 17 bytes. Without a matching one the header
    // would count as damaged, and the size would not be what fails.
    qToBigEndian<quint32>(crc32(png.mid(ihdr, 17)), png.data() + ihdr + 17);
    QFile f(folder.file("huge.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
    f.close();

    TWebDataModule m;
    QString error;
    EXPECT_TRUE(m.getBmpOfFile(f.fileName(), error).isNull());
    // The expected text comes from a reader of the test's own, so the check does not depend on
    // Qt's wording.
    QImageReader reader(f.fileName(), "png");
    reader.read();
    EXPECT_FALSE(reader.errorString().isEmpty());
    EXPECT_EQ(error, reader.errorString());
}

TEST_F(Pictures, ReadLogoPutsTheLogo40PixelsHighFirstAndAMissingLogoChangesNothing)
{
    TWebDataModule m;
    // Different sizes tell the two entries apart. No logo.bmp exists yet, so the first readLogo()
    // must leave both alone.
    App->logoImageList() = {QImage(5, 5, QImage::Format_RGB32), QImage(6, 6, QImage::Format_RGB32)};
    m.readLogo();
    ASSERT_EQ(App->logoImageList().size(), 2);
    EXPECT_EQ(App->logoImageList()[0].size(), QSize(5, 5));

    save("logo.bmp", solid(300, 100), "BMP");
    m.readLogo();
    ASSERT_EQ(App->logoImageList().size(), 2);
    // 300 x 100 at 40 high is 300 * 40 / 100 = 120 wide. The logo replaces entry 0 and does not
    // push the others along.
    EXPECT_EQ(App->logoImageList()[0].size(), QSize(120, 40));
    EXPECT_EQ(App->logoImageList()[1].size(), QSize(6, 6));

    QFile broken(folder.file("logo.bmp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file begins like a BMP but can't be decoded: the logo loaded before stays, and the
    // failure is logged.
    broken.write("BMjunk");
    broken.close();
    m.readLogo();
    EXPECT_EQ(App->logoImageList()[0].size(), QSize(120, 40));
    EXPECT_TRUE(logText().contains("readLogo "));
}

TEST(RemakeQR, DrawsAMonochromeCodeThatDecodesBack)
{
    const QString text = QStringLiteral("http://192.168.1.7:8080");
    TWebDataModule m;
    QImage bmp;
    ASSERT_TRUE(m.RemakeQR(text, bmp));
    EXPECT_EQ(bmp.format(), QImage::Format_Mono);
    EXPECT_EQ(bmp.width(), bmp.height());
    // One pixel per module, with a quiet zone of 4 on each side.
    const int modules = bmp.width() - 8;
    // QR sizes are 17 + 4 * version, so version 2 has 25 modules and an image 33 pixels wide.
    EXPECT_EQ((modules - 17) % 4, 0);  // a QR version's size
    // Quiet zone white, finder pattern's corner black.
    EXPECT_EQ(QColor(bmp.pixel(0, 0)), QColor(Qt::white));
    EXPECT_EQ(QColor(bmp.pixel(3, 3)), QColor(Qt::white));
    EXPECT_EQ(QColor(bmp.pixel(4, 4)), QColor(Qt::black));

    const QString zbar = QStandardPaths::findExecutable("zbarimg");
    ASSERT_FALSE(zbar.isEmpty()) << "zbarimg (zbar-tools) is needed";
    QTemporaryDir dir;
    const QString png = dir.filePath("qr.png");
    // A whole factor keeps the modules square and gives the decoder 8 x 8 pixels for each.
    ASSERT_TRUE(bmp.scaled(bmp.size() * 8).save(png));
    QProcess p;
    p.start(zbar, {"--raw", "-q", png});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), text);
}

TEST(RemakeQR, AFailureLeavesTheBitmapAsItWas)
{
    TWebDataModule m;
    QImage bmp(3, 3, QImage::Format_RGB32);
    bmp.fill(Qt::green);
    EXPECT_FALSE(m.RemakeQR(QString(), bmp));
    // Each letter takes 2 bytes in UTF-8, 10000 in all, while the largest QR code holds 2953.
    EXPECT_FALSE(m.RemakeQR(QString(5000, QChar(u'ж')), bmp));
    EXPECT_EQ(bmp.size(), QSize(3, 3));
    EXPECT_EQ(QColor(bmp.pixel(1, 1)), QColor(Qt::green));
}

TEST(LocalIP, PrefersTheFirst192168AddressElseTakesTheLast)
{
    EXPECT_EQ(TWebDataModule::pickLocalIP({"10.0.0.5", "192.168.1.7"}), "192.168.1.7");
    EXPECT_EQ(TWebDataModule::pickLocalIP({"10.0.0.5", "172.16.0.2"}), "172.16.0.2");
    // The first match wins, though another match and a further address follow it.
    EXPECT_EQ(TWebDataModule::pickLocalIP({"192.168.0.2", "192.168.1.7", "10.1.1.1"}), "192.168.0.2");
    EXPECT_EQ(TWebDataModule::pickLocalIP({}), "");
    // The result depends on the machine, so only loopback is ruled out; an empty answer passes
    // too.
    EXPECT_FALSE(TWebDataModule::LocalIP().startsWith("127."));
}
