/*
 * Drives the rotator page and its clock dialog through their own widgets and compares what reaches
 * the "rotator" settings. Page tests begin with open(), which builds the frame and waits for it to
 * settle, then click grid cells or change edits and read the settings back. A click that opens the
 * clock dialog blocks until the dialog closes, so the reaction to it has to be scheduled before
 * the click. Two tests build the dialog directly and call its handlers without a page.
 */
#include "GeneratorFixture.h"
#include "controls/RxGrids.h"
#include "programming/ClockDialogUnit.h"
#include "programming/UnitFrameTracksRotator2.h"
#include "pagekit/WorkFrame.h"
#include "support/Hung.h"
#include "support/TempProgramFolder.h"

#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// Lets the page's timers and queued events run while waiting, in slices of about 10 ms. The
// condition is asked once more after the loop, so one that turns true in the last slice still
// counts.
bool waitUntil(const std::function<bool()>& cond, int ms = kHungMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

class RotatorPageTest : public GeneratorTest {
protected:
    // Runs act on the clock dialog from inside its own loop, as soon as it is the modal window.
    static void whenClockDialogOpens(const std::function<void(TClockDialogForm*)>& act)
    {
        // A timer is needed because the caller is stuck in the dialog's modal loop and cannot act
        // itself. It keeps ticking until the dialog is the active modal widget; act has to close
        // the dialog, or the click that opened it does not return.
        auto* poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            if (auto* d = qobject_cast<TClockDialogForm*>(QApplication::activeModalWidget())) {
                // Stopped before act runs, so that events handled inside act cannot start it a
                // second time. Deletion is deferred because this lambda belongs to the timer's own
                // connection.
                poll->stop();
                poll->deleteLater();
                act(d);
            }
        });
        poll->start(10);
    }
    void TearDown() override
    {
        // Switches to a frame without name, factory or button while the fixture is still whole, so
        // it goes before the base teardown.
        if (App)
            App->OpenFrame(QString(), {}, nullptr);
        GeneratorTest::TearDown();
    }
    TFrameTracksRotator2* open()
    {
        App->OpenFrame(QStringLiteral("TFrameTracksRotator2"), [] { return new TFrameTracksRotator2(); }, &button);
        auto* page = qobject_cast<TFrameTracksRotator2*>(App->CurrentWorkFrame.data());
        page->resize(1000, 700);
        page->show();
        // EXPECT and not ASSERT, since this method returns a value: after a timeout the test is
        // marked failed but goes on with the page.
        EXPECT_TRUE(waitUntil([page] { return page->inited && !page->animating(); }));
        return page;
    }
    QString iniText() const { return TempProgramFolder::readText(App->Ini->fileName()); }
    // A click through the grid's own mouse events on a cell, x pixels into it.
    static void clickCell(TFrameTracksRotator2* page, int col, int row, Qt::MouseButton b = Qt::LeftButton, int x = 5)
    {
        TRxDrawGrid* g = page->GridRotator;
        if (row < g->TopRow())
            g->SetTopRow(row);
        // Scrolls down a row at a time until the cell has a rectangle on screen or the grid is at
        // its last top row.
        while (g->CellRect(col, row).isEmpty() && g->TopRow() < g->MaxTopRow())
            g->SetTopRow(g->TopRow() + 1);
        const QRect r = g->CellRect(col, row);
        // A failure here leaves this helper only; the calling test goes on without its click.
        ASSERT_FALSE(r.isEmpty()) << col << "," << row;
        const QPoint at(r.left() + x, r.center().y());
        QTest::mousePress(g, b, {}, at);
        QTest::mouseRelease(g, b, {}, at);
    }
    QPushButton button{"Ротатор песен"};
};

TEST_F(RotatorPageTest, OpeningWritesNothing)
{
    ASSERT_TRUE(waitUntil([] { return App->inited.load(); }));  // the core's own start writes
    const QString before = iniText();
    auto* page = open();
    EXPECT_EQ(iniText().toStdString(), before.toStdString());
    EXPECT_TRUE(ini().readSection("rotator").isEmpty());
    EXPECT_EQ(page->rotationHoursEdit0->text(), QStringLiteral("36"));
    EXPECT_EQ(page->sEdit3->text(), QStringLiteral("15"));
    // One clock takes 25 rows and the adding row is one more: 25 + 1 = 26, and 2 x 25 + 1 = 51
    // once a second clock exists.
    EXPECT_EQ(page->GridRotator->RowCount(), 26);
    EXPECT_EQ(page->GridRotator->ColCount(), 17);
}

