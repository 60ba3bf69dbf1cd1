// The air on the audio library's null device with its manual clock: real decoding, mixing,
// fades and end of files, sox-made mp3 files, no sound card.
#include "AirHarness.h"
#include "OutputPeakTap.h"
#include "air/AppAirEngine.h"
#include "platform/audio/AudioLib.h"

#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

class AirNullDeviceTest : public AirFixture {
protected:
    void SetUp() override
    {
        zaudio::AudioLib::instance().useManualClock(true);
        AirFixture::SetUp();
        if (!haveSoxMp3())
            GTEST_SKIP() << "sox cannot write mp3 here";
        engine = createAppAirEngine();
        makeCore(*engine);
        tap = std::make_unique<OutputPeakTap>();
        onStep = [this](int ms) {
            zaudio::AudioLib::instance().advance(ms);
            // Delayed clears of stopped players hand their work to this thread.
            QCoreApplication::processEvents();
            peaks.push_back(tap->take());
        };
    }
    void TearDown() override
    {
        tap.reset();
        AirFixture::TearDown();
        zaudio::AudioLib::instance().useManualClock(false);
    }

    // A sine tone of lengthSec seconds, made with sox.
    QString tone(const QString& name, double lengthSec, int hz = 440)
    {
        EXPECT_TRUE(makeTone(path(name), lengthSec, hz));
        return name;
    }
    int row(const QString& title, double startSec, double lengthSec, double fadeOut = 0, int coldCut = 0)
    {
        Row r;
        r.title = title;
        r.file = tone(title + ".mp3", lengthSec);
        r.startSec = startSec;
        r.lengthSec = lengthSec;
        r.fadeOutPos = fadeOut;
        r.coldCut = coldCut;
        return addRow(r);
    }
    // Starts from the log: deck, file and second since t0 of every "запуск[...]" line.
    struct Start {
        int deck;
        QString file;
        double atSec;
        QString error;
    };
    std::vector<Start> starts()
    {
        std::vector<Start> out;
        static const QRegularExpression re(
            R"((\d\d)\.(\d\d)\.(\d\d) (\d\d):(\d\d):(\d\d):(\d\d\d): PlayButtonClick: запуск\[(\d)\] (.*) \| (.*))");
        for (const QString& line : logText().split('\n')) {
            const auto m = re.match(line);
            if (!m.hasMatch())
                continue;
            const QDateTime t(QDate(2000 + m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()),
                              QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                                    m.captured(7).toInt()));
            out.push_back({m.captured(8).toInt(), m.captured(9), (zsys::toDays(t) - t0) * 86400.0, m.captured(10).trimmed()});
        }
        return out;
    }
    bool deckPlays(int p) { return App->bassIsPlay(p); }

    std::unique_ptr<IAirEngine> engine;
    std::unique_ptr<OutputPeakTap> tap;
    std::vector<float> peaks;  // output peak of every 150 ms step
};

TEST_F(AirNullDeviceTest, ThreeRowsCrossFadeAtTheirFadeOutPointsOnAlternatingDecks)
{
    const int a = row("A", 0, 8, 6);
    const int b = row("B", 6, 8, 5);
    const int c = row("C", 11, 6);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    ASSERT_TRUE(deckPlays(1));
    advance(6600);
    // B has started at A's fade-out point; A fades out on deck 1.
    EXPECT_TRUE(deckPlays(2));
    EXPECT_TRUE(deckPlays(1));
    advance(2700);
    EXPECT_FALSE(deckPlays(1));  // 2500 ms fade, then stopped
    advance(12000);

    const auto s = starts();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].deck, 1);
    EXPECT_EQ(s[1].deck, 2);
    EXPECT_EQ(s[2].deck, 1);
    EXPECT_TRUE(s[0].file.endsWith("A.mp3"));
    EXPECT_TRUE(s[1].file.endsWith("B.mp3"));
    EXPECT_TRUE(s[2].file.endsWith("C.mp3"));
    EXPECT_NEAR(s[1].atSec - s[0].atSec, 6, 0.7);
    EXPECT_NEAR(s[2].atSec - s[1].atSec, 5, 0.7);
    EXPECT_EQ(airlogTitles(), (QStringList{"A", "B", "C"}));
    for (int id : {a, b, c})
        EXPECT_EQ(cell(id, "protected").toInt(), 10);
    EXPECT_EQ(cell(c, "onAir").toInt(), 1);

    // Sound came out without a gap from the first start to the end of C.
    const size_t endOfC = size_t((s[2].atSec + 5.5) / 0.15);
    ASSERT_GT(peaks.size(), endOfC);
    for (size_t i = 1; i < endOfC; ++i)
        ASSERT_GT(peaks[i], 0.05f) << "silent step at " << i * 0.15 << " s";
    EXPECT_LT(peaks.back(), 0.001f);  // and the air is silent after it
}

