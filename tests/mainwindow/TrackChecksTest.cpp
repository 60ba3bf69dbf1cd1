// The library check: new tracks are measured on a pool task, their findings written, unusable
// ones hidden with their playlist copies (never the row on air or an aired row).
#include "ClockAirFixture.h"
#include "air/TrackChecks.h"

#include <QProcess>
#include <condition_variable>
#include <mutex>

namespace {

// Test audio made once for the whole suite.
class SoxFiles {
public:
    // Gives the suite's sound directory, ending in "/", so that a bare file name can be appended
    // to it.
    static const QString& dir()
    {
        // The initialiser runs on the first call only, so every later call gets the same path. The
        // QTemporaryDir inside is static as well: as a plain local it would delete the directory
        // as soon as the lambda returned.
        static const QString path = [] {
            static QTemporaryDir d;
            return d.path() + "/";
        }();
        return path;
    }
    static bool make(const QString& name, const QStringList& format, double sec)
    {
        const QString f = dir() + name;
        // A name already on disk counts as made, whatever its format or length, so one name must
        // stand for one format and length.
        if (QFileInfo::exists(f))
            return true;
        // -n tells sox that there is no input file: the sound comes from the synth effect. The
        // format options come before the output name because sox applies them to the file that
        // follows.
        QStringList args = {"-n"};
        args << format << f << "synth" << QString::number(sec) << "sine" << "440" << "vol" << "0.5";
        // execute blocks until sox ends and gives a negative number if it cannot start or crashes,
        // so those cases count as failure too.
        return QProcess::execute("sox", args) == 0;
    }
};

// The audio library, with a length given for some files and a gate that can hold the task.
class ScriptedProbe : public ITrackProbe {
public:
    // Counts the call and wakes waitCalls before stopping at the gate, so a test can know that the
    // task stands inside measure. Waiting frees the mutex, and the block drops it before the real
    // measuring, so the test's thread can use hold, release and waitCalls meanwhile.
    bool measure(const QString& filename, TrackMeasure& out) override
    {
        {
            std::unique_lock<std::mutex> lock(mx);
            ++calls;
            cv.notify_all();
            cv.wait(lock, [this] { return !held; });
        }
        if (!audioTrackProbe().measure(filename, out))
            return false;
        // A scripted length replaces only a measured one above zero, as that length is the divisor
        // below. Files without an entry keep their real figures.
        if (auto it = seconds.find(filename); it != seconds.end() && out.seconds > 0) {
            // The same bit rate over the longer length.
            out.fileBytes = qint64(double(out.fileBytes) * it->second / out.seconds);
            // Must come after the line above, which still needs the measured length in
            // out.seconds.
            out.seconds = it->second;
        }
        return true;
    }
    // Call this before starting a check; a call of measure already past the gate is not stopped.
    void hold()
    {
        std::lock_guard<std::mutex> lock(mx);
        held = true;
    }
    // Lets the waiting call and all later ones through. Calling it when nothing is held does no
    // harm, which TearDown relies on.
    void release()
    {
        std::lock_guard<std::mutex> lock(mx);
        held = false;
        cv.notify_all();
    }
    // True once measure has been entered n times since the probe was made, not since hold. Gives
    // false after kHungMs, so a check that never reaches the probe fails the test instead of
    // blocking it.
    bool waitCalls(int n)
    {
        std::unique_lock<std::mutex> lock(mx);
        return cv.wait_for(lock, std::chrono::milliseconds(kHungMs), [&] { return calls >= n; });
    }
    // Keyed by the full path, as file() gives it. Fill it before a check starts: measure reads it
    // without taking mx.
    std::map<QString, double> seconds;
    std::mutex mx;
    std::condition_variable cv;
    bool held = false;
    int calls = 0;
};

// What a check leaves in one row, read alike from tracks and playlist. The zeros also stand for a
// row that was not found.
struct Track {
    // Tenths of a second: the 8 s file is expected to give about 80.
    qint64 duration = 0;
    int error = 0;
    int hidden = 0;
    QString comments;
};

// Tests insert rows with track and copy, run the real checker through the scripted probe, and read
// the outcome back from the tables. The audio files are shared by the suite and must not be
// changed, while the probe is new for each test.
class TrackChecksTest : public ClockAirFixture {
protected:
    static void SetUpTestSuite()
    {
        // Leaves ok false, so SetUp skips each test instead of failing it.
        if (!haveSoxMp3())
            return;
        const QStringList stereo = {"-r", "44100", "-c", "2"};
        // The chain stops at the first file that cannot be made, and ok is then false for the
        // whole suite.
        ok = SoxFiles::make("good.mp3", stereo + QStringList{"-C", "192"}, 8) &&
             SoxFiles::make("short.mp3", stereo + QStringList{"-C", "192"}, 3) &&
             SoxFiles::make("k96.mp3", stereo + QStringList{"-C", "96"}, 20) &&
             SoxFiles::make("k112.mp3", stereo + QStringList{"-C", "112"}, 20) &&
             SoxFiles::make("hz48.mp3", {"-r", "48000", "-c", "2", "-C", "192"}, 8) &&
             SoxFiles::make("mono.mp3", {"-r", "44100", "-c", "1", "-C", "128"}, 8) &&
             SoxFiles::make("tiny.mp3", stereo + QStringList{"-C", "192"}, 0.5) &&
             SoxFiles::make("tone.wav", stereo, 2);
        // Plain text under an mp3 name. The file is flushed and closed when this function ends,
        // before a test can open it.
        QFile text(SoxFiles::dir() + "text.mp3");
        ok = ok && text.open(QIODevice::WriteOnly) && text.write("Это не звук, а список песен.\n") > 0;
    }
    void SetUp() override
    {
        // Comes first because the lines below it use core.
        ClockAirFixture::SetUp();
        if (!ok)
            GTEST_SKIP() << "sox cannot write mp3 here";
        core->generatorOverride = [] { return std::make_unique<TNoAirGenerator>(); };
        // The checker gets only a pointer; the fixture owns the probe, which therefore has to
        // outlive any running check.
        core->trackChecker().probe = &probe;
    }
    void TearDown() override
    {
        // A test that stopped on a failed ASSERT may have left the task waiting at the gate.
        // Opening it first lets that task go on, so the base can take the core down without a
        // thread stuck in measure.
        probe.release();
        ClockAirFixture::TearDown();
    }

