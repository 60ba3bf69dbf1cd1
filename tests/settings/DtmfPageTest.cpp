// The DTMF detector page over the core on the null device: the code list's lengths and refusals,
// the detector switches, the preview routing, the history and its log file, the drawings' geometry.
#include "NullDevicePage.h"
#include "core/DtmfDetector.h"
#include "settings/logic/DtmfPageLogic.h"
#include "settings/UnitFrameOptionsDTMF.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

// The expected numbers follow one pattern: the minimum starts at the length of the whole text and
// falls, the maximum starts at 2 and grows, and parts that are blank after trimming are passed
// over. So "1" gives 1 and 2, and "123456, 12" gives 3 and 6, as " 12" counts with its blank.
TEST(DtmfCodeList, LengthsFollowTheTrimmedPartsAndStoreThemAsWritten)
{
    const struct {
        const char* text;
        int min, max;
    } cases[] = {
        {"ABCD,ABC,BCD", 3, 4},
        {"ABCD", 4, 4},
        {"", 0, 2},
        {" AB,ABCD", 3, 4},   // the blank counts in what is stored
        {"   ,  ", 6, 2},     // nothing but blanks: the whole text's length stays
        {",,", 2, 2},
        {"1", 1, 2},
        {"123456, 12", 3, 6},
    };
    for (const auto& c : cases) {
        // The texts are UTF-8 literals, so they are converted explicitly before their characters
        // are counted.
        const auto r = zset::dtmfCodeLengths(QString::fromUtf8(c.text));
        EXPECT_EQ(r.min, c.min) << c.text;
        EXPECT_EQ(r.max, c.max) << c.text;
    }
}

// Digits, A to D, * and # pass, along with the comma and the blank that separate codes. Capitals
// are made before judging, which does not help "e": E is no key either. One bad character refuses
// the whole text, as "ABCE" shows.
TEST(DtmfCodeList, OnlyKeysADetectorCanHearAreTakenAndSmallLettersBecomeCapitals)
{
    const struct {
        const char* typed;
        bool ok;
        const char* text;
    } cases[] = {
        {"ABCD,ABC,BCD", true, "ABCD,ABC,BCD"},
        {"abcd, *0#", true, "ABCD, *0#"},
        {"0123456789", true, "0123456789"},
        {"ABCE", false, ""},
        {"AB;CD", false, ""},
        {"ЖЖ", false, ""},
        {"e", false, ""},
    };
    for (const auto& c : cases) {
        const auto r = zset::dtmfCodeText(QString::fromUtf8(c.typed));
        EXPECT_EQ(r.ok, c.ok) << c.typed;
        // The text of a refused row is left unchecked; callers have to look at ok first.
        if (c.ok)
            EXPECT_EQ(r.text, QString::fromUtf8(c.text)) << c.typed;
    }
    EXPECT_TRUE(zset::dtmfCodeRefusal().contains(QStringLiteral("0–9, A–D, * и #")));
}

TEST(DtmfDrawings, TheSpectrumIsScaledFromTheBottomAndTheTonesMarkTheirBins)
{
    // The unset bins stay at zero and must lie on the bottom row, which is what the last point of
    // the curve shows.
    std::array<float, 1025> fft{};
    fft[0] = 0.1f;   // 0.1 × 50 × 20 = 100 px up
    fft[51] = 0.05f; // 50 px up
    const auto g = zset::dtmfSpectrum(204, 101, fft.data(), 0.01f, -0.02f);  // bottom row 100, half 50
    // Bins 0 to 102 at 2 px each span the 204 px width with both ends included, hence 103 points.
    // ASSERT stops here if the size is wrong, before the indexed reads below.
    ASSERT_EQ(g.curve.size(), 103);
    EXPECT_EQ(g.curve[0], QPoint(0, 0));
    EXPECT_EQ(g.curve[51], QPoint(102, 50));
    EXPECT_EQ(g.curve[102], QPoint(204, 100));
    // The threshold uses the curve's own scale: 0.01 × 50 × 20 = 10 px above the bottom row.
    EXPECT_EQ(g.tresholdY, 100 - 10);
    EXPECT_EQ(g.maxY, 100 - 20);  // a level below zero still draws above the base line
    // Halved, these are bins 32, 36, 40 and 44 for the four row tones and 56, 62, 69 and 76 for
    // the four column tones.
    const std::array<int, 8> x{64, 72, 80, 88, 112, 124, 138, 152};  // 2 px per bin
    EXPECT_EQ(g.toneX, x);
}

