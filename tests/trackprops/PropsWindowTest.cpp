/*
 * Drives the track properties window from the outside: a test opens it on a row of tracks or
 * playlist, works its controls, and checks the captions together with the database rows behind
 * them. The open helper shows the window and then fills it from the row, while the rows themselves
 * come from the fixture's SetUp. A window may free itself after closing, so tests hold it through
 * QPointer and wait for that pointer to turn null. Where a prompt is expected, the OnAsk hook
 * answers it in code.
 */
#include "TrackPropsFixture.h"

#include "core/WaveCache.h"
#include "programming/TrackPropertiesWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

namespace {

class PropsWindowTest : public TrackPropsTest {
protected:
    void TearDown() override
    {
        // The windows are gathered first because deleting one changes the set of top-level
        // widgets. A QPointer turns null if its window goes along with another one, and deleting
        // null does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TTrackPropertiesWindowForm*>(w))
                windows << w;
        for (const QPointer<QWidget>& w : windows)
            delete w.data();
        // The base comes last, so the windows are gone before the things they were opened on are
        // torn down.
        TrackPropsTest::TearDown();
    }
    TTrackPropertiesWindowForm* open(int id, const QString& table)
    {
        // The caller gets a raw pointer and TearDown frees what is still open, so a test that
        // fails halfway leaves no window to the next one.
        auto* w = new TTrackPropertiesWindowForm(&host);
        w->show();
        w->fillData(id, table);
        return w;
    }
};

TEST_F(PropsWindowTest, ATitleTypedIsWrittenAndTheCaptionFlashesSaved)
{
    QPointer<TTrackPropertiesWindowForm> w = open(track, "tracks");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Свойства трека \"Песня\""));
    EXPECT_EQ(w->sEdit2->text(), QStringLiteral("Песня"));
    EXPECT_TRUE(w->propertiesMemo->toPlainText().startsWith(QStringLiteral("Свойства трека при открытии: ")));
    EXPECT_FALSE(w->findButton->isVisible());
    w->sEdit2->setFocus();
    w->sEdit2->selectAll();
    // With the old text selected, the first key replaces it and the field ends as "Nova". No save
    // button is pressed: the write follows from the typing and reaches the copy free1 as well as
    // the track.
    QTest::keyClicks(w->sEdit2, QStringLiteral("Nova"));
    EXPECT_EQ(column("tracks", track, "title").toString(), QStringLiteral("Nova"));
    EXPECT_EQ(column("playlist", free1, "title").toString(), QStringLiteral("Nova"));
    EXPECT_TRUE(waitFor([&] { return w->windowTitle() == QStringLiteral("Nova - сохранено"); }));
}

TEST_F(PropsWindowTest, ClosingWithEditedMemosAsksAndCancelKeepsTheEdits)
{
    QPointer<TTrackPropertiesWindowForm> w = open(track, "tracks");
    QStringList asked;
    // The hook captures this by reference, so assigning Yes further down changes the reply of the
    // same hook.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    w->OnAsk = [&](const QString& text, QMessageBox::StandardButtons) {
        asked << text;
        return answer;
    };
    EXPECT_FALSE(w->sPanel1->isVisibleTo(w));
    w->commentsMemo->setPlainText(QStringLiteral("заметка"));
    EXPECT_TRUE(w->sPanel1->isVisibleTo(w));
    EXPECT_TRUE(w->sBitBtn2->isEnabled());
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Есть несохранённые изменения. Записать?")});
    // A refused close has to leave the object alive, and the lines below dereference it, hence
    // ASSERT rather than EXPECT.
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->commentsMemo->toPlainText(), QStringLiteral("заметка"));

    answer = QMessageBox::Yes;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(column("tracks", track, "comments").toString(), QStringLiteral("заметка"));
    EXPECT_TRUE(waitFor([&] { return w.isNull(); }));  // freed shortly after
}

TEST_F(PropsWindowTest, ARowRemovedElsewhereShowsItIsGoneAndCloses)
{
    // The id is far above those the fixture inserts, so the lookup finds no row. The window still
    // opens, says so in its caption and then closes without a click.
    QPointer<TTrackPropertiesWindowForm> w = open(99999, "playlist");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Трек ИЗЪЯТ"));
    EXPECT_TRUE(w->missingLabel->isVisibleTo(w));
    EXPECT_TRUE(waitFor([&] { return w.isNull(); }));
}