    static QString file(const QString& name) { return SoxFiles::dir() + name; }
    // Inserts a library row directly, without asking for a check, and returns its id. Duration,
    // error and hidden are not given, so they keep the table's defaults until a check writes them.
    qint64 track(const QString& filename, int type = 1, int prot = 0, const QString& comments = {}, double volume = 1,
                 int lineIn = 0)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into tracks (filename,title,type,protected,comments,volume,lineIn) values (:F,:T,:TY,:P,:C,:V,:L)");
        q.bind(":F", filename);
        q.bind(":T", QFileInfo(filename).baseName());
        q.bind(":TY", type);
        q.bind(":P", prot);
        // A null QString becomes SQL NULL, while an empty but non-null one would be stored as
        // empty text.
        q.bind(":C", comments.isNull() ? QVariant() : QVariant(comments));
        q.bind(":V", volume);
        q.bind(":L", lineIn);
        q.exec();
        return App->FDConnectionTracks.lastInsertRowId();
    }
    Track read(const QString& table, qint64 id)
    {
        // The table name is joined into the text because SQL cannot bind a name; callers pass only
        // the literals "tracks" and "playlist".
        auto q = App->FDConnectionTracks.query("select duration,error,hidden,comments from " + table + " where id=:ID");
        q.bind(":ID", id);
        Track t;
        if (q.next()) {
            t.duration = q.integer("duration");
            t.error = int(q.integer("error"));
            t.hidden = int(q.integer("hidden"));
            t.comments = q.text("comments");
        }
        return t;
    }
    // Runs the check and waits until it has ended and its window steps have run.
    void check()
    {
        // The task is taken from the checker only after this call, which is what starts it. A
        // failed ASSERT here leaves check() but not the calling test.
        core->sanitizeTracks();
        auto task = core->trackChecker().sanitizeTracksTask;
        ASSERT_TRUE(task);
        ASSERT_TRUE(task->wait(kHungMs));
        // Steps queued to this thread run only when it handles events; wait alone would leave them
        // pending.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Adds a playlist row tied to its track by originalId alone: it has no file name or length of
    // its own. In prot, 10 stands for an aired row and 1 for one protected by the user.
    qint64 copy(qint64 originalId, int onAir, int prot)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into playlist (originalId,title,startdatetime,onAir,protected,type) values (:O,'copy',now(),:A,:P,1)");
        q.bind(":O", originalId);
        q.bind(":A", onAir);
        q.bind(":P", prot);
        q.exec();
        return App->FDConnectionTracks.lastInsertRowId();
    }

