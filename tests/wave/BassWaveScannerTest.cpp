/*
 * Runs the program's wave scanner on generated songs and checks what it leaves in the database,
 * the wave cache and the log. Tests insert tracks and playlist copies with marker values, start a
 * scan, wait for its done flag and compare the rows. The scan works on another thread but needs
 * this one for its database row, so a test has to keep waiting through waitFor rather than block.
 * Stopping, closing the program and storing results directly are covered too.
 */
#include "WaveTestSupport.h"

#include "core/WaveCache.h"
#include "support/AppFixture.h"

#include <QDir>
#include <QElapsedTimer>

using namespace wavetest;

namespace {

// The four scanned values as they stand in a tracks or playlist row.
struct Row {
    double volume, fadeIn, fadeOut, bpm;
};

class BassWaveScannerTest : public AppFixture {
protected:
    void SetUp() override
    {
        // TEMP decides where the cache files go, so it must point to the test's folder before the
        // base class starts the program.
        savedTemp_ = qgetenv("TEMP");
        cacheDir_ = folder.root() + QStringLiteral("/cache");
        QDir().mkpath(cacheDir_);
        qputenv("TEMP", cacheDir_.toUtf8());
        AppFixture::SetUp();
        // The tests insert rows straight away, so start-up has to be finished first.
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
    }
    void TearDown() override
    {
        // The program is taken down while TEMP still names the test folder. A null value means
        // that the variable was unset, which differs from set but empty.
        AppFixture::TearDown();
        if (savedTemp_.isNull())
            qunsetenv("TEMP");
        else
            qputenv("TEMP", savedTemp_);
    }

    // Writes a stereo file with one silent second followed by a steady tone, so a correct scan
    // puts the fade-in at about 1 s.
    QString song(const QString& name, double seconds, double amp)
    {
        const QString p = folder.root() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWav(p, 44100, 2, seconds, [amp](double t, int) { return t < 1 ? 0.0 : tone(t, amp); }));
        return p;
    }

    // The values 1, 7, 8 and 99 are markers that a scan of these songs would not produce together;
    // expectUntouched looks for them.
    void addTrack(int id, const QString& file)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into tracks (id, filename, volume, fadeInPos, fadeOutPos, bpm) values (?, ?, 1, 7, 8, 99)");
        q.bind(1, id).bind(2, file).exec();
    }
    // prot is 0 for a copy that has not aired and 10 for an aired one, whose values must stay as
    // they were.
    void addCopy(int id, int originalId, int prot)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into playlist (id, originalId, protected, volume, fadeInPos, fadeOutPos, bpm) values (?, ?, ?, 1, 7, 8, 99)");
        q.bind(1, id).bind(2, originalId).bind(3, prot).exec();
    }
    // A table name cannot be bound as a parameter, so it is put into the text; the id is bound. A
    // missing row fails the test.
    Row row(const char* table, int id)
    {
        auto q = App->FDConnectionTracks.query(QStringLiteral("select volume, fadeInPos, fadeOutPos, bpm from %1 where id=?")
                                                   .arg(QLatin1String(table)));
        q.bind(1, id);
        EXPECT_TRUE(q.next());
        return {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()};
    }

    // Returns while the scan may still be running. The results arrive in this same shared object,
    // so they may be read once done is set.
    TPBassWave scan(int id)
    {
        auto w = std::make_shared<TBassWave>();
        w->ID = id;
        App->bassWaveScanner(w);
        return w;
    }
    static void expectUntouched(const Row& r)
    {
        EXPECT_EQ(r.volume, 1.0);
        EXPECT_EQ(r.fadeIn, 7.0);
        EXPECT_EQ(r.fadeOut, 8.0);
        EXPECT_EQ(r.bpm, 99.0);
    }
    QStringList cacheFiles() const { return QDir(cacheDir_).entryList({QStringLiteral("*.dat3")}, QDir::Files); }

    QByteArray savedTemp_;
    QString cacheDir_;
};

TEST_F(BassWaveScannerTest, AScanStoresItsResultsInTheTrackAndItsUnairedCopies)
{
    const QString file = song(QStringLiteral("song.wav"), 20, 0.5);
    addTrack(5, file);
    addCopy(50, 5, 0);
    addCopy(51, 5, 10);  // already aired
    addCopy(52, 6, 0);   // another track's copy
    const TPBassWave w = scan(5);
    ASSERT_TRUE(waitFor([&] { return w->done.load(); }));
    EXPECT_EQ(w->error, QString());
    EXPECT_FALSE(w->killScan);
    // The gain brings the peak up to full scale: 1 / 0.5 = 2.
    EXPECT_NEAR(w->volume, 2.0, 0.01);
    EXPECT_NEAR(w->fadeinPosSec, 1.0, 0.05);

    const Row t = row("tracks", 5);
    // Exact comparison is intended: the row must hold the very numbers found by the scan, not
    // rounded ones.
    EXPECT_EQ(t.volume, w->volume);
    EXPECT_EQ(t.fadeIn, w->fadeinPosSec);
    EXPECT_EQ(t.fadeOut, w->fadeoutPosSec);
    EXPECT_EQ(t.bpm, 99.0);  // a steady tone has no tempo: the stored one stays
    const Row copy = row("playlist", 50);
    EXPECT_EQ(copy.volume, w->volume);
    EXPECT_EQ(copy.fadeOut, w->fadeoutPosSec);
    expectUntouched(row("playlist", 51));
    expectUntouched(row("playlist", 52));

    const auto cache = zwave::readWaveCache(file);
    ASSERT_TRUE(cache.has_value());
    // One second is 44100 * 2 * 2 = 176400 bytes, and a slot covers 5000 of them. 20 s give 705.6,
    // cut to 705, plus one: 706 slots.
    EXPECT_EQ(cache->left.size(), size_t(20 * 176400 / 5000 + 1));
    // Slot 100 lies at 100 * 5000 / 176400 = 2.8 s, well past the silent second, so it holds the
    // tone's level.
    EXPECT_NEAR(cache->left[100], 0.5 * 32768, 100);
    EXPECT_TRUE(logText().contains(QStringLiteral("bassWaveScanner: save2file L=")));
}