TEST_F(PropsWindowTest, TheRowOnAirIsNotDeletedFromTheWindow)
{
    QPointer<TTrackPropertiesWindowForm> w = open(onAirRow, "playlist");
    // Yes is answered in advance, so the row survives through the on-air check and not through a
    // cancelled prompt.
    w->OnAsk = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::Yes; };
    w->sSpeedButton1Click();
    EXPECT_TRUE(exists("playlist", onAirRow));
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("Трек сейчас в эфире — удалить нельзя")));
    EXPECT_TRUE(w->isVisible());

    // The counterpart: the same click and the same answer on a row that is not on air delete it
    // and close the window.
    QPointer<TTrackPropertiesWindowForm> other = open(free2, "playlist");
    other->OnAsk = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::Yes; };
    other->sSpeedButton1Click();
    EXPECT_FALSE(exists("playlist", free2));
    EXPECT_TRUE(waitFor([&] { return other.isNull(); }));
}

TEST_F(PropsWindowTest, TheVolumeSliderWritesTheTrackAndItsUnairedCopies)
{
    QPointer<TTrackPropertiesWindowForm> w = open(track, "tracks");
    w->AdvTrackBar31->setFocus();
    // The slider counts percent and the column holds a factor, so 150 becomes 1.5. The row on air
    // follows the track too. addCopy sets no volume, so 1.0 on the aired copy is the value it had
    // before the change.
    w->AdvTrackBar31->setValue(150);
    EXPECT_DOUBLE_EQ(column("tracks", track, "volume").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(column("playlist", free1, "volume").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(column("playlist", onAirRow, "volume").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(column("playlist", aired, "volume").toDouble(), 1.0);
    // Ctrl on release puts it back to 100.
    w->AdvTrackBar31Release(true);
    EXPECT_DOUBLE_EQ(column("tracks", track, "volume").toDouble(), 1.0);
}

TEST_F(PropsWindowTest, AnAirTimeTypedIntoThePickerMovesTheRowAndARefusalTurnsRed)
{
    QPointer<TTrackPropertiesWindowForm> w = open(free1, "playlist");
    EXPECT_TRUE(w->datetimeTimePicker->isEnabled());
    // 10:15 lies ahead of the clock fixed at 10:00, so the move is accepted; 9:00 below lies
    // behind it and is refused.
    w->datetimeTimePicker->setTime(QTime(10, 15, 0));
    // Start times are fractional day numbers in a double, and 1e-9 of a day is under 0.1 ms.
    EXPECT_NEAR(column("playlist", free1, "startdatetime").toDouble(), at(10, 15), 1e-9);
    EXPECT_EQ(w->sEdit1->text(), QStringLiteral("15"));
    w->datetimeTimePicker->setTime(QTime(9, 0, 0));
    EXPECT_EQ(w->datetimeGroupBox->title(), QStringLiteral(" Н Е А К Т У А Л Ь Н О Е   В Р Е М Я ! "));
    // The picker falls back to the last accepted time. The row is read once more after the title
    // has recovered, to show that the refusal wrote nothing later either.
    EXPECT_EQ(w->datetimeTimePicker->time(), QTime(10, 15, 0));
    EXPECT_TRUE(waitFor([&] { return w->datetimeGroupBox->title().startsWith(QStringLiteral("Время выхода в эфир на дату ")); }));
    EXPECT_NEAR(column("playlist", free1, "startdatetime").toDouble(), at(10, 15), 1e-9);
}

TEST_F(PropsWindowTest, AFormatClickWritesAllSixDigitsAndAThreeStaysNoCategory)
{
    // In the grid the first index is the place of the digit and the second its value: '2103'
    // checks [0][2], while the 3 in the fourth place matches none of the three boxes.
    auto q = db().query(QStringLiteral("update tracks set format='2103' where id=:ID"));
    q.bind(QStringLiteral(":ID"), track);
    q.exec();
    QPointer<TTrackPropertiesWindowForm> w = open(track, "tracks");
    EXPECT_TRUE(w->panelHeads[0]->isVisibleTo(w));
    EXPECT_TRUE(w->AdvRatingGrid1[0][2]->isChecked());
    for (int c = 0; c < 3; ++c)
        EXPECT_FALSE(w->AdvRatingGrid1[3][size_t(c)]->isChecked());
    w->panelHeads[0]->setChecked(true);
    // Setting the second digit to 2 gives 2203, which is padded with zeros to 220300. The 3 that
    // has no box survives the write, and the box of the old digit 1 is cleared.
    w->AdvRatingGrid1[1][2]->click();
    EXPECT_EQ(column("tracks", track, "format").toString(), QStringLiteral("220300"));
    EXPECT_FALSE(w->AdvRatingGrid1[1][1]->isChecked());
}

TEST_F(PropsWindowTest, TheAccordionKeepsOneEditorPanelOpen)
{
    QPointer<TTrackPropertiesWindowForm> w = open(track, "tracks");
    EXPECT_TRUE(w->panelHeads[4]->isChecked());  // nothing else to show: options
    // Checking one head unchecks the one that was open, yet unchecking it opens no substitute,
    // which an exclusive button group would not allow.
    w->panelHeads[2]->setChecked(true);
    EXPECT_FALSE(w->panelHeads[4]->isChecked());
    EXPECT_TRUE(w->panelBodies[2]->isVisibleTo(w));
    w->panelHeads[2]->setChecked(false);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(w->panelBodies[size_t(i)]->isVisibleTo(w)) << i;  // all may be collapsed
}

TEST_F(PropsWindowTest, AWaveformFromTheCacheIsDrawnAtOnceAndAStreamGetsNoDecoder)
{
    const QString wav = folder.file(QStringLiteral("tone.wav"));
    // -R keeps the sox output repeatable from run to run, and ASSERT ends the test here if sox is
    // missing or fails.
    ASSERT_EQ(QProcess::execute("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "300"}), 0);
    // Two seconds of audio make 2 * 44100 * 4 / 5000 = 70 blocks, so a length of 200 proves that
    // the cache was used. It has to be written before the window opens.
    std::vector<uint16_t> peaks(200, 16000);
    ASSERT_TRUE(zwave::writeWaveCache(wav, peaks, peaks));
    auto q = db().query(QStringLiteral("update tracks set filename=:F where id=:ID"));
    q.bind(QStringLiteral(":F"), wav);
    q.bind(QStringLiteral(":ID"), track);
    q.exec();
    QPointer<TTrackPropertiesWindowForm> w = open(track, "tracks");
    EXPECT_FALSE(w->waveMessageShown);
    EXPECT_EQ(w->wave.waveTotalLen, 200);
    EXPECT_FALSE(w->analysis.running());
    const QImage img = w->fBufferBitmapMain;
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(0, 0, 255));

    // An address in filename is not treated as a missing file: the message takes the place of the
    // waveform, and neither decoder nor scan is started.
    auto s = db().query(QStringLiteral("update playlist set filename='https://radio.example/live' where id=:ID"));
    s.bind(QStringLiteral(":ID"), free1);
    s.exec();
    QPointer<TTrackPropertiesWindowForm> stream = open(free1, "playlist");
    EXPECT_TRUE(stream->waveMessageShown);
    EXPECT_FALSE(stream->wave.hasDecoder());
    EXPECT_FALSE(stream->analysis.running());
    EXPECT_FALSE(stream->missingLabel->isVisibleTo(stream));
}

TEST_F(PropsWindowTest, APlaylistRowWithoutAnOriginalIsNotAnalysed)
{
    const QString wav = folder.file(QStringLiteral("tone2.wav"));
    ASSERT_EQ(QProcess::execute("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine", "300"}), 0);
    // originalId 0 points at no track. The sound file exists and no cache was written for it, so
    // it is the missing original that keeps the scan from starting.
    const int orphan = addRow("playlist", {{"originalId", 0}, {"title", "Сирота"}, {"filename", wav}, {"type", 2}, {"startdatetime", at(10, 40)}});
    QPointer<TTrackPropertiesWindowForm> w = open(orphan, "playlist");
    EXPECT_TRUE(w->waveMessageShown);
    EXPECT_FALSE(w->analysis.running());
    EXPECT_FALSE(w->sSpeedButton3->isEnabled());
}

}  // namespace
