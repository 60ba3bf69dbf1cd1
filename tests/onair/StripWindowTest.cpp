/*
 * Runs the whole main window and checks what the strip, the level bars, the cover area and the
 * volume bars show. The fixture holds the moving parts still: scans are only collected and end
 * when a test sets done, song-information requests are only recorded, and the fast timer is
 * stopped so that tests call its handler themselves. The strip tests create a track, with or
 * without a wave cache, start it through startRow and look at the state that follows. CoverTest
 * adds cover and song-text files in the application's temp folder.
 */
#include "../mainwindow/FakeEngine.h"
#include "controls/LevelBar.h"
#include "controls/PaintBox.h"
#include "controls/ZdCapPanel.h"
#include "core/WaveCache.h"
#include "mainwindow/TrackTable.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/SongInfo.h"
#include "platform/sys/IniFile.h"
#include "support/AppFixture.h"

#include <QScreen>
#include <QTest>
#include <QWindow>

#include <random>

namespace {

// The main window over the null audio device, with decks that follow the clock, a slow scanner
// the test completes by hand and a counted song-information request.
class StripWindowTest : public AppFixture {
protected:
    void SetUp() override
    {
        savedTemp_ = qgetenv("TEMP");
        // Has to come before the base SetUp, so that a temp path read while the application starts
        // is already the test's own folder.
        qputenv("TEMP", cacheDir_.path().toUtf8());
        AppFixture::SetUp();
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        auto e = std::make_unique<ClockEngine>();
        engine = e.get();
        form = std::make_unique<TMainActivityForm>(nullptr, std::move(e));
        form->waveScanner = [this](const TPBassWave& w) { scans.push_back(w); };
        form->loadSongInfo = [this](const QString& title) { songInfoAsked << title; };
        form->resize(1000, 700);
        form->show();
        ASSERT_TRUE(waitFor([this] { return form->inited; }));
        // A tick arriving by itself during a wait would write one more live entry and move the
        // index, and the exact positions checked in the tests would no longer hold.
        form->fastTimer.stop();  // the test feeds the levels itself
        QDir().mkpath(folder.path() + "audio");
    }
    void TearDown() override
    {
        // The form works with App, so it goes before the base fixture takes the application down.
        // A TEMP that was not set at all was saved as a null array, not an empty one, and is unset
        // again.
        form.reset();
        AppFixture::TearDown();
        if (savedTemp_.isNull())
            qunsetenv("TEMP");
        else
            qputenv("TEMP", savedTemp_);
    }

    // The three bytes are no playable audio; the tests need only a file that exists. EXPECT is
    // used because the ASSERT macros cannot leave a function that returns a value.
    QString track(const QString& name)
    {
        const QString file = folder.path() + "audio/" + name;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ID3");
        return file;
    }
    // A playlist row of that file, started as the operator would.
    void startRow(const QString& title, const QString& file, double volume = 1.0)
    {
        auto q = App->FDConnectionTracks.query(
            "insert into playlist (title,filename,startdatetime,duration,volume,type,originalId) "
            "values (:T, :F, now()+0.0001, 3000, :V, 1, 77)");
        q.bind(":T", title);
        q.bind(":F", file);
        q.bind(":V", volume);
        q.exec();
        const int id = App->FDConnectionTracks.scalar("select max(id) from playlist", 0).toInt();
        clock_ = clock_.addSecs(2);
        zsys::Clock::setFixed(clock_);
        // The row number is compared around the start because the wait below accepts any state but
        // Cleared: on a second start, the state left by the row before could satisfy it at once.
        const uint64_t row = form->strip().row();
        ASSERT_TRUE(form->PlayButtonClick(id, true));
        ASSERT_NE(form->strip().row(), row);
        // The cover step comes half a second after the start.
        ASSERT_TRUE(waitFor([this] { return form->strip().state() != zonair::WaveState::Cleared; }));
    }
    static std::vector<uint16_t> flat(size_t n, uint16_t v) { return std::vector<uint16_t>(n, v); }

    QTemporaryDir cacheDir_;
    QByteArray savedTemp_;
    QDateTime clock_ = QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0));
    std::unique_ptr<TMainActivityForm> form;
    ClockEngine* engine = nullptr;
    std::vector<TPBassWave> scans;
    QStringList songInfoAsked;
};

