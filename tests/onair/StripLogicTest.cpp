/*
 * Checks the drawing and arithmetic behind the on-air strip, the song information and the level
 * bar without opening the main window. A WaveStrip is driven in a fixed order: resize, rowStarted,
 * then prepaint, which takes a cache loader, a scan request and a volume and leads to an overview,
 * a waiting scan or live mode. In live mode liveTick adds one pair of levels per call. The
 * remaining tests feed plain arrays, JSON texts and picture files to helper functions and compare
 * exact points, texts and sizes.
 */
#include "controls/LevelBar.h"
#include "mainwindow/OnAirStrip.h"
#include "mainwindow/SongInfo.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using zonair::WaveState;
using zonair::WaveStrip;

namespace {

// Even for n = 0 the result holds a cache, an empty one, which differs from the empty optional of
// noCache.
std::optional<zwave::WaveCache> cacheOf(size_t n, uint16_t level)
{
    zwave::WaveCache c;
    c.left.assign(n, level);
    c.right.assign(n, level);
    return c;
}

const auto noCache = [] { return std::optional<zwave::WaveCache>(); };

// A peak envelope that moves like music: a slow swell with quick changes and short pauses.
std::vector<uint16_t> musicEnvelope(size_t n, unsigned seed)
{
    std::mt19937 rnd(seed);
    std::uniform_real_distribution<double> jitter(0.6, 1.0);
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double swell = 0.55 + 0.4 * std::sin(double(i) / 900.0) * std::sin(double(i) / 37.0);
        // Silent blocks of 3000 entries: the first covers 48000 to 50999, the next 99000 to
        // 101999. An envelope of 8467 entries therefore has no pause, one of 127008 has two.
        const bool pause = (i / 3000) % 17 == 16;
        v[i] = pause ? 0 : uint16_t(std::clamp(swell * jitter(rnd), 0.0, 1.0) * 32768);
    }
    return v;
}

int countDifferent(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

}  // namespace

TEST(WaveStripTest, ACachedTrackIsDrawnAtOnceWithoutAScan)
{
    WaveStrip s;
    s.resize({400, 40});
    s.rowStarted();
    int scans = 0;
    EXPECT_TRUE(s.prepaint([] { return cacheOf(400, 32768); }, [&] { ++scans; }, 1.0));
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(s.state(), WaveState::Overview);
    EXPECT_EQ(s.liveIdx, 0);
    // Full scale at volume 1: 0.9 of the half height above and below the middle line.
    EXPECT_EQ(s.bitmap.pixelColor(200, 20 - 18), zonair::stripWave());
    EXPECT_EQ(s.bitmap.pixelColor(200, 20 + 18), zonair::stripWave());
    EXPECT_EQ(s.bitmap.pixelColor(200, 20 - 19), zonair::stripBackground());
    EXPECT_EQ(s.bitmap.pixelColor(200, 20 + 19), zonair::stripBackground());
}

TEST(WaveStripTest, OnlyElevenOrMoreEntriesAreShown)
{
    // Two limits lie side by side: 9 entries still count as no cache and lead to a scan, 10 are
    // neither shown nor scanned again, and 11 are drawn.
    const struct {
        size_t entries;
        bool shown;
        int scans;
    } rows[] = {{0, false, 1}, {9, false, 1}, {10, false, 0}, {11, true, 0}, {5000, true, 0}};
    for (const auto& r : rows) {
        WaveStrip s;
        s.resize({300, 40});
        s.rowStarted();
        int scans = 0;
        EXPECT_EQ(s.prepaint([&] { return cacheOf(r.entries, 1000); }, [&] { ++scans; }, 1.0), r.shown) << r.entries;
        EXPECT_EQ(scans, r.scans) << r.entries;
    }
}

