// The detector's logic on synthetic spectra: keys, gaps, the end of a code, the match.
#include "core/DtmfDetector.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(DtmfToneTable, SixteenPairsInRowOrderAndNothingElse)
{
    TDtmfToneTable t;
    const QString keys = "123A456B789C*0#D";
    // Row r and column c address keys[r * 4 + c]: r = 2, c = 1 gives index 9, the key 8. These
    // lookups come before any call of Init(), so the constructor alone has to leave the table
    // usable.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t.Get(TDtmfToneTable::rowBins[r], TDtmfToneTable::colBins[c]), keys[r * 4 + c]);
    EXPECT_EQ(t.Get(32, 36), QChar(0));   // two row tones are no key
    EXPECT_EQ(t.Get(56, 32), QChar(0));   // nor the pair the wrong way round
    // 33 lies one bin above a row tone; the lookup takes exact bins and does not round to the
    // nearest one.
    EXPECT_EQ(t.Get(33, 56), QChar(0));
    t.Init();
    EXPECT_EQ(t.Get(44, 76), QChar('D'));
}

// A script of frames: "1*5" is key 1 for five frames, "_*3" three silent frames, "w*2" two frames
// where the DTMF bins stand out only a little, "15*2" keys 1 and 5 in one frame (crossed pairs too).
struct Row {
    const char* name;
    const char* script;
    const char* adIn;
    int minLength, maxLength;
    QStringList logs;  // LogDTMF lines, in order
    int matches;
    const char* accumulatorAfter;
};

class Detector : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        d.table = &table;
        d.codes = [this] {
            TDtmfCodes c;
            c.adIn = QString::fromUtf8(GetParam().adIn);
            c.minLength = GetParam().minLength;
            c.maxLength = GetParam().maxLength;
            return c;
        };
        d.LogDTMF = [this](const QString& s) { logs << s; };
        d.matched = [this] { ++matches; };
    }

    // Sets the bins in layers: zero everywhere, a floor of 0.01 across the DTMF band, then the
    // keys' tones on top. A strong key stands 40 to 50 times above the floor, a weak one only 4.5
    // times. Keys 1 and 5 in one frame light two rows and two columns, which makes the pairs of 2
    // and 4 as well.
    void frame(const QString& keys, bool weak)
    {
        d.FFTData.fill(0);
        for (int i = TDtmfDetector::kFirstBin; i <= TDtmfDetector::kLastBin; ++i)
            d.FFTData[size_t(i)] = 0.01f;
        const QString all = "123A456B789C*0#D";
        for (QChar k : keys) {
            // A key has to be in the string above: indexOf gives -1 for another one, and -1 % 4
            // would index before colBins.
            const int at = int(all.indexOf(k));
            d.FFTData[size_t(TDtmfToneTable::rowBins[at / 4])] = weak ? 0.045f : 0.5f;
            d.FFTData[size_t(TDtmfToneTable::colBins[at % 4])] = weak ? 0.045f : 0.4f;
        }
        d.step();
    }
    // The star separates key and count, so the star key itself cannot be scripted; a part without
    // a count, such as "15", lasts one frame.
    void run(const QString& script)
    {
        for (const QString& part : script.split(' ', Qt::SkipEmptyParts)) {
            const QStringList kn = part.split('*');
            const int n = kn.value(1, "1").toInt();
            for (int i = 0; i < n; ++i) {
                if (kn[0] == "_")
                    frame({}, false);
                else if (kn[0] == "w")
                    frame("1", true);
                else
                    frame(kn[0], false);
            }
        }
    }

    TDtmfToneTable table;
    TDtmfDetector d;
    QStringList logs;
    int matches = 0;
};

TEST_P(Detector, ReceivesTheCodeAsTheRowSays)
{
    const Row& r = GetParam();
    run(r.script);
    EXPECT_EQ(logs, r.logs);
    EXPECT_EQ(matches, r.matches);
    EXPECT_EQ(d.dtmfAccumulator, QString::fromUtf8(r.accumulatorAfter));
}

