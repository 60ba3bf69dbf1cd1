/*
 * Checks the cache files that keep a track's left and right levels on disk: their names, byte
 * layout and folder, and when a cache must be ignored. The fixture points TEMP at a folder of its
 * own, since the cache is kept there. Most tests write a cache with made-up levels and read it
 * back, while the last one scans two real MP3 files and stores the results, as the program would.
 */
#include "WaveTestSupport.h"

#include "core/WaveCache.h"
#include "core/WaveScan.h"
#include "platform/audio/AudioLib.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wavetest;

namespace {

class WaveCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved_ = qgetenv("TEMP");
        cacheDir = dir.filePath(QStringLiteral("cache"));
        QDir().mkpath(cacheDir);
        qputenv("TEMP", cacheDir.toUtf8());
    }
    // Unset and empty are different states of TEMP, so a null saved value removes the variable
    // instead of setting it to an empty string.
    void TearDown() override
    {
        if (saved_.isNull())
            qunsetenv("TEMP");
        else
            qputenv("TEMP", saved_);
    }
    // One byte of content will do, because these tests use the track's path and modification time
    // and do not decode it.
    QString track(const QString& name)
    {
        const QString p = dir.filePath(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return p;
    }

    QTemporaryDir dir;
    QString cacheDir;
    QByteArray saved_;
};

TEST_F(WaveCacheTest, TheFileIsKeyedByTheFullPathAndLaidOutLittleEndian)
{
    const QString song = track(QStringLiteral("a/Song.mp3"));
    const QString expectedName =
        QString::fromLatin1(QCryptographicHash::hash(QDir::cleanPath(song).toUtf8(), QCryptographicHash::Sha1).toHex()) +
        QStringLiteral(".dat3");
    // The path is cleaned before hashing: "a/./b/../Song.mp3" becomes "a/Song.mp3" and gives the
    // same name. Folder b does not have to exist.
    EXPECT_EQ(zwave::waveCacheFile(dir.filePath(QStringLiteral("a/./b/../Song.mp3"))), cacheDir + '/' + expectedName);

    ASSERT_TRUE(zwave::writeWaveCache(song, {1, 32768, 0x0203}, {4, 5, 6}));
    QFile f(cacheDir + '/' + expectedName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A 32-bit count comes first, then the whole left channel, then the whole right one, low byte
    // first: 32768 is 0x8000 and becomes "0080". Three slots take 4 + 4 * 3 = 16 bytes.
    EXPECT_EQ(f.readAll(), QByteArray::fromHex("03000000"
                                               "0100" "0080" "0302"
                                               "0400" "0500" "0600"));
    const auto back = zwave::readWaveCache(song);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->left, (std::vector<uint16_t>{1, 32768, 0x0203}));
    EXPECT_EQ(back->right, (std::vector<uint16_t>{4, 5, 6}));
    EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files).size(), 1);  // the temporary file is gone
}

TEST_F(WaveCacheTest, TheSystemTemporaryFolderServesWithoutTempBeforeTheCoreStarts)
{
    qunsetenv("TEMP");
    EXPECT_EQ(zwave::waveCacheFolder(), QDir::tempPath());
}

TEST_F(WaveCacheTest, DamagedOrStaleCachesReadAsMissing)
{
    const QString song = track(QStringLiteral("Song.mp3"));
    const QString cache = zwave::waveCacheFile(song);
    // A good cache of 100 slots has 4 + 4 * 100 = 404 bytes. One byte less or two more must
    // already make it unusable, so the size has to match the count exactly.
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"missing", [&] { QFile::remove(cache); }},
        {"truncated", [&] { QFile::resize(cache, 4 + 4 * 100 - 1); }},
        {"longer", [&] { QFile::resize(cache, 4 + 4 * 100 + 2); }},
        {"count of gigabytes",
         [&] {
             QFile f(cache);
             // ReadWrite keeps the existing content, so just the count changes. It becomes
             // 0x7fffffff slots, which would need over 8 GB, while the file still has 404 bytes.
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write(QByteArray::fromHex("ffffff7f"));
         }},
        {"too short for a count", [&] { QFile::resize(cache, 3); }},
        {"older than its track",
         [&] {
             QFile t(song);
             ASSERT_TRUE(t.open(QIODevice::ReadWrite));
             // A track changed after its cache was written may sound different, so the cache no
             // longer counts.
             ASSERT_TRUE(t.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
         }},
    };
    for (const auto& c : cases) {
        // Writing anew in each round undoes the damage of the round before.
        ASSERT_TRUE(zwave::writeWaveCache(song, std::vector<uint16_t>(100, 7), std::vector<uint16_t>(100, 8)));
        QFile t(song);
        ASSERT_TRUE(t.open(QIODevice::ReadWrite));
        // The track is dated a minute back so that the fresh cache is clearly newer. The read
        // below proves that it was valid before the damage, and so the damage is what makes it
        // unreadable.
        t.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        t.close();
        ASSERT_TRUE(zwave::readWaveCache(song).has_value()) << c.what;
        c.damage();
        EXPECT_FALSE(zwave::readWaveCache(song).has_value()) << c.what;
    }
}

TEST_F(WaveCacheTest, SameNamedSongsInTwoFoldersKeepCachesOfTheirOwn)
{
    QDir().mkpath(dir.filePath(QStringLiteral("a")));
    QDir().mkpath(dir.filePath(QStringLiteral("b")));
    const QString wavLoud = dir.filePath(QStringLiteral("loud.wav")), wavQuiet = dir.filePath(QStringLiteral("quiet.wav"));
    ASSERT_TRUE(writeWav(wavLoud, 44100, 2, 8, [](double t, int) { return tone(t, 0.8); }));
    ASSERT_TRUE(writeWav(wavQuiet, 44100, 2, 8, [](double t, int) { return tone(t, 0.2); }));
    // The file name is the same and only the folder differs; a key made from the name alone would
    // let the second cache overwrite the first.
    const QString a = dir.filePath(QStringLiteral("a/Song.mp3")), b = dir.filePath(QStringLiteral("b/Song.mp3"));
    ASSERT_TRUE(toMp3(wavLoud, a));
    ASSERT_TRUE(toMp3(wavQuiet, b));

    zaudio::AudioLib lib;
    zwave::WaveScan scan(lib, {});
    std::atomic<bool> kill{false};
    for (const QString& p : {a, b}) {
        const zwave::WaveResult r = scan.run(p, kill);
        ASSERT_TRUE(r.complete);
        ASSERT_TRUE(zwave::writeWaveCache(p, r.left, r.right));
    }
    const QStringList files = QDir(cacheDir).entryList({QStringLiteral("*.dat3")}, QDir::Files);
    ASSERT_EQ(files.size(), 2);
    for (const QString& f : files) {
        const qint64 size = QFileInfo(cacheDir + '/' + f).size();
        // After the count, a slot takes four bytes, a 16-bit level for either channel. 8 s make
        // about 282 slots, so 250 is a loose lower limit.
        EXPECT_EQ((size - 4) % 4, 0);
        EXPECT_GT(size, 4 + 4 * 250);
    }
    const auto loud = zwave::readWaveCache(a), quiet = zwave::readWaveCache(b);
    ASSERT_TRUE(loud && quiet);
    // The middle is far from the edges of the file. The expected levels, about 26214 and 6554, lie
    // much further apart than the tolerances, so swapped caches would fail.
    const size_t mid = loud->left.size() / 2;
    EXPECT_NEAR(loud->left[mid], 0.8 * 32768, 800);
    EXPECT_NEAR(quiet->left[mid], 0.2 * 32768, 300);
}

}  // namespace