TEST_F(StripWindowTest, ACachedTrackShowsAtOnceScaledByTheDeckVolume)
{
    const QString file = track("a.mp3");
    ASSERT_TRUE(zwave::writeWaveCache(file, flat(3000, 32768), flat(3000, 16384)));
    startRow("Песня", file, 0.5);
    EXPECT_EQ(form->strip().state(), zonair::WaveState::Overview);
    EXPECT_TRUE(scans.empty());
    EXPECT_TRUE(form->currtrackPaintBox->isVisible());
    EXPECT_EQ(form->wavebufLmain.size(), 3000u);
    EXPECT_EQ(form->wavebufLmainIdx, 0);

    const QImage shot = form->currtrackPaintBox->grab().toImage();
    ASSERT_EQ(shot.height(), 40);
    const int w = shot.width();
    EXPECT_EQ(form->fBufferBitmapMain.width(), w);
    // Volume 0.5: the left peak reaches 0.45 of the half height, the right one half of that.
    const int top = 20 - int(20 * 0.45), bottom = 20 + int(0.5 * 20 * 0.45);
    // Cut to whole pixels, 20 × 0.45 = 9 puts the top at y 11, and half of it, 4.5, becomes 4 and
    // puts the bottom at y 24. A column counts only if both ends match exactly; the two outermost
    // columns are left out.
    int columns = 0;
    for (int x = 1; x < w - 1; ++x) {
        columns += shot.pixelColor(x, top) == zonair::stripWave() && shot.pixelColor(x, bottom) == zonair::stripWave() &&
                   shot.pixelColor(x, 20) == zonair::stripWave() && shot.pixelColor(x, top - 1) == zonair::stripBackground() &&
                   shot.pixelColor(x, bottom + 1) == zonair::stripBackground();
    }
    EXPECT_EQ(columns, w - 2);
    // This point lies above the wave. The colour is written out, so a change of stripBackground()
    // itself shows up here, which the comparisons above would not notice.
    EXPECT_EQ(shot.pixelColor(5, 2), QColor(0, 0, 108));

    // A click on the strip takes the playlist to the row on air.
    const int onAir = App->FDConnectionTracks.scalar("select id from playlist where onAir=1", 0).toInt();
    ASSERT_GT(onAir, 0);
    form->FDTablePlaylist->Last();
    ASSERT_NE(form->FDTablePlaylist->CurrentId(), onAir);
    QTest::mouseClick(form->currtrackPaintBox, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(form->FDTablePlaylist->CurrentId(), onAir);
}

TEST_F(StripWindowTest, FewerThanElevenPeaksKeepTheBoxHidden)
{
    const QString a = track("a.mp3"), b = track("b.mp3");
    ASSERT_TRUE(zwave::writeWaveCache(a, flat(10, 9000), flat(10, 9000)));
    ASSERT_TRUE(zwave::writeWaveCache(b, flat(11, 9000), flat(11, 9000)));
    startRow("десять", a);
    EXPECT_FALSE(form->currtrackPaintBox->isVisible());
    startRow("одиннадцать", b);
    EXPECT_TRUE(form->currtrackPaintBox->isVisible());
}

TEST_F(StripWindowTest, WithoutAnOverviewTheLiveLevelFillsFromTheLeftAndWraps)
{
    startRow("Песня", track("a.mp3"));
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0]->ID, 77);
    scans[0]->done = true;  // the scan found nothing to keep
    ASSERT_TRUE(waitFor([this] { return form->strip().state() == zonair::WaveState::Live; }));
    const size_t n = form->wavebufLmain.size();
    ASSERT_EQ(int(n), form->fBufferBitmapMain.width());
    EXPECT_TRUE(form->currtrackPaintBox->isVisible());
    // One pass is n - 1 ticks: tick t writes entry t - 1, and after the last one the index is back
    // at 1. The single tick further down then overwrites entry 0 with the last left level.
    for (size_t t = 1; t < n; ++t) {
        App->bassRmsLeftAir = uint32_t(t % 30000);
        App->bassRmsRightAir = 20000;
        form->fastTimerTimer();
    }
    EXPECT_EQ(form->wavebufLmain[0], 1);
    EXPECT_EQ(form->wavebufLmain[n - 2], (n - 1) % 30000);
    EXPECT_EQ(form->wavebufLmain[n - 1], 0);  // never written
    EXPECT_EQ(form->wavebufLmainIdx, 1);
    EXPECT_EQ(form->ILProgressBarAir1->position(), 20000);
    form->fastTimerTimer();
    EXPECT_EQ(form->wavebufLmain[0], (n - 1) % 30000);
    EXPECT_EQ(form->fBufferBitmapMain.pixelColor(0, 20 + int(20000.0 / 32768 * 20 * 0.9)), zonair::stripWave());
}