// Fourteen silent frames leave a code open and the fifteenth ends it. Silence is summed while the
// same key returns, so gaps of 8 and 6 make 14 and the code goes on, while 8 and 7 make 15 and end
// it. A match is tried as keys arrive, not at the end: 1, 2, 1, 2 gives two matches of 12 and no
// 1212. A single leftover key is dropped silently, while two unmatched ones are logged.
const Row kRows[] = {
    {"KeysWithShortPausesMatchOnTheThirdKey", "_*3 1*5 _*10 2*5 _*14 3*5 _*20", "123", 3, 3, {"123 ===> 123"}, 1, ""},
    {"ThePauseThatEndsACodeIsTheFifteenthSilentFrame", "1*5 _*15 2*5 _*5 3*5 _*20", "123", 3, 3, {"23"}, 0, ""},
    {"TheSameKeyTwiceInAShortPauseCountsOnce", "1*5 _*5 1*5 _*5", "11,1", 1, 4, {"1 ===> 11,1"}, 1, ""},
    {"AStrayKeyIsDroppedWithoutALogLine", "_*2 7*6 _*30", "123", 3, 4, {}, 0, ""},
    {"TwoKeysWithoutAMatchAreLoggedAndDropped", "4*5 _*4 5*5 _*30", "123", 3, 4, {"45"}, 0, ""},
    {"TheLastFourOfFiveKeysMatch", "5*4 _*3 A*4 _*3 B*4 _*3 C*4 _*3 D*4 _*20", "ABCD,ABC,BCD", 3, 4,
     {"5ABCD ===> ABCD,ABC,BCD"}, 1, ""},
    {"TheFirstFourOfFiveKeysMatch", "A*4 _*3 B*4 _*3 7*4 _*3 8*4 _*3 9*4 _*20", "AB78", 5, 4, {"AB789 ===> AB78"}, 1, ""},
    {"BlanksAndSmallLettersInTheListStillMatch", "A*4 _*3 B*4 _*3 C*4 _*20", "ABCD, abc", 3, 4, {"ABC ===> ABCD, abc"}, 1,
     ""},
    {"ACodeInsideALongerOneIsNoMatch", "B*4 _*3 C*4 _*20", "ABCD", 2, 4, {"BC"}, 0, ""},
    {"AWeakFrameDetectsNothing", "w*30", "1", 1, 4, {}, 0, ""},
    {"TheCodeIsStillOpenAfterFourteenSilentFrames", "1*5 _*14", "123", 3, 4, {}, 0, "1"},
    {"ShortGapsOfAHeldKeyAddUpToTheLimit", "1*3 _*8 1*3 _*6 2*3", "12", 2, 2, {"12 ===> 12"}, 1, ""},
    {"GapsOfAHeldKeyThatAddUpPastTheLimitEndTheCode", "1*3 _*8 1*3 _*7 2*3 _*20", "12", 2, 2, {}, 0, ""},
    {"AMatchClearsTheKeysSoTheCodeMustComeAgain", "1*4 _*2 2*4 _*2 1*4 _*2 2*4 _*20", "12", 2, 2,
     {"12 ===> 12", "12 ===> 12"}, 2, ""},
    {"TwoKeysInOneFrameGiveTheirCrossedPairsToo", "15 _*20", "1245", 4, 4, {"1245 ===> 1245"}, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Frames, Detector, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST(DetectorRing, ANewKeyFillsTheNextSlotAndAHeldKeyCountsItsFrames)
{
    TDtmfToneTable table;
    TDtmfDetector d;
    d.table = &table;
    auto tone = [&d](int row, int col, float low, float high) {
        d.FFTData.fill(0);
        d.FFTData[size_t(TDtmfToneTable::rowBins[row])] = low;
        d.FFTData[size_t(TDtmfToneTable::colBins[col])] = high;
        d.step();
    };
    for (int i = 0; i < 4; ++i)
        tone(1, 2, 0.5f, 0.25f);  // key 6
    // A reference to slot 1, so the checks further down still read this key's slot after
    // FFTDataDTMFidx has moved on.
    const TDtmfRingSlot& s = d.FFTDataDTMF[size_t(d.FFTDataDTMFidx)];
    EXPECT_EQ(d.FFTDataDTMFidx, 1);
    EXPECT_EQ(s.key, u'6');
    EXPECT_EQ(s.ticks, 4);
    EXPECT_EQ(s.rowIdx, 1);
    EXPECT_EQ(s.colIdx, 2);
    // Four frames give twice the level of one frame, 2 * 0.5 = 1.0 and 2 * 0.25 = 0.5, not the
    // fourfold sum.
    EXPECT_FLOAT_EQ(s.lowLevel, 1.0f);
    EXPECT_FLOAT_EQ(s.highLevel, 0.5f);
    EXPECT_FLOAT_EQ(d.dtmfMax, 0.5f);
    EXPECT_FLOAT_EQ(d.dtmfTreshold, 0.75f / 44);

    // fifteen silent frames (100 ms and the window) end the code: the next slot is cleared
    for (int i = 0; i < 14; ++i)
        tone(0, 0, 0, 0);
    EXPECT_EQ(d.FFTDataDTMFidx, 1);
    tone(0, 0, 0, 0);
    EXPECT_EQ(d.FFTDataDTMFidx, 2);
    EXPECT_EQ(d.FFTDataDTMF[2].key, 0);
    EXPECT_EQ(d.FFTDataDTMF[1].silentTicks, 15);
    // the ring wraps after ten slots
    for (int i = 0; i < 9; ++i) {
        // Columns 0 and 1 alternate, so each frame brings a key unlike the one before and takes a
        // new slot: 18 steps on from slot 2 end at 20 % 10 = 0.
        tone(i % 4, 0, 0.5f, 0.5f);
        tone(i % 4, 1, 0.5f, 0.5f);
    }
    EXPECT_EQ(d.FFTDataDTMFidx, (2 + 18) % 10);
}

}  // namespace