TEST_F(RotatorPageTest, AClickOnALevelRowWritesTheScalesPatternAtOnce)
{
    auto* page = open();
    // Clock 0, scale 1, its level-2 row is row 1 + 4 + 1; position 2 is column 3.
    clickCell(page, 3, rotator::scaleHeaderRow(0, 1) + 1);
    // Positions 0 and 1 were not set and are filled with 0, so level 2 at position 2 gives "002".
    // The second click on the same cell turns 2 into its pinned code, 2 + 3 = 5.
    EXPECT_EQ(ini().readString("rotator", "clock0format1"), QStringLiteral("002"));
    clickCell(page, 3, rotator::scaleHeaderRow(0, 1) + 1);  // again: pinned
    EXPECT_EQ(ini().readString("rotator", "clock0format1"), QStringLiteral("005"));
    // A press on one cell and a release on another is no click.
    TRxDrawGrid* g = page->GridRotator;
    const int row = rotator::scaleHeaderRow(0, 1) + 3;
    QTest::mousePress(g, Qt::LeftButton, {}, g->CellRect(4, row).center());
    QTest::mouseRelease(g, Qt::LeftButton, {}, g->CellRect(6, row).center());
    EXPECT_EQ(ini().readString("rotator", "clock0format1"), QStringLiteral("005"));
}

TEST_F(RotatorPageTest, NumberEditsFallBackAndStoreAtLeastOne)
{
    auto* page = open();
    // The rows run in order on one page. The same edit stores 1 for "0" but 15 for "x": a number
    // is raised to the minimum, while text that is no number takes that edit's own default.
    const struct {
        QLineEdit* TFrameTracksRotator2::*edit;
        const char* key;
        const char* text;
        int stored;
    } cases[] = {{&TFrameTracksRotator2::sEdit3, "useSweeperGap", "0", 1},
                 {&TFrameTracksRotator2::sEdit3, "useSweeperGap", "x", 15},
                 {&TFrameTracksRotator2::sEdit2, "generateDuration", "x", 1},
                 {&TFrameTracksRotator2::sEdit1, "historicalDepth", "x", 3},
                 {&TFrameTracksRotator2::sEdit1, "historicalDepth", "7", 7}};
    for (const auto& c : cases) {
        (page->*c.edit)->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(ini().readInteger("rotator", c.key, -1), c.stored) << c.key << " " << c.text;
    }
    page->rotationHoursEdit2->setText(QStringLiteral("5"));
    EXPECT_EQ(ini().readString("rotator", "rotationHours2"), QStringLiteral("5"));
    page->rotationGetRawSlider->click();
    // The default given is the opposite of the expected value, so a key that was not written fails
    // too.
    EXPECT_FALSE(ini().readBool("rotator", "rotationGetRaw", true));
    EXPECT_TRUE(ini().valueExists("rotator", "rotationHoursStrict"));
    EXPECT_TRUE(ini().valueExists("rotator", "rotationIdealFit"));
}

TEST_F(RotatorPageTest, NoFillerTurnsTheFillerLineRed)
{
    auto* page = open();
    EXPECT_EQ(page->sLabel8->text(), QStringLiteral("Внимание! Найдено 0 добивок от 999 до 0. Не хватает!"));
    EXPECT_TRUE(page->sLabel8->styleSheet().contains("#d00000"));
}

TEST_F(RotatorPageTest, ClosingTheClockDialogByItsBoxChangesNothing)
{
    auto* page = open();
    const QString before = iniText();
    // Without this flag the test would also pass if the click had missed the icon and no dialog
    // had opened.
    bool seen = false;
    whenClockDialogOpens([&](TClockDialogForm* d) {
        seen = true;
        d->close();
    });
    clickCell(page, 0, 0, Qt::LeftButton, 5);  // the edit icon of clock 0
    EXPECT_TRUE(seen);
    EXPECT_EQ(iniText(), before);
}