// The 20 ms tick renews only the parts of the strip and the level bars that move. What the window
// shows after each tick (its real backing store) is what a whole repaint draws: the live trace
// across a wrap, the spectrum moving and jumping under the floating buttons and the logo, the
// DTMF overlay coming and going, the level bars rising and falling in blocks and as one bar.
TEST_F(StripWindowTest, EachTickLeavesOnScreenWhatAWholeRepaintDraws)
{
    startRow("Песня", track("a.mp3"));
    ASSERT_EQ(scans.size(), 1u);
    scans[0]->done = true;
    ASSERT_TRUE(waitFor([this] { return form->strip().state() == zonair::WaveState::Live; }));
    const int width = form->fBufferBitmapMain.width();
    // More than 100 columns give at least 141 ticks, so tick 140, where the overlay goes away, is
    // reached.
    ASSERT_GT(width, 100);
    QScreen* screen = form->windowHandle()->screen();
    ASSERT_TRUE(screen);
    const auto inWindow = [this](QWidget* w) { return QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()); };
    const QRect strip = inWindow(form->currtrackPaintBox);
    const QRect bars = inWindow(form->ILProgressBarAir0) | inWindow(form->ILProgressBarPreview1);
    // A steady spectrum: every paint draws the same one, so a whole repaint is comparable.
    auto& fft = App->bassPlayers[size_t(form->currentPlayerNo)].FFTData;
    for (size_t k = 0; k < fft.size(); ++k)
        fft[k] = 0.02f + 0.3f * float(k % 7) / 7.0f;
    for (size_t k = 0; k < App->FFTData.size(); ++k)
        App->FFTData[k] = float(k % 11) / 40.0f;
    std::mt19937 rnd(9);
    std::uniform_int_distribution<uint32_t> level(0, 32768);
    auto& c = form->core();
    const int ticks = width + 40;
    for (int t = 0; t < ticks; ++t) {
        if (t == 60) {  // an exact-time block waits for its tone code
            // One second ahead with five seconds allowed, both in days. startRow fixed the clock,
            // so the overlay stays until AlarmTime is set to 0.
            c.AlarmTime = zsys::Clock::nowDays() + 1.0 / 86400;
            c.alarmDeviation = 5.0 / 86400;
            c.alarmTrackId = 5;
            c.alarmDTMF = 1;
        } else if (t == 140) {
            c.AlarmTime = 0;
        } else if (t == ticks / 2) {
            for (TLevelBar* b : {form->ILProgressBarAir0, form->ILProgressBarAir1, form->ILProgressBarPreview0, form->ILProgressBarPreview1})
                b->setSegmented(!b->segmented());
        }
        App->bassRmsLeftAir = level(rnd);
        App->bassRmsRightAir = level(rnd);
        App->bassRmsLeftPreview = level(rnd);
        App->bassRmsRightPreview = level(rnd);
        // Onwards column by column, with a jump now and then (a seek).
        form->currtrackPaintBoxTag = int((int64_t(t) * 10000 / ticks + (t / 97) * 2500) % 10000);
        form->fastTimerTimer();
        // Only the paint the tick asked for: no timer runs meanwhile to change what is shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        for (const QRect& r : {strip, bars}) {
            // The screen is read first, because grab paints the window again and painting can
            // change state: the spectrum peaks decay as they are drawn.
            const QImage shown = screen->grabWindow(form->winId(), r.x(), r.y(), r.width(), r.height()).toImage();
            const QImage whole = form->grab(r).toImage();
            // QImage treats pictures of different formats as unequal even when the colours match,
            // hence the common format.
            ASSERT_EQ(shown.convertToFormat(QImage::Format_RGB32), whole.convertToFormat(QImage::Format_RGB32))
                << "tick " << t << (r == strip ? ", strip" : ", level bars");
        }
    }
    // The index starts at 1 and a pass is width - 1 ticks, so width + 40 ticks end 41 ticks into
    // the second pass, at 42.
    EXPECT_LT(form->wavebufLmainIdx, 60);  // the live trace wrapped
}

TEST_F(StripWindowTest, AScanThatEndsAfterTheNextRowStartedIsIgnored)
{
    const QString a = track("a.mp3"), b = track("b.mp3");
    startRow("A", a);
    ASSERT_EQ(scans.size(), 1u);
    startRow("B", b);
    ASSERT_EQ(scans.size(), 2u);
    // Written only after both rows have started; otherwise B would show its overview at once and
    // ask for no scan.
    ASSERT_TRUE(zwave::writeWaveCache(b, flat(500, 20000), flat(500, 20000)));
    scans[0]->done = true;  // A's scan ends late
    QTest::qWait(200);
    EXPECT_EQ(form->strip().state(), zonair::WaveState::ScanRequested);
    scans[1]->done = true;
    ASSERT_TRUE(waitFor([this] { return form->strip().state() == zonair::WaveState::Overview; }));
    EXPECT_EQ(form->wavebufLmain.size(), 500u);
    EXPECT_TRUE(form->currtrackPaintBox->isVisible());
}