TEST(WaveStripTest, AScanWithoutResultGivesLiveModeThatWrapsAndNeverWritesTheLastEntry)
{
    WaveStrip s;
    s.resize({20, 40});
    s.rowStarted();
    int scans = 0;
    EXPECT_FALSE(s.prepaint(noCache, [&] { ++scans; }, 1.0));
    EXPECT_EQ(s.state(), WaveState::ScanRequested);
    EXPECT_FALSE(s.liveTick(100, 100));  // not live while the scan runs
    ASSERT_TRUE(s.scanEnded(s.row()));
    EXPECT_TRUE(s.prepaint(noCache, [&] { ++scans; }, 1.0));
    EXPECT_EQ(scans, 1);  // one scan per row
    ASSERT_EQ(s.state(), WaveState::Live);
    ASSERT_EQ(s.left.size(), 20u);
    EXPECT_EQ(s.liveIdx, 1);

    // Tick t finds liveIdx at t and writes entry t - 1, so 19 ticks fill entries 0 to 18. The step
    // that would take the index to 20, the width, puts it back to 1, so entry 19 stays 0.
    for (int t = 1; t <= 19; ++t)
        ASSERT_TRUE(s.liveTick(uint32_t(t * 1000), uint32_t(t * 500)));
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(s.left[size_t(i)], (i + 1) * 1000);
        EXPECT_EQ(s.right[size_t(i)], (i + 1) * 500);
    }
    EXPECT_EQ(s.left[19], 0);
    EXPECT_EQ(s.liveIdx, 1);  // wrapped to the left edge
    // The trace of the newest column: the left level above, the right one below the middle.
    EXPECT_EQ(s.bitmap.pixelColor(18, 20 - int(19000.0 / 32768 * 20 * 0.9)), zonair::stripWave());
    // Full scale is 0.9 of 20 px, so 18 px. Left 19000 gives 10.4, cut to 10, and the line starts
    // at y 10; right 9500 gives 5.2, cut to 5, and it ends at y 25.
    EXPECT_EQ(s.bitmap.pixelColor(18, 20 + int(9500.0 / 32768 * 20 * 0.9)), zonair::stripWave());
    EXPECT_EQ(s.bitmap.pixelColor(18, 1), zonair::stripBackground());

    ASSERT_TRUE(s.liveTick(0x12345, 7));  // only the low 16 bits are kept
    EXPECT_EQ(s.left[0], 0x2345);
    EXPECT_EQ(s.right[0], 7);
    EXPECT_EQ(s.left[19], 0);
    EXPECT_EQ(s.liveIdx, 2);
}

// Live mode as a painter draws it: the columns from i to 2i cleared, then a line at i - 1 from
// the left level above the middle to the right one below it. The strip writes the picture itself
// and reports the columns it changed; nothing changes outside them.
TEST(WaveStripTest, LiveStepsDrawWhatAPainterDrawsAndReportEveryChangedPixel)
{
    const struct {
        const char* name;
        int width;
        bool overviewFirst;  // a resize redraws the trace of the last pass ahead of the live column
    } rows[] = {{"narrow", 23, false}, {"wide", 301, false}, {"redrawn while live", 64, true}};
    for (const auto& row : rows) {
        WaveStrip s;
        s.resize({row.width, 40});
        s.rowStarted();
        // The first call asks for the scan; the second, for the same row and still without a
        // cache, goes live. No scanEnded is needed in between.
        s.prepaint(noCache, [] {}, 1.0);
        ASSERT_TRUE(s.prepaint(noCache, [] {}, 1.0)) << row.name;
        ASSERT_EQ(s.state(), WaveState::Live);
        QImage painted = s.bitmap.copy();
        std::mt19937 rnd(5);
        // Half of these values need more than 16 bits, so the cut to the low 16 is covered. What
        // is left can reach 65535, nearly twice full scale, and such a line runs 35 px from the
        // middle, past the picture's edge.
        std::uniform_int_distribution<uint32_t> level(0, 0x1FFFF);
        // A pass takes width - 1 ticks: at width 23 the wraps come after 22 and 44 ticks, and 57
        // steps are made.
        const int steps = row.width * 5 / 2;  // past two wraps
        for (int t = 0; t < steps; ++t) {
            if (row.overviewFirst && t == row.width + 7) {
                s.prepaint(noCache, [] {}, 1.0);
                // The reference starts again from the strip's own redrawn picture, so the redraw
                // itself is not judged, only the ticks after it. At width 64 this is step 71,
                // eight ticks into the second pass.
                painted = s.bitmap.copy();
            }
            const int i = s.liveIdx;
            const uint32_t l = level(rnd), r = level(rnd);
            const QImage before = s.bitmap.copy();
            ASSERT_TRUE(s.liveTick(l, r));
            {
                QPainter p(&painted);
                // The third number is a width: i = 10 clears columns 10 to 19 and leaves the older
                // trace from 20 on.
                p.fillRect(QRect(i, 0, i, painted.height()), zonair::stripBackground());
                p.setPen(QPen(zonair::stripWave(), 1));
                const auto height = [](uint32_t v) { return int(std::trunc(double(v & 0xFFFF) / 32768.0 * 20 * 0.9)); };
                p.drawLine(i - 1, 20 - height(l), i - 1, 20 + height(r));
            }
            ASSERT_EQ(countDifferent(s.bitmap, painted), 0) << row.name << ", step " << t;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < row.width; ++x)
                    if (before.pixel(x, y) != s.bitmap.pixel(x, y)) {
                        // Only changed pixels are looked at. Reporting too large an area passes; a
                        // changed pixel outside both rectangles fails, since it would stay stale
                        // on the screen.
                        const bool reported = s.liveChange()[0].contains(x, y) || s.liveChange()[1].contains(x, y);
                        ASSERT_TRUE(reported) << row.name << ", step " << t << ": " << x << "," << y;
                    }
        }
    }
}