TEST_F(RotatorPageTest, ANewClockFromTheAddingRowIsSavedAndShown)
{
    auto* page = open();
    whenClockDialogOpens([&](TClockDialogForm* d) {
        d->sEdit1->setText(QStringLiteral("Вечер"));
        d->sBitBtn1->click();
    });
    clickCell(page, 0, rotator::kRowsPerClock);  // "Добавить новый клок"
    // The clock already there has index 0, so the new one is stored under index 1 and the amount
    // becomes 2.
    EXPECT_EQ(ini().readInteger("rotator", "clockAmount", 0), 2);
    EXPECT_EQ(ini().readString("rotator", "clock1title"), QStringLiteral("Вечер"));
    EXPECT_EQ(page->GridRotator->RowCount(), 51);
}

TEST_F(RotatorPageTest, APickedReferenceRowThenNotTakeLeavesNoReference)
{
    const int a = addSong("a", "12");
    addPlaylist(a, at(14, 10));
    auto q = tracksDb().query(QStringLiteral("update playlist set format = '12'"));
    q.exec();
    TClockDialogForm dlg(nullptr);
    dlg.setData(14.0 / 24, 14.0 / 24, QStringLiteral("К"));
    // isHidden() is asked because the dialog is not shown here: isVisible() would be false whether
    // or not the button is offered.
    EXPECT_TRUE(dlg.sBitBtn1->isHidden());
    dlg.sSpeedButton2->click();
    ASSERT_EQ(dlg.sDBGrid1->rowCount(), 1);
    // Moving the current cell from code sends no mouse event, so the grid's mouse handler is
    // called by hand.
    dlg.sDBGrid1->setCurrentCell(0, 1);
    dlg.sDBGrid1MouseUp();
    EXPECT_DOUBLE_EQ(dlg.startdatetime, at(14, 10));
    dlg.sBitBtn2->click();
    // A start time of 0 stands for no reference. The new title alone then brings the save button
    // back.
    EXPECT_EQ(dlg.startdatetime, 0);
    dlg.sEdit1->setText(QStringLiteral("К2"));
    EXPECT_FALSE(dlg.sBitBtn1->isHidden());
    dlg.sBitBtn1->click();
    EXPECT_TRUE(dlg.changed);
    EXPECT_FALSE(dlg.deleted);
    EXPECT_EQ(dlg.title, QStringLiteral("К2"));
    EXPECT_NEAR(dlg.time3 * 24, 14, 1e-9);
}

TEST_F(RotatorPageTest, APickedReferenceRowOffersSaveAsTheGridsHintSays)
{
    const int a = addSong("a", "12");
    addPlaylist(a, at(14, 10));
    auto q = tracksDb().query(QStringLiteral("update playlist set format = '12'"));
    q.exec();
    TClockDialogForm dlg(nullptr);
    dlg.setData(14.0 / 24, 14.0 / 24, QStringLiteral("К"));
    dlg.sSpeedButton2->click();
    EXPECT_TRUE(dlg.sBitBtn1->isHidden());
    ASSERT_EQ(dlg.sDBGrid1->rowCount(), 1);
    dlg.sDBGrid1->setCurrentCell(0, 1);
    dlg.sDBGrid1MouseUp();
    // Here the title is untouched, so the pick by itself has to offer saving, and the picked time
    // must survive the save.
    ASSERT_FALSE(dlg.sBitBtn1->isHidden());
    dlg.sBitBtn1->click();
    EXPECT_TRUE(dlg.changed);
    EXPECT_DOUBLE_EQ(dlg.startdatetime, at(14, 10));
    EXPECT_EQ(dlg.title, QStringLiteral("К"));
}

TEST_F(RotatorPageTest, RedrawingTheChartKeepsOnlyItsTwoAxes)
{
    auto* page = open();
    for (int i = 0; i < 5; ++i)
        page->buildChartBtnClick();
    // An axis taken off the chart and not deleted stays its child.
    EXPECT_EQ(page->Chart1->findChildren<QAbstractAxis*>().size(), page->Chart1->axes().size());
    EXPECT_EQ(page->Chart1->axes().size(), 2);
}

}  // namespace