TEST(DtmfDrawings, TheNewestToneIsTheBottomRowAndEmptySlotsAreSkipped)
{
    std::array<TDtmfRingSlot, 10> ring{};
    // slot 4 newest ('5'), slot 3 older ('1'), slot 2 empty, slot 1 ('D')
    ring[4] = {u'5', 1, 1, 12, 0, 1.0f, 0.5f};
    // A slot holds the key, its row and column on the keypad counted from 0, the heard length, and
    // further on the strengths of the row and column tone. '1' therefore has row 0 and column 0.
    ring[3] = {u'1', 0, 0, 5, 0, 0.8f, 0.8f};
    ring[1] = {u'D', 3, 3, 7, 0, 0.2f, 0.4f};
    // The rows climb from the bottom: a slot that is n steps older than the newest is drawn at 200
    // - 20 × (n + 1).
    const auto rows = zset::dtmfToneGrid(445, 200, ring, 4, 10);  // cell 50, row 20
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].key, QChar(u'5'));
    EXPECT_EQ(rows[0].y, 180);
    // The row tone's circle starts at 10 + 50 × row, here 60, and its size is the strength times
    // the row height: 1.0 × 20 = 20.
    EXPECT_EQ(rows[0].rowCircle, QRect(60, 180, 20, 20));
    // Column circles start at 210 + 50 × column, here 260, and strength 0.5 halves the size to 10.
    EXPECT_EQ(rows[0].colCircle, QRect(260, 180, 10, 10));
    // The heard length counts in steps of 10 ms, so 12 becomes 120ms.
    EXPECT_EQ(rows[0].heard, QStringLiteral("120ms"));
    EXPECT_EQ(rows[1].key, QChar(u'1'));
    EXPECT_EQ(rows[1].y, 160);
    EXPECT_EQ(rows[1].rowCircle.topLeft(), QPoint(10, 160));
    EXPECT_EQ(rows[2].key, QChar(u'D'));
    EXPECT_EQ(rows[2].y, 200 - 4 * 20);  // the third newest slot: one slot between was empty
    // Column 3 gives 210 + 150 = 360, and strength 0.4 gives a circle of 8 px.
    EXPECT_EQ(rows[2].colCircle, QRect(360, 120, 8, 8));
    EXPECT_EQ(rows[2].heard, QStringLiteral("70ms"));
    // a ring turned over: the slot before 0 is 9
    std::array<TDtmfRingSlot, 10> wrap{};
    // Slot 0 is named as the newest but is empty, so the only tone is one step older and lands in
    // the second row from the bottom, at 160.
    wrap[9] = {u'#', 3, 2, 1, 0, 1, 1};
    const auto w = zset::dtmfToneGrid(445, 200, wrap, 0, 10);
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w[0].ring, 9);
    EXPECT_EQ(w[0].y, 160);
}