TEST_F(AirNullDeviceTest, PlaysTheAirLogCannotTakeAreWrittenInOrderWhenItCanAgain)
{
    row("A", 0, 5);
    row("B", 5, 5);
    row("C", 10, 5);
    row("D", 15, 5);
    const QString journal = App->ZorvanePath + AirLogKeeper::journalFileName();
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(1000);
    // log.sdb refuses every write from now on, as a full disk does.
    App->FDConnectionLog.exec("PRAGMA query_only = 1");
    advance(9500);  // B and C air
    EXPECT_EQ(airlogTitles(), QStringList{"A"});
    EXPECT_EQ(App->airLog().kept(), 2u);
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_EQ(logText().count("Журнал эфира не записывается"), 1);

    App->FDConnectionLog.exec("PRAGMA query_only = 0");
    advance(31000);  // the retry, then D
    const QStringList rows = airlogTitles();
    EXPECT_EQ(rows, (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(rows.size(), static_cast<int>(starts().size()));
    EXPECT_EQ(App->airLog().kept(), 0u);
    EXPECT_FALSE(QFile::exists(journal));
}

TEST_F(AirNullDeviceTest, ColdCutFadesTheOldDeckOutInHalfASecond)
{
    row("A", 0, 10, 4);
    row("B", 4, 10, 0, 1);  // cuts into A
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(4500);
    ASSERT_TRUE(deckPlays(2));
    advance(600);
    EXPECT_FALSE(deckPlays(1));
}

TEST_F(AirNullDeviceTest, OrdinaryChangeKeepsTheOldDeckFadingForItsTwoAndAHalfSeconds)
{
    row("A", 0, 10, 4);
    row("B", 4, 10);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(4500);
    ASSERT_TRUE(deckPlays(2));
    advance(1500);
    EXPECT_TRUE(deckPlays(1));
    EXPECT_TRUE(zaudio::AudioLib::instance().channelIsSliding(App->bassPlayers[1].hStream));
}

TEST_F(AirNullDeviceTest, ExactTimeRowCutsTheSongAtItsTime)
{
    row("Long", 0, 30);
    Row block;
    block.title = "Block";
    block.file = tone("Block.mp3", 5, 880);
    block.startSec = 8;
    block.type = 3;
    block.deviationSec = 0;
    const int blockId = addRow(block);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(9000);
    const auto s = starts();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[1].file.endsWith("Block.mp3"));
    EXPECT_GE(s[1].atSec, 8.0);
    EXPECT_LE(s[1].atSec, 8.3);
    EXPECT_EQ(cell(blockId, "onAir").toInt(), 1);
    EXPECT_TRUE(deckPlays(2));
}

TEST_F(AirNullDeviceTest, MissingAndBrokenFilesAreSkippedWithoutDeadAir)
{
    row("A", 0, 6);
    Row missing;
    missing.title = "Missing";
    missing.file = "missing.mp3";
    missing.startSec = 6;
    const int missingId = addRow(missing);
    Row broken;
    broken.title = "Broken";
    broken.file = "broken.mp3";
    broken.startSec = 7;
    {
        QFile f(path("broken.mp3"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const int brokenId = addRow(broken);
    const int c = row("C", 8, 6);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(10000);

    // The missing file was hidden ahead of time, then went with the rows passed over.
    EXPECT_TRUE(logText().contains("updateNextTrack удалил некондицию (exists?0,duration<0.000003?0): " + path("missing.mp3")));
    EXPECT_FALSE(cell(missingId, "id").isValid());
    EXPECT_EQ(cell(c, "onAir").toInt(), 1);
    const auto s = starts();
    ASSERT_GE(s.size(), 2u);
    EXPECT_TRUE(s.back().file.endsWith("C.mp3"));
    // The broken file failed in the engine: its row went, the air went on with C at A's end.
    EXPECT_FALSE(cell(brokenId, "onAir").toInt() == 1);
    EXPECT_EQ(airlogTitles(), (QStringList{"A", "C"}));
    EXPECT_NEAR(s.back().atSec, 5.5, 0.7);
    const size_t endOfC = size_t(11.0 / 0.15);
    for (size_t i = 1; i < std::min(endOfC, peaks.size()); ++i)
        ASSERT_GT(peaks[i], 0.05f) << "silent step at " << i * 0.15 << " s";
    EXPECT_FALSE(ui.last.silenceAlarmVisible);
}

TEST_F(AirNullDeviceTest, SilenceAfterTheLastRowRaisesTheAlarmAfterSevenSeconds)
{
    row("A", 0, 3);
    ASSERT_TRUE(core->PlayButtonClick(0, false));
    advance(3500);
    ASSERT_FALSE(deckPlays(1));
    advance(5000);
    EXPECT_FALSE(ui.last.silenceAlarmVisible);
    advance(3000);
    EXPECT_TRUE(ui.last.silenceAlarmVisible);
    EXPECT_EQ(ui.last.playerPrev, QStringLiteral("ТИШИНА В ЭФИРЕ!"));
    EXPECT_TRUE(ui.trays.contains(QStringLiteral("Зорвейн: ТИШИНА В ЭФИРЕ!")));
}

TEST_F(AirNullDeviceTest, IdleOperatorLeavesTheAirToTheAutopilot)
{
    lastActivity = zsys::Clock::nowDays() - 31 * zsys::kMinute;
    advance(299000);
    EXPECT_FALSE(core->autopilot);
    advance(1500);
    EXPECT_TRUE(core->autopilot);
    EXPECT_TRUE(App->Ini->readBool("air", "autopilot", false));
}

}  // namespace