TEST(WaveStripTest, AScanForAnEarlierRowIsNotTakenForTheRowOnAir)
{
    WaveStrip s;
    s.resize({300, 40});
    s.rowStarted();
    s.prepaint(noCache, [] {}, 1.0);
    const uint64_t rowA = s.row();
    s.rowStarted();
    s.prepaint(noCache, [] {}, 1.0);
    EXPECT_FALSE(s.scanEnded(rowA));
    EXPECT_TRUE(s.scanEnded(s.row()));
    // An accepted scanEnded leaves the state alone; the next prepaint looks for the cache and
    // decides.
    EXPECT_EQ(s.state(), WaveState::ScanRequested);
}

TEST(WaveStripTest, DrawingByColumnLooksLikeDrawingEveryEntry)
{
    const struct {
        const char* name;
        size_t entries;
        int width;
    } rows[] = {{"4 minutes", 8467, 1200}, {"60 minutes", 127008, 1200}, {"60 minutes, narrow", 127008, 333}};
    for (const auto& r : rows) {
        const auto l = musicEnvelope(r.entries, 1), rr = musicEnvelope(r.entries, 2);
        QImage byEntry(r.width, 40, QImage::Format_RGB32), byColumn(r.width, 40, QImage::Format_RGB32);
        byEntry.fill(zonair::stripBackground());
        byColumn.fill(zonair::stripBackground());
        WaveStrip::drawPerEntry(byEntry, l, rr, 0.9 * 0.8);
        WaveStrip::drawPerColumn(byColumn, l, rr, 0.9 * 0.8);
        const int diff = countDifferent(byEntry, byColumn);
        EXPECT_LT(diff, r.width * 40 / 200) << r.name << ": " << diff << " pixels differ";
        int wave = 0;
        for (int x = 0; x < r.width; ++x)
            wave += byColumn.pixelColor(x, 20) == zonair::stripWave();
        EXPECT_GT(wave, r.width * 9 / 10) << r.name;  // the picture is there, not an empty box
    }
}