TEST_F(StripWindowTest, ClosingTheWindowStopsTheScanItWaitsFor)
{
    startRow("A", track("a.mp3"));
    ASSERT_EQ(scans.size(), 1u);
    form->core().autopilot = false;
    form->close();
    // No test code set done, so the scan is still open when the window closes; this flag is how it
    // is told to stop.
    EXPECT_TRUE(scans[0]->killScan);
}

class CoverTest : public StripWindowTest {
protected:
    void writeCover(const QString& title, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::darkRed);
        // The file name has no extension from which QImage could tell the format, so it is named
        // here.
        ASSERT_TRUE(img.save(zonair::coverFile(App->tempDirectory, zonair::coverKey(title)), "PNG"));
    }
    void writeInfo(const QString& title, const QByteArray& json)
    {
        // Opening for writing empties the file, so a second call for the same title replaces the
        // earlier information.
        QFile f(zonair::songInfoFile(App->tempDirectory, zonair::coverKey(title)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json + "\n");
    }
};

TEST_F(CoverTest, ASongsCoverStandsBesideTheLabels)
{
    writeCover("Песня", {800, 800});
    form->loadCurrTrackCover("Песня", 1, false);
    EXPECT_TRUE(form->currTrackImage->isVisible());
    // Without a cover the labels stand at x 5; they move to 62 to make room for a picture up to 55
    // px wide.
    EXPECT_EQ(form->LabelPlayerPrev->x(), 62);
    EXPECT_EQ(form->LabelCountdownPrev->x(), 62);
    const QSize shown = form->currTrackImage->pixmap().size();
    EXPECT_LE(shown.width(), 55);
    EXPECT_LE(shown.height(), 60);
    EXPECT_TRUE(songInfoAsked.isEmpty());
}

TEST_F(CoverTest, AMissingCoverAsksTheWebServiceOnceAndNeverFromItsCallback)
{
    form->loadCurrTrackCover("Песня", 1, false);
    EXPECT_EQ(songInfoAsked, QStringList{"Песня"});
    // The last argument marks a call made from the service's answer. Without that distinction, a
    // title that has no cover would be asked for again after each answer, without end.
    form->loadCurrTrackCover("Песня", 1, true);  // the service answered without a cover
    EXPECT_EQ(songInfoAsked.size(), 1);
    EXPECT_FALSE(form->currTrackImage->isVisible());
    EXPECT_EQ(form->LabelPlayerPrev->x(), 5);
}

TEST_F(CoverTest, NonSongsAndSwitchedOffCoversShowNone)
{
    // The cover file exists, so it is the type in the first call and the setting in the second
    // that hide it. The same window follows the changed setting without a restart.
    writeCover("Джингл", {100, 100});
    form->loadCurrTrackCover("Джингл", 2, false);
    EXPECT_FALSE(form->currTrackImage->isVisible());
    EXPECT_EQ(form->LabelPlayerPrev->x(), 5);
    App->Ini->writeBool("air", "showCover", false);
    form->loadCurrTrackCover("Джингл", 1, false);
    EXPECT_FALSE(form->currTrackImage->isVisible());
    EXPECT_TRUE(songInfoAsked.isEmpty());
}