// Holds the page together with counters in place of its two engine callbacks, so a test can tell
// an engine restart from a detector restart.
class DtmfPageTest : public NullDevicePage<TFrameOptionsDTMF> {
protected:
    TFrameOptionsDTMF& open()
    {
        page = std::make_unique<TFrameOptionsDTMF>();
        // Both callbacks have to be in place before init(), because opening already asks for one
        // detector restart.
        page->reinitEngine = [this] { ++reinits; };
        page->restartDetector = [this] { ++restarts; };
        page->init();
        return *page;
    }
    // Creates the Logs folder if needed and replaces the file's content. It returns void because
    // ASSERT_TRUE leaves the function without a value.
    void writeLog(const QByteArray& text)
    {
        QDir().mkpath(App->ZorvanePath + "Logs");
        QFile f(App->ZorvanePath + "Logs/DTMF.log");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Splitting on line breaks means that a trailing break would give an empty last line, so the
    // memo must end with text for these checks to hold.
    QString lastMemoLine() const { return page->historyMemo->toPlainText().split('\n').last(); }

    int reinits = 0, restarts = 0;
};

TEST_F(DtmfPageTest, OpeningFillsTheControlsWritesNothingAndRestartsTheDetector)
{
    // The seeded values differ from what an untouched page shows, so the checks below prove that
    // the controls were filled from the file.
    App->Ini->writeBool("audio", "dtmf", true);
    App->Ini->writeInteger("audio", "dtmfSource", 1);
    App->Ini->writeInteger("audio", "dtmfSubtractCase", 2);
    App->Ini->writeString("audio", "dtmfAdIn", "159D");
    App->Ini->writeBool("air", "dtmfPreview", true);
    // Taken before open(), so anything that filling the controls might write back would change the
    // bytes.
    const QByteArray before = iniBytes();
    auto& p = open();
    EXPECT_EQ(iniBytes(), before);
    EXPECT_TRUE(p.dtmfGroup->isChecked());
    EXPECT_TRUE(p.sourceStream->isChecked());
    EXPECT_EQ(p.channelButtons->checkedId(), 2);
    EXPECT_EQ(p.codeEdit->text(), "159D");
    EXPECT_TRUE(p.previewSwitch->isChecked());
    EXPECT_FALSE(p.logSwitch->isChecked());
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(reinits, 0);
    EXPECT_TRUE(p.displayTimer.isActive());
    EXPECT_EQ(p.displayTimer.interval(), 100);
    EXPECT_TRUE(p.inited);
}

TEST_F(DtmfPageTest, TypingACodeListWritesItWithItsShortestAndLongestCode)
{
    auto& p = open();
    // Emptied first, so that the key strokes alone build the text; the file is read after the last
    // one and has to match the finished list.
    p.codeEdit->clear();
    p.codeEdit->setFocus();
    QTest::keyClicks(p.codeEdit, " AB,ABCD");
    auto ini = freshIni();
    EXPECT_EQ(ini->readString("audio", "dtmfAdIn"), " AB,ABCD");
    // The leading blank counts: " AB" is 3 characters long and "ABCD" 4.
    EXPECT_EQ(ini->readInteger("audio", "dtmfAdInLength", -1), 3);
    EXPECT_EQ(ini->readInteger("audio", "dtmfAdInLengthMax", -1), 4);
    EXPECT_TRUE(logText().contains("TFrameOptionsDTMF.sEdit1Change minLen=3"));
    EXPECT_TRUE(dialogs.hints.isEmpty());
}

TEST_F(DtmfPageTest, AKeyNoToneGivesIsRefusedWithAHintAndSmallLettersAreStoredAsCapitals)
{
    auto& p = open();
    p.codeEdit->clear();
    QTest::keyClicks(p.codeEdit, "ab");
    EXPECT_EQ(p.codeEdit->text(), "AB");
    QTest::keyClicks(p.codeEdit, "X");
    EXPECT_EQ(p.codeEdit->text(), "AB");
    // The caret has to stay behind the B. If putting the old text back moved it to the front, the
    // keys typed next would land before "AB".
    EXPECT_EQ(p.codeEdit->cursorPosition(), 2);
    // Exactly one hint: the accepted letters before the X must not have raised any.
    ASSERT_EQ(dialogs.hints.size(), 1);
    EXPECT_TRUE(dialogs.hints[0].contains("A–D"));
    QTest::keyClicks(p.codeEdit, "c,1#");
    EXPECT_EQ(p.codeEdit->text(), "ABC,1#");
    auto ini = freshIni();
    EXPECT_EQ(ini->readString("audio", "dtmfAdIn"), "ABC,1#");
    // "1#" is the shortest code with 2 characters, "ABC" the longest with 3.
    EXPECT_EQ(ini->readInteger("audio", "dtmfAdInLength", -1), 2);
    EXPECT_EQ(ini->readInteger("audio", "dtmfAdInLengthMax", -1), 3);
}

TEST_F(DtmfPageTest, EachGroupWritesAllThreeKeysAndTheDetectorGroupRestartsIt)
{
    auto& p = open();
    // Opening has already counted one restart, so the counter starts again from here.
    restarts = 0;
    p.dtmfGroup->setChecked(true);
    EXPECT_EQ(restarts, 1);
    p.sourceStream->click();
    EXPECT_EQ(restarts, 2);
    auto ini = freshIni();
    EXPECT_TRUE(ini->readBool("audio", "dtmf", false));
    EXPECT_EQ(ini->readInteger("audio", "dtmfSource", -1), 1);
    // The channel was never touched, yet its 0 is in the file: a click in one group stores the
    // others as they stand. The -1 default would expose a missing key.
    EXPECT_EQ(ini->readInteger("audio", "dtmfSubtractCase", -1), 0);
    qobject_cast<QAbstractButton*>(p.channelButtons->button(3))->click();
    EXPECT_EQ(restarts, 2);  // the channels only change the combining effect
    ini = freshIni();
    EXPECT_EQ(ini->readInteger("audio", "dtmfSubtractCase", -1), 3);
    // The reverse direction: choosing a channel must store the source chosen before and not put it
    // back to 0.
    EXPECT_EQ(ini->readInteger("audio", "dtmfSource", -1), 1);
    EXPECT_TRUE(logText().contains("bassToggleFX"));
}

TEST_F(DtmfPageTest, ThePreviewSwitchAsksOnlyWhileADeckPlaysAndGoesBackAfterNo)
{
    auto& p = open();
    p.previewSwitch->click();  // nothing on air: no question
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_TRUE(freshIni()->readBool("air", "dtmfPreview", false));
    EXPECT_EQ(reinits, 1);
    // Back to off, so that the click made while the deck plays below is again one that switches
    // on.
    p.previewSwitch->click();
    EXPECT_EQ(reinits, 2);

    const QString f = soxFile("deck.wav", {"synth", "10", "sine", "440"});
    // An empty string from bassPlay means success, so a failure prints the error text. The tone
    // lasts 10 seconds, long enough to keep the deck busy through the clicks that follow.
    ASSERT_EQ(App->bassPlay(1, f, 5), "");
    lib().advance(50);
    dialogs.answerYes = false;
    p.previewSwitch->click();
    ASSERT_EQ(dialogs.questions, QStringList{"У вас, похоже, эфир. Это действие оборвёт трек"});
    // The click has already flipped the switch when No is answered, so the page has to flip it
    // back as well as leave the key alone.
    EXPECT_FALSE(p.previewSwitch->isChecked());
    EXPECT_FALSE(freshIni()->readBool("air", "dtmfPreview", true));
    EXPECT_EQ(reinits, 2);

    // With the detector on, Yes routes it and restarts the detector 300 ms later.
    App->Ini->writeBool("audio", "dtmf", true);
    dialogs.answerYes = true;
    restarts = 0;
    p.previewSwitch->click();
    EXPECT_TRUE(p.previewSwitch->isChecked());
    EXPECT_TRUE(freshIni()->readBool("air", "dtmfPreview", false));
    EXPECT_EQ(reinits, 3);
    // Still 0 straight after the click: the restart is deferred and can only run once waitFor lets
    // events through.
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(waitFor([this] { return restarts == 1; }));
}

TEST_F(DtmfPageTest, TheHistoryLoadsTheLogFileAndShowsTheDetectorsLastEvent)
{
    writeLog("05.03.26 11:00:00: LogDTMF: 12 ===> \r\n05.03.26 11:59:00: LogDTMF: ABCD ===> ABCD\r\n");
    auto& p = open();
    // Straight after opening the log is not yet in the memo; the load waits for its timer, which
    // runs while waitFor handles events.
    EXPECT_FALSE(p.historyMemo->toPlainText().contains("ABCD"));  // 1300 ms after opening
    ASSERT_TRUE(waitFor([&] { return p.historyMemo->toPlainText().contains("ABCD"); }));
    EXPECT_EQ(lastMemoLine(), "05.03.26 11:59:00: LogDTMF: ABCD ===> ABCD");
    // The size is taken from the file itself, so the logged number has to be in bytes, carriage
    // returns included.
    const qint64 size = QFileInfo(App->ZorvanePath + "Logs/DTMF.log").size();
    EXPECT_TRUE(logText().contains("FrameOptionsDTMF.loadLogs log size " + QString::number(size)));

    App->dtmfLastMessage = "159D ===> ";
    // The timer's handler is called directly, which makes the result independent of when the 100
    // ms timer would fire.
    p.displayTimerTimer();
    EXPECT_EQ(lastMemoLine(), "159D ===> ");
    // The handler empties the message once it is shown. That is what keeps the second call from
    // adding the same line again, as the count of 1 confirms.
    EXPECT_TRUE(App->dtmfLastMessage.isEmpty());
    p.displayTimerTimer();
    EXPECT_EQ(p.historyMemo->toPlainText().count("159D"), 1);
}

TEST_F(DtmfPageTest, DeletingTheLogRemovesTheFileAndShowsThatThereIsNone)
{
    writeLog("05.03.26 11:59:00: LogDTMF: ABCD ===> ABCD\r\n");
    auto& p = open();
    // Loads at once and skips the delay after opening, so there is history on show when the button
    // is pressed.
    p.loadLogs();
    p.deleteLogButton->click();
    EXPECT_FALSE(QFile::exists(App->ZorvanePath + "Logs/DTMF.log"));
    EXPECT_EQ(p.historyMemo->toPlainText(), "Загрузка логов...\nЛогов нет");
}

TEST_F(DtmfPageTest, TheLogSwitchReloadsTheHistoryOnlyWhenItIsSwitchedOn)
{
    auto& p = open();
    // The marker is text no load would produce, so its survival or loss tells whether the history
    // was reloaded.
    p.historyMemo->setPlainText("marker");
    writeLog("05.03.26 11:59:00: LogDTMF: 7 ===> \r\n");
    p.logSwitch->click();
    EXPECT_TRUE(freshIni()->readBool("audio", "dtmfLog", false));
    EXPECT_EQ(lastMemoLine(), "05.03.26 11:59:00: LogDTMF: 7 ===> ");
    p.historyMemo->setPlainText("marker");
    // Switching off must store the flag and leave the memo alone; the file still has its line, so
    // a reload would replace the marker.
    p.logSwitch->click();
    EXPECT_FALSE(freshIni()->readBool("audio", "dtmfLog", true));
    EXPECT_EQ(p.historyMemo->toPlainText(), "marker");
}

TEST_F(DtmfPageTest, LeavingThePageStopsOnlyTheDisplay)
{
    App->Ini->writeBool("audio", "dtmf", true);
    auto& p = open();
    const QByteArray before = iniBytes();
    p.Inout();
    EXPECT_FALSE(p.inited);
    EXPECT_FALSE(p.displayTimer.isActive());
    // The one restart is from opening. Leaving adds none, so the detector goes on working without
    // the page.
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(iniBytes(), before);
    p.Inout();  // a second time is harmless
}

TEST_F(DtmfPageTest, EveryControlIsNamedAndReachedWithTab)
{
    auto& p = open();
    // The list's type is spelled out because the controls have different classes and braces alone
    // would not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{p.dtmfGroup, p.sourceLineIn, p.sourceStream, p.codeEdit, p.logSwitch,
                                                      p.previewSwitch, p.historyMemo, p.deleteLogButton}) {
        // Only controls that are not buttons need an explicit name: Qt falls back to a button's
        // own text when none is set.
        EXPECT_FALSE(w->accessibleName().isEmpty() && qobject_cast<QAbstractButton*>(w) == nullptr)
            << w->objectName().toStdString();
        EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0) << w->objectName().toStdString();
    }
    EXPECT_EQ(p.codeEdit->accessibleName(), "Реклама влёт");
}

}  // namespace