TEST(SpectrumTest, BandPeaksRiseToTheSpectrumAndDecayAsTheyAreDrawn)
{
    std::array<float, 513> time{};
    std::array<float, 66> vol{};
    zonair::buildSpectrumTables(time, vol);
    EXPECT_FLOAT_EQ(time[5], 2.0f);
    EXPECT_FLOAT_EQ(time[6], 15.0f / 11.0f);
    EXPECT_FLOAT_EQ(time[450], 1.0f / 48.0f);
    EXPECT_FLOAT_EQ(time[451], 0.0f);
    // A bin's step is added before the bin is counted, so bin 0 with a step of 2 lands in band 2.
    // Its value is the sum of both magnitudes times the gain: (0.4 + 0.2) × 0.75 = 0.45 replaces a
    // peak of 0 but not one of 0.9.
    const struct {
        const char* name;
        int bin;
        float left, right, before;
        int band;
        float after;
    } rows[] = {
        {"bin 0 counts into band 2 with the low gain", 0, 0.4f, -0.2f, 0, 2, 0.6f * 0.75f},
        {"a held peak above the value stays", 0, 0.4f, 0.2f, 0.9f, 2, 0.9f},
        {"bin 7 lands in band 15 (12 + 2 × 15/11)", 7, 0.5f, 0.5f, 0, 15, 1.0f},
        {"the top bands get the high gain", 330, 0.01f, 0.01f, 0, 64, 0.02f * 7.0f},
    };
    for (const auto& r : rows) {
        std::array<float, 1025> fft{};
        fft[size_t(2 * r.bin)] = r.left;
        fft[size_t(2 * r.bin + 1)] = r.right;
        std::array<float, 66> peaks{};
        peaks[size_t(r.band)] = r.before;
        zonair::takeBandPeaks(fft.data(), time, vol, peaks);
        EXPECT_FLOAT_EQ(peaks[size_t(r.band)], r.after) << r.name;
        for (size_t j = 0; j < 66; ++j)
            if (int(j) != r.band)
                EXPECT_EQ(peaks[j], 0.0f) << r.name << " band " << j;
    }

    {
        // Past band 65 the bins count nowhere.
        std::array<float, 1025> fft{};
        fft[2 * 420] = 1.0f;
        std::array<float, 66> peaks{};
        zonair::takeBandPeaks(fft.data(), time, vol, peaks);
        for (float p : peaks)
            EXPECT_EQ(p, 0.0f);
    }

    std::array<float, 66> peaks{};
    peaks[3] = 1.0f;     // edge band: length 40, decays by 0.7
    peaks[30] = 2.0f;    // middle band: length capped at 50, decays by 0.98
    peaks[64] = 0.5f;    // edge band at the top
    peaks[40] = 0.001f;  // too small: no point and no decay
    // The line runs up the right edge, and a band adds a point at y = 66 - band, its length to the
    // left of x 500: band 3 gives (460, 63). The call also writes the decayed peaks back, so a
    // second call for the same frame would shrink them twice.
    const auto pts = zonair::spectrumLine(peaks, 66, 500);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts.front(), QPoint(500, 66));
    EXPECT_EQ(pts[1], QPoint(460, 63));
    EXPECT_EQ(pts[2], QPoint(450, 36));
    EXPECT_EQ(pts[3], QPoint(480, 2));
    EXPECT_EQ(pts.back(), QPoint(500, 0));
    EXPECT_FLOAT_EQ(peaks[3], 0.7f);
    EXPECT_FLOAT_EQ(peaks[30], 1.96f);
    EXPECT_FLOAT_EQ(peaks[64], 0.35f);
    EXPECT_FLOAT_EQ(peaks[40], 0.001f);
}