TEST_F(CoverTest, ABrokenCoverIsLoggedAndLeftOut)
{
    QFile f(zonair::coverFile(App->tempDirectory, zonair::coverKey("Песня")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    form->loadCurrTrackCover("Песня", 1, false);
    EXPECT_FALSE(form->currTrackImage->isVisible());
    EXPECT_TRUE(logText().contains("loadCurrTrackCover: load img from file Exception "));
    // A missing cover file leads to a request, an unreadable one does not: it is logged and the
    // song stays without a picture.
    EXPECT_TRUE(songInfoAsked.isEmpty());
}

TEST_F(CoverTest, TheSongPanelShowsTheInformationAndClosesAfterFifteenSeconds)
{
    writeCover("Песня", {300, 300});
    writeInfo("Песня", R"({"name":"Песня","artist":"Автор","album":"Диск","lyrics":"раз\\nдва"})");
    form->loadCurrTrackCover("Песня", 1, false);
    form->currTrackImageMouseEnter();
    ASSERT_TRUE(form->ZdFreePanelCover->isVisible());
    EXPECT_EQ(form->ZdFreePanelCoverTag, 15);
    EXPECT_EQ(form->sLabel10->text(), QStringLiteral("Автор"));
    EXPECT_EQ(form->sLabel8->text(), QStringLiteral("Песня"));
    EXPECT_EQ(form->sLabel11->text(), QStringLiteral("Альбом: Диск"));
    EXPECT_EQ(form->sLabel27->text(), QStringLiteral("Лирика: \nраз\nдва"));
    EXPECT_FALSE(form->currTrackImageBig->pixmap().isNull());
    EXPECT_TRUE(logText().contains("RxSplitter1MouseMove: загружаем текст из "));
    // The count starts at 15 and loses one per call, so 14 calls leave the panel open. After the
    // mouse move it survives 14 more and closes on the fifteenth, which shows that the move put
    // the count back to 15.
    for (int s = 0; s < 14; ++s)
        form->oneSecondTimerTimer();
    EXPECT_TRUE(form->ZdFreePanelCover->isVisible());
    form->sPanel1MouseMove();  // the mouse over the text keeps it open
    for (int s = 0; s < 14; ++s)
        form->oneSecondTimerTimer();
    EXPECT_TRUE(form->ZdFreePanelCover->isVisible());
    form->oneSecondTimerTimer();
    EXPECT_FALSE(form->ZdFreePanelCover->isVisible());

    writeInfo("Песня", R"({"name":"Песня","lyrics":""})");
    form->currTrackImageMouseEnter();
    EXPECT_EQ(form->sLabel27->text(), QStringLiteral("Лирика: [нет]"));
    form->sBitBtn2->click();
    EXPECT_FALSE(form->ZdFreePanelCover->isVisible());

    writeInfo("Песня", "{broken");
    form->currTrackImageMouseEnter();
    EXPECT_TRUE(logText().contains("RxSplitter1MouseMove: load text from file Exception "));
    EXPECT_EQ(form->sLabel27->text(), QStringLiteral("Лирика: [нет]"));  // kept
}

TEST_F(StripWindowTest, CtrlClickResetsTheVolumeBars)
{
    App->bassSetMasterVol(0.3);
    App->previewVolume = 0.2;
    // Compared after the tick below: if moving the bars to follow the volumes were handled like a
    // move by the user, the stored value could be overwritten.
    const double storedPreview = App->Ini->readFloat("audio", "mixerPreview", -1);
    form->oneSecondTimerTimer();
    EXPECT_EQ(form->AdvTrackBarMaster->value(), 30);
    EXPECT_EQ(form->AdvTrackBarPreview->value(), 20);
    EXPECT_FLOAT_EQ(App->bassMasterVolume, 0.3f);  // following moved nothing back
    EXPECT_DOUBLE_EQ(App->Ini->readFloat("audio", "mixerPreview", -1), storedPreview);

    // One click lands near the top of its bar and the other near the bottom, so the 90 and 100
    // expected below have to come from the reset and not from the place clicked.
    QTest::mouseClick(form->AdvTrackBarMaster, Qt::LeftButton, Qt::ControlModifier,
                      QPoint(form->AdvTrackBarMaster->width() / 2, 5));
    QTest::mouseClick(form->AdvTrackBarPreview, Qt::LeftButton, Qt::ControlModifier,
                      QPoint(form->AdvTrackBarPreview->width() / 2, form->AdvTrackBarPreview->height() - 5));
    ASSERT_TRUE(waitFor([this] { return form->AdvTrackBarPreview->value() == 100; }));
    EXPECT_EQ(form->AdvTrackBarMaster->value(), 90);
    EXPECT_FLOAT_EQ(App->bassMasterVolume, 0.9f);
    EXPECT_DOUBLE_EQ(App->previewVolume, 1.0);
    EXPECT_DOUBLE_EQ(App->Ini->readFloat("audio", "mixerPreview", 0), 1.0);

    // From the keyboard.
    form->AdvTrackBarMaster->setFocus();
    // A page step is 10, so 90 becomes 80, and this change has to reach the master volume as well.
    QTest::keyClick(form->AdvTrackBarMaster, Qt::Key_PageDown);
    EXPECT_EQ(form->AdvTrackBarMaster->value(), 80);
    EXPECT_FLOAT_EQ(App->bassMasterVolume, 0.8f);
}

}  // namespace