    // Static because SetUpTestSuite runs once, before any fixture object exists.
    static inline bool ok = false;
    ScriptedProbe probe;
};

TEST_F(TrackChecksTest, EachFileGetsTheFindingsOfItsKind)
{
    // Needed for the 48000 Hz row of type 1 to count as an error; the next test shows the same
    // file with the setting off.
    App->Ini->writeBool("air", "markBadSamplerate", true);
    // Several rows differ in one input, so the change has one cause: short.mp3 is an error as type
    // 1 but not as type 2, a missing file is hidden unless protected, and 96 kbit/s is an error
    // where 112 only earns a remark.
    const struct {
        const char* file;
        int type, prot;
        int error, hidden;
        // The upper bound leaves room for the padding an mp3 encoder adds: 8 s may read as 79 to
        // 82.
        qint64 minDuration, maxDuration;  // tenths
        QStringList findings;             // each must be there
        QStringList absent;
    } cases[] = {
        {"good.mp3", 1, 0, 0, 0, 79, 82, {}, {"; "}},
        {"missing.mp3", 1, 0, 1, 1, 0, 0, {"; Файл не найден или плохое имя"}, {}},
        {"missing-protected.mp3", 1, 1, 1, 0, 0, 0, {"; Файл не найден или плохое имя"}, {}},
        {"tone.wav", 1, 0, 1, 1, 0, 0, {"; Файл не мр3"}, {}},
        {"short.mp3", 1, 0, 1, 0, 29, 32, {"; Трек слишком короткий (3s)"}, {}},
        {"short.mp3", 2, 0, 0, 0, 29, 32, {}, {"короткий"}},
        {"tiny.mp3", 2, 0, 1, 1, 0, 9, {"; У трека нулевая длина"}, {}},
        {"k96.mp3", 1, 0, 1, 0, 199, 202, {"; Очень плохое качество: 96"}, {}},
        {"k112.mp3", 1, 0, 0, 0, 199, 202, {"; Плохое качество: 112"}, {"Очень"}},
        {"hz48.mp3", 1, 0, 1, 0, 79, 82, {"; Проблемная частота сэмплирования 48000"}, {}},
        {"hz48.mp3", 5, 0, 0, 0, 79, 82, {}, {"частота"}},
        {"mono.mp3", 1, 0, 0, 0, 79, 82, {"; Трек моно. Проконтролируйте синфазность с эфира!"}, {}},
    };
    // Kept in the order of cases, so ids[i] is the row for cases[i]. All rows go in before the one
    // check.
    std::vector<qint64> ids;
    for (const auto& c : cases)
        ids.push_back(track(file(c.file), c.type, c.prot));
    // A copy, since changing the permissions of good.mp3 would affect the other tests that share
    // it.
    const QString readOnly = audioDir() + "read-only.mp3";
    ASSERT_TRUE(QFile::copy(file("good.mp3"), readOnly));
    const auto readOnlyPermissions = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(readOnly, readOnlyPermissions));
    const qint64 readOnlyId = track(readOnly);
    const qint64 text = track(file("text.mp3"));
    const qint64 noName = track("");
    const qint64 silence = track(file("missing.mp3"), 1, 0, {}, 0);
    const qint64 lineIn = track("linein", 1, 0, {}, 1, 1);
    check();

    for (size_t i = 0; i < ids.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(QString("%1 type %2").arg(c.file).arg(c.type).toStdString());
        const Track t = read("tracks", ids[i]);
        EXPECT_EQ(t.error, c.error);
        EXPECT_EQ(t.hidden, c.hidden);
        EXPECT_GE(t.duration, c.minDuration);
        EXPECT_LE(t.duration, c.maxDuration);
        // The fixture's clock gives a known moment, so the stamp can be compared as exact text.
        EXPECT_TRUE(t.comments.startsWith("Проверка 05.03.2026 12:00:00 ")) << t.comments.toStdString();
        for (const QString& f : c.findings)
            EXPECT_TRUE(t.comments.contains(f)) << t.comments.toStdString();
        for (const QString& f : c.absent)
            EXPECT_FALSE(t.comments.contains(f)) << t.comments.toStdString();
    }
    // Text under an mp3 name and a row without a name are unusable.
    for (qint64 id : {text, noName}) {
        const Track t = read("tracks", id);
        EXPECT_EQ(t.error, 1);
        EXPECT_EQ(t.hidden, 1);
    }
    EXPECT_TRUE(read("tracks", noName).comments.contains("; Файл не найден или плохое имя"));
    // Silence and line-in items are never checked.
    for (qint64 id : {silence, lineIn})
        EXPECT_TRUE(read("tracks", id).comments.isEmpty());
    // A read-only file is only read.
    const auto userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;  // the tester's own access
    // The User bits tell what the running process may do and can differ from the owner's, for
    // example under root, so only the owner, group and other bits are compared.
    EXPECT_EQ(QFileInfo(readOnly).permissions() & ~userBits, readOnlyPermissions & ~userBits);
    EXPECT_EQ(read("tracks", readOnlyId).error, 0);
    EXPECT_GT(read("tracks", readOnlyId).duration, 0);
    // 12 rows of the table plus the read-only file, the text file and the row without a name make
    // 15; silence and line-in are left out of the count.
    EXPECT_TRUE(logText().contains("sanitizeTracks: надо проверить аудио треков 15"));
}