TEST_F(BassWaveScannerTest, AnUnknownTrackStoresNothing)
{
    addTrack(5, song(QStringLiteral("song.wav"), 5, 0.5));
    const TPBassWave w = scan(77);
    ASSERT_TRUE(waitFor([&] { return w->done.load(); }));
    // With no row for the id there is no path either, so the message ends after its space.
    EXPECT_EQ(w->error, QStringLiteral("нет файла "));
    EXPECT_TRUE(w->killScan);
    EXPECT_TRUE(cacheFiles().isEmpty());
    expectUntouched(row("tracks", 5));
    EXPECT_TRUE(logText().contains(QStringLiteral("bassWaveScanner threadsync start ID=77")));
}

TEST_F(BassWaveScannerTest, AMissingFileGivesNoFileWithItsPath)
{
    const QString file = folder.root() + QStringLiteral("/gone.mp3");
    addTrack(5, file);
    const TPBassWave w = scan(5);
    ASSERT_TRUE(waitFor([&] { return w->done.load(); }));
    EXPECT_EQ(w->error, QStringLiteral("нет файла ") + file);
    EXPECT_TRUE(cacheFiles().isEmpty());
    expectUntouched(row("tracks", 5));
}

TEST_F(BassWaveScannerTest, AStoppedScanLeavesNoFileAndNoChange)
{
    addTrack(5, song(QStringLiteral("song.wav"), 30, 0.5));
    addCopy(50, 5, 0);
    const TPBassWave w = scan(5);
    // Setting the flag right after the start makes the stop arrive before this thread has served
    // the scan, so nothing may be stored.
    w->killScan = true;  // the scan waits for its row on this thread meanwhile
    ASSERT_TRUE(waitFor([&] { return w->done.load(); }));
    EXPECT_TRUE(cacheFiles().isEmpty());
    expectUntouched(row("tracks", 5));
    expectUntouched(row("playlist", 50));
    EXPECT_FALSE(logText().contains(QStringLiteral("save2file")));
}

TEST_F(BassWaveScannerTest, ClosingTheProgramEndsRunningScansWithinTwoSeconds)
{
    addTrack(5, song(QStringLiteral("a.wav"), 60, 0.5));
    addTrack(6, song(QStringLiteral("b.wav"), 60, 0.5));
    addTrack(7, song(QStringLiteral("c.wav"), 60, 0.5));
    const TPBassWave w[] = {scan(5), scan(6), scan(7)};  // the third waits for a free thread
    QElapsedTimer t;
    t.start();
    // The close runs on the very thread the scans wait for. If it simply waited for them, neither
    // side could go on, hence the time limit.
    App->DataModuleDestroy();  // while the scans wait for this thread
    EXPECT_LT(t.elapsed(), 2000);
    for (const auto& x : w) {
        // By the time the close returns, even the scan still queued for a thread must be finished
        // and marked as stopped.
        EXPECT_TRUE(x->done);
        EXPECT_TRUE(x->killScan);
    }
    EXPECT_TRUE(cacheFiles().isEmpty());
    // a scan asked for after the close ends at once
    const TPBassWave late = scan(5);
    EXPECT_TRUE(late->done);
}

TEST_F(BassWaveScannerTest, StoringWithoutTempoKeepsTheStoredTempo)
{
    addTrack(5, QStringLiteral("/x.mp3"));
    addCopy(50, 5, 0);
    addCopy(51, 5, 10);
    // The arguments after the id are volume, fade-in, fade-out and tempo. A tempo of 0 means none
    // was found, so 99 stays while the other three change.
    App->saveWaveFadeInOutVolBpm(5, 1.5, 2.5, 180.5, 0);
    const Row t = row("tracks", 5);
    EXPECT_EQ(t.volume, 1.5);
    EXPECT_EQ(t.fadeIn, 2.5);
    EXPECT_EQ(t.fadeOut, 180.5);
    EXPECT_EQ(t.bpm, 99.0);
    EXPECT_EQ(row("playlist", 50).fadeOut, 180.5);
    expectUntouched(row("playlist", 51));

    App->saveWaveFadeInOutVolBpm(5, 1.5, 2.5, 180.5, 121.25);
    EXPECT_EQ(row("tracks", 5).bpm, 121.25);
    EXPECT_EQ(row("playlist", 50).bpm, 121.25);
    expectUntouched(row("playlist", 51));

    App->saveWaveFadeInOutVolBpm(9, 3, 3, 3, 3);  // an unknown id changes nothing
    EXPECT_EQ(row("tracks", 5).volume, 1.5);
}

}  // namespace