TEST(DtmfOverlayTest, ShownOnlyInsideTheDeviationWindowOfABlockThatWaitsForATone)
{
    const double now = 46000.5, minute = 1.0 / 1440;
    // Times are in days. The window limits only how far ahead the alarm may lie, so a time that
    // passed a minute ago still shows. An alarm time of 0 lies in the past too and needs its own
    // check.
    const struct {
        const char* name;
        double alarmTime;
        int trackId, dtmf;
        double deviation;
        bool shown;
    } rows[] = {
        {"two minutes ahead, five minutes allowed", now + 2 * minute, 7, 1, 5 * minute, true},
        {"ten minutes ahead, five allowed", now + 10 * minute, 7, 1, 5 * minute, false},
        {"a second past the window's edge", now + 5 * minute + minute / 60, 7, 1, 5 * minute, false},
        {"the block takes no tone", now + 2 * minute, 7, 0, 5 * minute, false},
        {"no block", now + 2 * minute, 0, 1, 5 * minute, false},
        {"no exit pending", 0, 7, 1, 5 * minute, false},
        {"the time has passed", now - minute, 7, 1, 5 * minute, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(zonair::dtmfOverlayShown(r.alarmTime, r.trackId, r.dtmf, r.deviation, now), r.shown) << r.name;

    EXPECT_EQ(zonair::dtmfSourceText(false, false, "linein"), QStringLiteral("не цифрует!"));
    EXPECT_EQ(zonair::dtmfSourceText(true, true, "silence"), QStringLiteral("не цифрует!"));
    EXPECT_EQ(zonair::dtmfSourceText(true, false, "http://relay/x"), QStringLiteral("http://relay/x"));

    std::array<float, 1025> fft{};
    fft[20] = 0.1f;
    fft[102] = 5.0f;  // capped at the box's height
    // Levels grow to the left from x 300: 0.1 gives 20 px, and 5.0 stops at 40 px. The height
    // comes from the index, 0.4 px each, so index 20 stands at y 32 and index 102 at the top. The
    // starting corner and indexes 20 to 102 make 84 points.
    const auto pts = zonair::dtmfLine(fft.data(), 300, 40);
    ASSERT_EQ(pts.size(), 84u);
    EXPECT_EQ(pts.front(), QPoint(300, 40));
    EXPECT_EQ(pts[1], QPoint(280, 40 - 8));
    EXPECT_EQ(pts.back(), QPoint(260, 0));
}

TEST(SongInfoTest, KeysCaptionsAndBrokenFiles)
{
    // This is the SHA-1 of the three letters in lower-case hex; the file names below are built
    // from such a key.
    EXPECT_EQ(zonair::coverKey("abc"), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(zonair::coverFile("/t/", "k"), QStringLiteral("/t/cover_k"));
    EXPECT_EQ(zonair::songInfoFile("/t/", "k"), QStringLiteral("/t/song_info_k.txt"));

    QString error;
    // The raw literal gives the JSON parser an escaped backslash and an n, so the parsed lyrics
    // hold those two characters, and lyricsCaption turns them into line breaks. A missing album is
    // no error.
    auto s = zonair::parseSongInfo(R"({"name":"Песня","artist":"Автор","lyrics":"раз\\nдва\\n"})", &error);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, QStringLiteral("Песня"));
    EXPECT_EQ(s->album, QString());
    EXPECT_EQ(zonair::albumCaption(*s), QStringLiteral("Альбом: "));
    EXPECT_EQ(zonair::lyricsCaption(*s), QStringLiteral("Лирика: \nраз\nдва\n"));
    s->lyrics.clear();
    EXPECT_EQ(zonair::lyricsCaption(*s), QStringLiteral("Лирика: [нет]"));
    // No text, a cut object, an array in place of an object, and bytes that are not UTF-8.
    // Clearing the message first keeps an earlier one from passing.
    for (const char* broken : {"", "{\"name\":", "[1,2]", "\xff\xfe"}) {
        error.clear();
        EXPECT_FALSE(zonair::parseSongInfo(broken, &error)) << broken;
        EXPECT_FALSE(error.isEmpty()) << broken;
    }
}

TEST(SongInfoTest, ABigCoverIsDecodedAtTheSizeItIsShownAt)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.jpg");
    QImage img(3000, 2000, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(big, "JPG"));
    QString error;
    // The proportions are kept and the width decides: 2000 × 55 / 3000 = 36.7 becomes 36.
    const auto cover = zonair::readCover(big, {55, 60}, &error);
    ASSERT_TRUE(cover) << error.toStdString();
    EXPECT_EQ(cover->size(), QSize(55, 36));

    const QString junk = dir.filePath("junk");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    EXPECT_FALSE(zonair::readCover(junk, {55, 60}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(zonair::readCover(dir.filePath("missing"), {55, 60}, &error));
}

TEST(LevelBarTest, RangesShareTheBarInOrderAndTheLevelLightsItFromTheBottom)
{
    TLevelBar bar;
    // The numbers are shares, not levels: they add up to 85, so at 170 px one share is 2 px.
    // colorAt counts y from the bottom of the bar, unlike the picture rows further down.
    bar.setRanges({{Qt::green, 70}, {Qt::yellow, 10}, {Qt::red, 5}});
    bar.setMaximum(32768);
    const struct {
        int y;
        QColor color;
    } rows[] = {{0, Qt::green}, {139, Qt::green}, {140, Qt::yellow}, {159, Qt::yellow}, {160, Qt::red}, {169, Qt::red}};
    for (const auto& r : rows)
        EXPECT_EQ(bar.colorAt(r.y, 170), r.color) << r.y;  // 170 px: 140 green, 20 yellow, 10 red
    bar.setPosition(16384);
    EXPECT_EQ(bar.litLength(170), 85);
    bar.setPosition(40000);  // over the top: full
    EXPECT_EQ(bar.position(), 32768);
    EXPECT_EQ(bar.litLength(170), 170);

    bar.resize(6, 170);
    // A row at distance d from the bottom is lit when d % 6 is below 5. Row 164 has d = 5 and is a
    // gap; row 4 has d = 165, remainder 3, and lies in the red part that begins at 160.
    bar.setSegmented(true);
    bar.setPosition(32768);
    const QImage img = bar.grab().toImage();
    // Blocks of 5 px with 1 px gaps from the bottom up.
    EXPECT_EQ(img.pixelColor(2, 169), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(2, 165), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(2, 164), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(2, 163), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(2, 4), QColor(Qt::red));
}