TEST_F(TrackChecksTest, AnotherSampleRateIsAnErrorOnlyWhenTheStationAsksForIt)
{
    App->Ini->writeBool("air", "markBadSamplerate", false);
    const qint64 id = track(file("hz48.mp3"));
    check();
    const Track t = read("tracks", id);
    EXPECT_EQ(t.error, 0);
    // A length above zero shows that the file was measured and passed, not skipped.
    EXPECT_GT(t.duration, 0);
    EXPECT_FALSE(t.comments.contains("частота"));
}

TEST_F(TrackChecksTest, AnUnusableTrackHidesItsPlaylistCopiesExceptTheRowOnAirAndAiredRows)
{
    const qint64 missing = track(file("missing.mp3"));
    // Four copies of one track that differ only in onAir and protected. The user's protection
    // keeps a library row visible in the first test but does not save a playlist copy here.
    const qint64 plain = copy(missing, 0, 0), userProtected = copy(missing, 0, 1), onAir = copy(missing, 1, 0),
                 aired = copy(missing, 0, 10);
    // The contrast: this track gets an error but is not hidden, so its copy must stay visible.
    const qint64 shortSong = track(file("short.mp3"));
    const qint64 shortCopy = copy(shortSong, 0, 0);
    check();

    for (qint64 id : {plain, userProtected}) {
        const Track t = read("playlist", id);
        EXPECT_EQ(t.hidden, 1);
        EXPECT_EQ(t.error, 1);
        EXPECT_TRUE(t.comments.contains("; Файл не найден или плохое имя"));
    }
    for (qint64 id : {onAir, aired}) {
        const Track t = read("playlist", id);
        EXPECT_EQ(t.hidden, 0);
        EXPECT_EQ(t.error, 0);
    }
    // A short song stays usable, and so do its copies.
    EXPECT_EQ(read("playlist", shortCopy).hidden, 0);
    EXPECT_EQ(read("tracks", shortSong).hidden, 0);
}

// A new station's first air is planned before its tracks are measured: the planned rows get the
// measured length, an aired row keeps what it had.
TEST_F(TrackChecksTest, RowsPlannedBeforeTheTrackWasMeasuredGetItsLength)
{
    const qint64 jingle = track(file("good.mp3"), 2);
    const qint64 planned = copy(jingle, 0, 0), aired = copy(jingle, 0, 10);
    check();
    EXPECT_NEAR(read("tracks", jingle).duration, 80, 1);
    // Compared with the track's own value, as the encoder's padding makes the exact number
    // uncertain. The aired copy below still reads 0, since copy() gives no length.
    EXPECT_EQ(read("playlist", planned).duration, read("tracks", jingle).duration);
    EXPECT_EQ(read("playlist", aired).duration, 0);
}

TEST_F(TrackChecksTest, TheStationsNoteIsKeptAboveTheCheckLine)
{
    const qint64 id = track(file("mono.mp3"), 1, 0, "Наша заметка");
    check();
    EXPECT_EQ(read("tracks", id).comments,
              "Наша заметка; Проверка 05.03.2026 12:00:00 ; Трек моно. Проконтролируйте синфазность с эфира!");
}

TEST_F(TrackChecksTest, AProgrammeOfTwoHoursKeepsItsWholeLength)
{
    // 7200.44 s is 72004.4 tenths, stored as 72004. The probe scales the byte count with it, so
    // the longer file does not look like one of poor quality.
    probe.seconds[file("good.mp3")] = 7200.44;
    const qint64 id = track(file("good.mp3"), 4);
    check();
    EXPECT_EQ(read("tracks", id).duration, 72004);
    EXPECT_EQ(read("tracks", id).error, 0);
}

TEST_F(TrackChecksTest, ASecondCallWhileTheCheckRunsOnlyLogs)
{
    const qint64 id = track(file("good.mp3"));
    // Without the gate the check could end before the second call, which would then start a new
    // one.
    probe.hold();
    core->sanitizeTracks();
    const auto task = core->trackChecker().sanitizeTracksTask;
    ASSERT_TRUE(probe.waitCalls(1));
    core->sanitizeTracks();
    EXPECT_EQ(core->trackChecker().sanitizeTracksTask, task);
    EXPECT_TRUE(logText().contains("sanitizeTracks imm ret cuz Status=Running"));
    probe.release();
    ASSERT_TRUE(task->wait(kHungMs));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_GT(read("tracks", id).duration, 0);
    // Measured tracks are not taken again.
    check();
    // The row has its length by now, so a further run finds nothing to hand to measure.
    EXPECT_EQ(probe.calls, 1);
}

TEST_F(TrackChecksTest, ARowAddedWhileTheCheckRunsIsMeasuredByTheRunTheCallAskedFor)
{
    track(file("good.mp3"));
    probe.hold();
    core->sanitizeTracks();
    ASSERT_TRUE(probe.waitCalls(1));
    // An import ends meanwhile and asks for its rows to be checked.
    const qint64 added = track(file("mono.mp3"));
    core->sanitizeTracks();
    probe.release();
    // Waits for the row and not for the first task, because the added row is measured by the
    // follow-up run.
    EXPECT_TRUE(waitFor([&] { return read("tracks", added).duration > 0; }));
    // One call for each row: the first row is not measured again by the follow-up.
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(logText().count("sanitizeTracks imm ret cuz Status=Running"), 1);
}

TEST_F(TrackChecksTest, ProgressIsShownForEveryRowOfASmallCheckAndEveryFiftiethOfALargeOne)
{
    for (int i = 0; i < 3; ++i)
        track(file("good.mp3"));
    check();
    // 1/3 is 33.3 and 2/3 is 66.7, so the percentages are rounded, not cut off.
    EXPECT_EQ(ui.progressLines, QStringList({"33% (1 из 3)", "67% (2 из 3)", "100% (3 из 3)"}));
    EXPECT_FALSE(ui.gaugeVisible);
    EXPECT_EQ(ui.last.statusBar, "Проверка треков 100%");

    ui.progressLines.clear();
    // One transaction spares a commit for each of the 120 inserts.
    App->FDConnectionTracks.exec("begin");
    for (int i = 0; i < 120; ++i)
        track(file("missing.mp3"));
    App->FDConnectionTracks.exec("commit");
    check();
    // 50/120 is 41.7, shown as 42, and 100/120 is 83.3, shown as 83. Row 120 is no multiple of 50
    // and gives no line. The total is 120 and not 123 because the first three tracks already have
    // a length.
    EXPECT_EQ(ui.progressLines, QStringList({"42% (50 из 120)", "83% (100 из 120)"}));
}

TEST_F(TrackChecksTest, ShutdownStopsTheCheckBetweenRows)
{
    for (int i = 0; i < 5; ++i)
        track(file("good.mp3"));
    probe.hold();
    core->sanitizeTracks();
    const auto task = core->trackChecker().sanitizeTracksTask;
    ASSERT_TRUE(probe.waitCalls(1));
    // Must come before release: with the gate open first, the task could go on to the next row
    // before it is told to stop.
    core->stopBackgroundWork();
    probe.release();
    ASSERT_TRUE(task->wait(kHungMs));
    EXPECT_EQ(probe.calls, 1);
    // The row in hand at the stop is still finished and stored; the other four keep no length.
    EXPECT_EQ(App->FDConnectionTracks.scalar("select count(*) from tracks where duration>0").toInt(), 1);
    // No new check starts after shutdown.
    core->sanitizeTracks();
    EXPECT_EQ(core->trackChecker().sanitizeTracksTask, task);
}

}  // namespace
