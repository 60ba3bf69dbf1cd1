/*
 * Drives a record grid over a small model and checks paging, selection, painting, drag and drop,
 * row buttons and accessibility. A test first has the fixture build the model, the source and a
 * shown grid, then sends events and reads the current record from the source and the selection
 * from the grid. Records count from 1 and slots from 0; a record's slot is its number less the top
 * record. The grid under test records a drag instead of running it, and the drop tests reuse that
 * payload, so they must start a drag before they send one in.
 */
#include "controls/ControlHooks.h"
#include "controls/UnitZdkComponents.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// A grid that records drags instead of running the platform's drag loop.
class RecordingGrid : public TzdGrid {
public:
    using TzdGrid::TzdGrid;
    int drags = 0;
    QByteArray lastMime;
    QPixmap lastMoveCursor;

protected:
    // Everything the tests want is copied out before the drag is handed to deleteLater(), as no
    // drag loop runs to dispose of it. IgnoreAction tells the grid that nobody took the rows.
    Qt::DropAction runDrag(QDrag* drag) override
    {
        ++drags;
        lastMime = drag->mimeData()->data(QLatin1String(kZdGridMime));
        lastMoveCursor = drag->dragCursor(Qt::MoveAction);
        drag->deleteLater();
        return Qt::IgnoreAction;
    }
};

// Records 1..n with ids 10, 20, 30, ...
class ZdGridTest : public ::testing::Test {
protected:
    // May run more than once in a test: each call replaces the source and the grid, so handlers,
    // properties and the drag count of an earlier grid are gone and must be set again. The height
    // decides the number of slots: 220 with rows of 22 gives ten. The key tests need the grid
    // focused in an active window.
    void make(int records, int height, int panelHeight = 22)
    {
        model.clear();
        for (int i = 1; i <= records; ++i)
            model.appendRow(new QStandardItem(QString::number(i * 10)));
        source = std::make_unique<TzdModelSource>(&model, 0, Qt::DisplayRole);
        grid = std::make_unique<RecordingGrid>();
        grid->resize(300, height);
        grid->SetPanelHeight(panelHeight);
        grid->SetPanelWidth(280);
        grid->SetDataSource(source.get());
        grid->show();
        QApplication::setActiveWindow(grid.get());
        grid->setFocus();
        (void)QTest::qWaitForWindowActive(grid.get());
    }

    // Uses the top record at the time of the call, so it follows scrolling: with 31 on top, record
    // 40 is in slot 9. The record must be in view.
    QPoint rowPoint(int recNo) const
    {
        return grid->GetSlotRect(recNo - grid->TopRecNo()).center();
    }
    void click(int recNo, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(grid.get(), button, mods, rowPoint(recNo));
    }
    // A move with the left button held (QTest's mouseMove carries no buttons).
    void dragTo(const QPoint& p, Qt::KeyboardModifiers mods = {})
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), grid->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(grid.get(), &move);
    }
    // Press on a record and pull 15 pixels down: far enough to start a drag.
    void pullFrom(int recNo, Qt::KeyboardModifiers mods = {})
    {
        // No release follows, so tests see the grid as the drag left it. With rows 22 high, a pull
        // from the first row ends in the second (10 + 15 = 25), so the dragged record has to come
        // from the press, not from the last position.
        QTest::mousePress(grid.get(), Qt::LeftButton, mods, rowPoint(recNo));
        dragTo(rowPoint(recNo) + QPoint(0, 15), mods);
    }
    // SelectedRows holds an entry per record, marked or not, in record order, so entry 0 stands
    // for record 1.
    QList<int> selectedRecords() const
    {
        QList<int> out;
        for (int i = 0; i < grid->SelectedRows.size(); ++i)
            if (grid->SelectedRows[i].selected)
                out << i + 1;
        return out;
    }
    QList<int> selectedIds() const
    {
        QList<int> out;
        for (const auto& r : grid->SelectedRows)
            if (r.selected)
                out << r.id;
        return out;
    }

    // Members are destroyed in reverse order: the grid first, then the source it reads, then the
    // model under the source.
    QStandardItemModel model;
    std::unique_ptr<TzdModelSource> source;
    std::unique_ptr<RecordingGrid> grid;
};

TEST_F(ZdGridTest, AGridOf100PixelsWithPanelHeight22HasFourSlots)
{
    make(20, 100, 22);
    EXPECT_EQ(grid->FRowCount, 4);
    EXPECT_EQ(grid->GetSlotRect(3), QRect(0, 66, 280, 22));
}

TEST_F(ZdGridTest, ExtraTopBandShiftsTheSlotsDown)
{
    make(20, 100, 20);
    // The band comes off the height first: (100 - 20) / 20 = 4 slots, where the full height would
    // give 5.
    grid->SetExtraTopPanelHeight(20);
    EXPECT_EQ(grid->FRowCount, 4);
    EXPECT_EQ(grid->GetSlotRect(0).top(), 20);
}

TEST_F(ZdGridTest, PageDownOnTenSlotsMovesFiveRecords)
{
    make(40, 220, 22);
    ASSERT_EQ(grid->FRowCount, 10);
    // A page is half the slots: 10 / 2 = 5, so record 1 goes to 6 and back.
    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    EXPECT_EQ(source->RecNo(), 6);
    QTest::keyClick(grid.get(), Qt::Key_PageUp);
    EXPECT_EQ(source->RecNo(), 1);
}

TEST_F(ZdGridTest, ArrowsHomeAndEndMoveTheCurrentRecordAndKeepItVisible)
{
    make(40, 220, 22);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(source->RecNo(), 3);
    QTest::keyClick(grid.get(), Qt::Key_End);
    EXPECT_EQ(source->RecNo(), 40);
    // The view scrolls just far enough: record 40 takes the last of ten slots, so the top is 40 -
    // 10 + 1 = 31. Up then goes to 39, which is still in view, and the top stays.
    EXPECT_EQ(grid->TopRecNo(), 31);
    EXPECT_EQ(grid->PanelIndex(), 9);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    EXPECT_EQ(grid->TopRecNo(), 31);
    QTest::keyClick(grid.get(), Qt::Key_Home);
    EXPECT_EQ(source->RecNo(), 1);
    EXPECT_EQ(grid->TopRecNo(), 1);
}

TEST_F(ZdGridTest, WindowBackgroundIsPaintedOnlyForABandOfMoreThan50Pixels)
{
    struct Case {
        int height;
        bool called;
    };
    // The free band is the height less 44: at 94 it is exactly 50 and not painted, at 95 it is 51
    // and is.
    for (const Case c : {Case{100, true}, Case{94, false}, Case{95, true}}) {
        make(2, c.height, 22);  // two rows cover 44 pixels
        int calls = 0;
        QRect band;
        grid->OnPaintWindowBackground = [&](TzdGrid*, QRect r) {
            ++calls;
            band = r;
        };
        (void)grid->grab();
        EXPECT_EQ(calls > 0, c.called) << "height " << c.height;
        if (c.called)
            EXPECT_EQ(band.top(), 44);
    }
}

TEST_F(ZdGridTest, RowsBelowTheLastRecordAreNotPainted)
{
    make(3, 220, 22);
    QList<int> painted;
    // While the handler runs, the grid's RecNo is the record being painted. Ten slots fit, yet the
    // handler runs just for the three that have records.
    grid->OnPaintPanel = [&](TzdGrid* g, bool, QRect) { painted << g->RecNo; };
    (void)grid->grab();
    EXPECT_EQ(painted, (QList<int>{1, 2, 3}));
}

TEST_F(ZdGridTest, ShiftClickWithoutAnAnchorSelectsNothing)
{
    make(10, 220);
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetSelCount(), 0);
    EXPECT_EQ(source->RecNo(), 3);
}

TEST_F(ZdGridTest, TheFirstCtrlClickAlsoSelectsTheAnchor)
{
    make(10, 220);
    // A plain click selects nothing but leaves its row as the anchor for the next Ctrl or Shift
    // click.
    click(2);
    click(4, Qt::ControlModifier);
    EXPECT_EQ(selectedRecords(), (QList<int>{2, 4}));
    EXPECT_EQ(selectedIds(), (QList<int>{20, 40}));
}

TEST_F(ZdGridTest, ShiftClickSelectsTheRangeFromTheAnchor)
{
    make(10, 220);
    click(6);
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selectedRecords(), (QList<int>{3, 4, 5, 6}));
}

TEST_F(ZdGridTest, CtrlClickTwiceUnselectsTheRow)
{
    make(10, 220);
    click(2);
    click(4, Qt::ControlModifier);
    click(8, Qt::ControlModifier);
    click(8, Qt::ControlModifier);
    EXPECT_EQ(selectedRecords(), (QList<int>{2, 4}));
    EXPECT_EQ(source->RecNo(), 8);
}

TEST_F(ZdGridTest, APlainClickClearsTheSelectionOnReleaseARightClickKeepsIt)
{
    make(10, 220);
    click(2);
    click(4, Qt::ControlModifier);
    click(6, {}, Qt::RightButton);
    EXPECT_EQ(selectedRecords(), (QList<int>{2, 4}));
    EXPECT_EQ(source->RecNo(), 6);
    click(7);
    EXPECT_EQ(grid->GetSelCount(), 0);
}

TEST_F(ZdGridTest, DraggingAnUnselectedRowDragsOnlyThatRowAndReplacesTheSelection)
{
    make(10, 220);
    click(2);
    click(4, Qt::ControlModifier);
    // Record 6 is outside the selection, so it alone becomes the selection, and 2 and 4 lose their
    // marks.
    pullFrom(6);
    ASSERT_EQ(grid->drags, 1);
    EXPECT_EQ(grid->DraggedRowsCount, 1);
    EXPECT_EQ(selectedIds(), (QList<int>{60}));
}

TEST_F(ZdGridTest, DraggingASelectedRowDragsTheWholeSelection)
{
    make(10, 220);
    click(2);
    click(4, Qt::ControlModifier);
    // Ctrl-press toggles 5 into the selection; the drag (a copy, Ctrl held) takes all three.
    pullFrom(5, Qt::ControlModifier);
    ASSERT_EQ(grid->drags, 1);
    EXPECT_EQ(grid->DraggedRowsCount, 3);
    EXPECT_TRUE(grid->DraggedCopy);
}

// The hooks the program sets at its start; the test puts back the empty ones.
struct HooksForTest {
    // The destructor also runs on the early return of a failed ASSERT. Declare the object after
    // whatever the hooks capture by reference, so that the hooks are removed before those locals
    // die.
    explicit HooksForTest(zctl::ControlHooks h) { zctl::setControlHooks(std::move(h)); }
    ~HooksForTest() { zctl::setControlHooks({}); }
};

TEST_F(ZdGridTest, ADragShowsTheProgramsCursorForItsNumberOrTheStandardOne)
{
    QPixmap drawn(12, 12);
    drawn.fill(Qt::red);
    QList<int> asked;
    HooksForTest hooks({[&](int no) {
                            asked << no;
                            // A default QCursor carries no pixmap, which here stands for having no
                            // cursor under that number.
                            return no == 7 ? QCursor(drawn, 0, 0) : QCursor();
                        },
                        {}});
    make(10, 220);
    grid->DragCursorNo = 7;
    pullFrom(2);
    ASSERT_EQ(grid->drags, 1);
    EXPECT_EQ(asked, QList<int>{7});
    EXPECT_EQ(grid->lastMoveCursor.size(), drawn.size());
    EXPECT_EQ(grid->lastMoveCursor.toImage().pixelColor(5, 5), QColor(Qt::red));
    // A number the program has no cursor for: the standard one.
    make(10, 220);
    // make() gave a new grid, so its drag count starts from 0 again, while asked keeps the 7 of
    // the first drag.
    grid->DragCursorNo = 9;
    pullFrom(3);
    ASSERT_EQ(grid->drags, 1);
    EXPECT_EQ(asked, (QList<int>{7, 9}));
    EXPECT_TRUE(grid->lastMoveCursor.isNull());
}

TEST_F(ZdGridTest, TheSelectionStaysOnItsRowsWhenRowsAreInsertedAbove)
{
    make(10, 220);
    click(2);
    click(4, Qt::ControlModifier);
    model.insertRow(0, new QStandardItem(QStringLiteral("5")));
    model.insertRow(0, new QStandardItem(QStringLiteral("7")));
    EXPECT_EQ(selectedRecords(), (QList<int>{4, 6}));
    EXPECT_EQ(selectedIds(), (QList<int>{20, 40}));
    EXPECT_EQ(source->CurrentId(), 40);  // the current row follows its id too
    // The ids now run 7, 5, 10, 20 and on, so this removes 7, 5 and 10, and ids 20 and 40 become
    // records 1 and 3.
    model.removeRows(0, 3);              // removes the row with id 10 as well
    EXPECT_EQ(selectedRecords(), (QList<int>{1, 3}));
}

TEST_F(ZdGridTest, SetRowSelectedReadsTheIdWithoutMovingTheCurrentRecord)
{
    make(10, 220);
    int moves = 0;
    QObject::connect(source.get(), &TzdDataSource::CurrentChanged, [&] { ++moves; });
    grid->SetRowSelected(true, 7);
    EXPECT_EQ(grid->SelectedRows[6].id, 70);
    EXPECT_EQ(moves, 0);
}

TEST_F(ZdGridTest, CtrlASelectsAllOnTheLatinAndTheRussianLayout)
{
    for (int key : {int(Qt::Key_A), 0x424, 0x416}) {
        make(20, 220);
        // What Qt reports for Ctrl and the A key (and Ж) under a Russian-only layout.
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, QString(QChar(char16_t(key))));
        // The event is built by hand so that the key code can be a Cyrillic letter. Twenty records
        // share ten slots, so the checks below show that rows out of view are selected and have
        // their ids read too.
        QApplication::sendEvent(grid.get(), &press);
        EXPECT_EQ(grid->GetSelCount(), 20) << std::hex << key;
        EXPECT_EQ(grid->SelectedRows[19].id, 200);
    }
}

TEST_F(ZdGridTest, ArrowsWithoutShiftClearTheSelectionAndEscToo)
{
    make(20, 220);
    for (auto key : {Qt::Key_Down, Qt::Key_Escape, Qt::Key_Home}) {
        grid->SelectAll();
        QTest::keyClick(grid.get(), key);
        EXPECT_EQ(grid->GetSelCount(), 0) << key;
    }
}

TEST_F(ZdGridTest, ShiftDownSelectsTheRowsItPasses)
{
    make(20, 220);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedRecords(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(source->RecNo(), 3);
}

TEST_F(ZdGridTest, HostKeysReachOnKeyDownAndMaySwallowThem)
{
    make(5, 220);
    QList<int> keys;
    grid->OnKeyDown = [&](QObject* sender, int& key, Qt::KeyboardModifiers) {
        EXPECT_EQ(sender, grid.get());
        keys << key;
    };
    QTest::keyClick(grid.get(), Qt::Key_Return);
    QTest::keyClick(grid.get(), Qt::Key_Delete);
    EXPECT_EQ(keys, (QList<int>{Qt::Key_Return, Qt::Key_Delete}));
}

TEST_F(ZdGridTest, APressOnARowButtonMovesToItsRecordFirstThenClicksIt)
{
    make(10, 220);
    auto* props = new TzdDBSpeedButton(grid->Panel());
    // The rectangle is relative to a row, and one button object serves all rows. It covers x 250
    // to 269 and y 2 to 19, so a point 260, 10 from a row's corner hits it.
    props->BoundsRect = QRect(250, 2, 20, 18);
    props->Hint = QStringLiteral("Свойства трека");
    int clickedOn = 0;
    // Reads the source inside the click: a 5 here proves that the record moved before the handler
    // ran.
    props->OnClick = [&](QObject*) { clickedOn = source->RecNo(); };
    // Like the library grid: the button shows on the current row only.
    grid->OnPaintPanel = [&](TzdGrid*, bool Selected, QRect) { props->Visible = Selected; };
    (void)grid->grab();
    const QPoint onButton = grid->GetSlotRect(4).topLeft() + QPoint(260, 10);
    QTest::mouseClick(grid.get(), Qt::LeftButton, {}, onButton);
    EXPECT_EQ(source->RecNo(), 5);
    EXPECT_EQ(clickedOn, 5);
    // A release away from the button does not click it.
    clickedOn = 0;
    QTest::mousePress(grid.get(), Qt::LeftButton, {}, onButton);
    dragTo(onButton - QPoint(100, 0));
    QTest::mouseRelease(grid.get(), Qt::LeftButton, {}, onButton - QPoint(100, 0));
    EXPECT_EQ(clickedOn, 0);
}

TEST_F(ZdGridTest, TheCurrentAndTheSelectedRowsShowTheirColoursInTheRightByteOrder)
{
    make(10, 220);
    click(2);
    click(4, Qt::ControlModifier);
    click(6, Qt::ControlModifier);
    click(8, Qt::ControlModifier);
    // Record 8 is marked and unmarked again, which leaves it current but unselected, so both
    // colours can be seen in one picture. With red and blue swapped, the selected rows would show
    // FF8000.
    click(8, Qt::ControlModifier);
    grid->SetShowFocus(false);
    const QImage img = grid->grab().toImage();
    auto at = [&](int recNo) { return QColor(img.pixel(grid->GetSlotRect(recNo - 1).center())); };
    for (int r : {2, 4, 6})
        EXPECT_EQ(at(r), QColor(0x00, 0x80, 0xFF)) << r;
    EXPECT_EQ(at(8), QColor(0x84, 0xC0, 0xFF));
    EXPECT_EQ(at(3), QColor(Qt::white));
}

TEST_F(ZdGridTest, ARaisedRowButtonKeepsItsOwnFaceOnTheCurrentRowsColour)
{
    make(3, 220);
    auto* box = new TzdDBSpeedButton(grid->Panel());
    box->BoundsRect = QRect(100, 2, 120, 18);
    box->Flat = false;
    box->Enabled = false;  // a grey caption must not stand on the row's blue
    box->Caption = QStringLiteral("Допущен");
    auto* flat = new TzdDBSpeedButton(grid->Panel());
    flat->BoundsRect = QRect(230, 2, 20, 18);
    grid->SetShowFocus(false);
    const QImage img = grid->grab().toImage();
    const QPoint row = grid->GetSlotRect(0).topLeft();
    // x 60 is left of both buttons, so it gives the bare colour of the current row. If that
    // equalled the button face, the checks below would prove nothing, hence the ASSERT.
    const QColor face(0xF0, 0xF0, 0xF0), current(img.pixel(row + QPoint(60, 10)));
    ASSERT_NE(current, face);
    EXPECT_EQ(QColor(img.pixel(row + QPoint(104, 5))), face);
    // A flat one stays transparent.
    EXPECT_EQ(QColor(img.pixel(row + QPoint(240, 10))), current);
    EXPECT_EQ(QColor(img.pixel(grid->GetSlotRect(1).topLeft() + QPoint(104, 5))), face);
}

TEST_F(ZdGridTest, ABackgroundHandlerThatPaintedAnswersNoColourAndKeepsItsPicture)
{
    make(3, 220);
    // An invalid colour means that the handler has filled the row itself and the grid must not
    // paint over it. The canvas is shifted to each row: the fill starts at 0, 0 and yet shows in
    // slot 1.
    grid->OnPaintPanelBackground = [](TzdGrid* g, bool, QRect, QColor) {
        g->Canvas()->fillRect(QRect(0, 0, g->PanelWidth(), g->PanelHeight()), QColor(0x11, 0x22, 0x33));
        return QColor();
    };
    const QImage img = grid->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(grid->GetSlotRect(1).center())), QColor(0x11, 0x22, 0x33));
}

QMimeData* rowsMime(TzdGrid* from)
{
    // What a grid's drag carries; built by starting a recorded drag on the source.
    auto* mime = new QMimeData;
    // The cast holds only for a RecordingGrid, and lastMime is empty until a drag has been
    // recorded. The caller owns the returned object.
    auto* rec = static_cast<RecordingGrid*>(from);
    mime->setData(QLatin1String(kZdGridMime), rec->lastMime);
    return mime;
}

// Sends an accepted drag enter of the grid's own rows, so that moves and drops reach it.
std::unique_ptr<QMimeData> enterOwnDrag(RecordingGrid* grid)
{
    // The caller must keep the returned mime data while it sends moves and drops, as those events
    // merely point at it.
    std::unique_ptr<QMimeData> mime(rowsMime(grid));
    QDragEnterEvent enter(grid->GetSlotRect(0).center(), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(grid, &enter);
    EXPECT_TRUE(enter.isAccepted());
    return mime;
}

TEST_F(ZdGridTest, ADropOnePastTheLastRecordIsAcceptedFurtherDownRefused)
{
    make(3, 220);
    pullFrom(1);
    ASSERT_EQ(grid->drags, 1);
    EXPECT_EQ(TzdGrid::DragSource(std::unique_ptr<QMimeData>(rowsMime(grid.get())).get()), grid.get());

    QList<int> asked;
    // x is 0 and y is the record number of the target, not a pixel position.
    grid->OnDragOver = [&](TzdGrid*, QObject* src, int x, int y, TDragState, bool& accept) {
        EXPECT_EQ(src, grid.get());
        EXPECT_EQ(x, 0);
        asked << y;
        accept = true;
    };
    // Moves and the drop go where an accepted enter went.
    const auto mime = enterOwnDrag(grid.get());
    asked.clear();
    struct Case {
        int slot;
        bool accepted;
        int recno;
    };
    // With three records, slot 3 stands for record 4, the place after the last, and may take a
    // drop. Slot 4 would be record 5 and is refused, though lastDraggedRecno still notes it.
    for (const Case c : {Case{1, true, 2}, Case{3, true, 4}, Case{4, false, 5}}) {
        const QPoint at = grid->GetSlotRect(c.slot).center();
        QDragMoveEvent ev(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(grid.get(), &ev);
        EXPECT_EQ(ev.isAccepted(), c.accepted) << c.slot;
        EXPECT_EQ(grid->lastDraggedRecno, c.recno);
    }
    EXPECT_EQ(asked, (QList<int>{2, 4}));  // the refused number never reaches the host

    int droppedOn = 0;
    grid->OnDragDrop = [&](TzdGrid*, QObject*, int, int y) { droppedOn = y; };
    QDropEvent drop(QPointF(grid->GetSlotRect(3).center()), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(grid.get(), &drop);
    EXPECT_EQ(droppedOn, 4);
    EXPECT_EQ(grid->GetSelCount(), 0);
}

TEST_F(ZdGridTest, TheWheelMovesOneRecordPerNotch)
{
    make(30, 220);
    // A notch is 120 units, so -240 is two notches down: record 1 to 3.
    QWheelEvent down(QPointF(10, 10), grid->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.get(), &down);
    EXPECT_EQ(source->RecNo(), 3);
}

TEST_F(ZdGridTest, AnInactiveSourcePaintsNothingAndIgnoresKeys)
{
    make(5, 220);
    source->SetActive(false);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    grid->SelectAll();
    EXPECT_EQ(source->RecNo(), 1);
    EXPECT_EQ(grid->GetSelCount(), 0);
    EXPECT_EQ(grid->PanelCount(), 0);
}

}  // namespace

namespace {

TEST_F(ZdGridTest, AFailingHostHandlerIsLoggedAndTheGridGoesOn)
{
    QStringList logged;
    HooksForTest hooks({{}, [&](const QString& line) { logged << line; }});
    make(5, 220);
    grid->OnPaintPanel = [](TzdGrid*, bool, QRect) { throw std::runtime_error("paint failed"); };
    grid->OnClick = [](TzdGrid*) { throw std::runtime_error("click failed"); };
    (void)grid->grab();
    click(3);
    EXPECT_EQ(source->RecNo(), 3);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(source->RecNo(), 4);
    // Only the start and the end of a line are fixed, and a handler may fail several times, so one
    // matching line for each failure is enough.
    for (const char* failure : {": paint failed", ": click failed"})
        EXPECT_TRUE(std::any_of(logged.cbegin(), logged.cend(),
                                [&](const QString& l) { return l.startsWith("TzdGrid") && l.endsWith(failure); }))
            << failure << " in " << logged.join('|').toStdString();
}

TEST_F(ZdGridTest, AScreenReaderSeesTheRowsAndCanPressTheCurrentRowsButtons)
{
    make(5, 220);
    grid->setAccessibleName(QStringLiteral("Треки"));
    grid->OnGetRowText = [](TzdGrid*, int recNo) { return QStringLiteral("Трек %1").arg(recNo); };
    auto* props = new TzdDBSpeedButton(grid->Panel());
    props->BoundsRect = QRect(250, 2, 20, 18);
    props->Hint = QStringLiteral("Свойства трека");
    int clicks = 0;
    props->OnClick = [&](QObject*) { ++clicks; };
    grid->OnPaintPanel = [&](TzdGrid*, bool Selected, QRect) { props->Visible = Selected; };
    click(2);
    // Leaves rows 2 and 4 selected with 4 current, so the two states can be told apart below: row
    // 2 is selected but has no buttons.
    click(4, Qt::ControlModifier);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Треки"));
    // Children are records, not slots, and count from 0, so child 3 is record 4.
    ASSERT_EQ(list->childCount(), 5);
    QAccessibleInterface* row4 = list->child(3);
    EXPECT_EQ(row4->text(QAccessible::Name), QStringLiteral("Трек 4"));
    EXPECT_TRUE(row4->state().selected);
    EXPECT_FALSE(list->child(2)->state().selected);
    EXPECT_EQ(list->indexOfChild(row4), 3);
    ASSERT_EQ(row4->childCount(), 1);  // the current row holds its visible buttons
    EXPECT_EQ(list->child(1)->childCount(), 0);
    QAccessibleInterface* button = row4->child(0);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Свойства трека"));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

}  // namespace

namespace {

TEST_F(ZdGridTest, TheDropLineRunsBetweenTheRowAboveAndTheTarget)
{
    make(6, 220);
    grid->SetShowFocus(false);
    pullFrom(1);
    const auto mime = enterOwnDrag(grid.get());
    QDragMoveEvent ev(grid->GetSlotRect(3).center(), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(grid.get(), &ev);
    ASSERT_EQ(grid->LastDragPanelIdx(), 3);
    const QImage img = grid->grab().toImage();
    const QRect above = grid->GetSlotRect(2), target = grid->GetSlotRect(3);
    const QColor line(0x00, 0x80, 0xFF);
    // Slot 2 covers y 44 to 65 and slot 3 starts at 66, so the line is 5 pixels thick: 63 to 65 in
    // the row above, 66 and 67 in the target. Selected rows have the same colour, so the check
    // needs both rows unselected; the pull marked row 1.
    for (int dy : {1, 2, 3})
        EXPECT_EQ(QColor(img.pixel(50, above.bottom() + 1 - dy)), line) << dy;
    EXPECT_NE(QColor(img.pixel(50, above.bottom() - 3)), line);
    for (int dy : {0, 1})
        EXPECT_EQ(QColor(img.pixel(50, target.top() + dy)), line) << dy;
    EXPECT_NE(QColor(img.pixel(50, target.top() + 2)), line);
}

TEST_F(ZdGridTest, TheHighlightHonoursItsShiftsAndBottomPadding)
{
    make(4, 220);
    grid->SetShowFocus(false);
    // The row is 280 wide, so the highlight runs from x 10 to 280 - 20 - 1 = 259. The padding of 3
    // leaves y 19 to 21 of the row white, and y 18 is the last coloured line.
    grid->SetHighlighShiftLeft(10);
    grid->SetHighlighShiftRight(20);
    grid->CursorBottomPadding = 3;
    const QImage img = grid->grab().toImage();
    const QRect row = grid->GetSlotRect(0);  // the current record's row
    const QColor current(0x84, 0xC0, 0xFF);
    EXPECT_EQ(QColor(img.pixel(9, row.center().y())), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(10, row.center().y())), current);
    EXPECT_EQ(QColor(img.pixel(row.width() - 21, row.center().y())), current);
    EXPECT_EQ(QColor(img.pixel(row.width() - 20, row.center().y())), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(50, row.bottom() - 3)), current);
    EXPECT_EQ(QColor(img.pixel(50, row.bottom() - 2)), QColor(Qt::white));
}

TEST_F(ZdGridTest, DisabledScrollingIgnoresKeysUntilEnabledAgain)
{
    make(20, 220);
    // Calls nest, so two disables need two enables. The count goes 2, 1, 0 and stays at 0 on the
    // extra enable.
    grid->DisableScroll();
    grid->DisableScroll();
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QTest::keyClick(grid.get(), Qt::Key_End);
    EXPECT_EQ(source->RecNo(), 1);
    grid->EnableScroll();
    EXPECT_TRUE(grid->ScrollDisabled());
    grid->EnableScroll();
    grid->EnableScroll();  // at 0 it does nothing
    EXPECT_FALSE(grid->ScrollDisabled());
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(source->RecNo(), 2);
}

TEST_F(ZdGridTest, OnPaintCurrentFollowsTheCurrentRowAndPanelIndexMovesTheRecord)
{
    make(30, 220);
    QList<int> current;
    grid->OnPaintCurrent = [&](TzdGrid* g) { current << g->RecNo; };
    grid->SetPanelIndex(4);
    EXPECT_EQ(source->RecNo(), 5);
    (void)grid->grab();
    EXPECT_EQ(current, QList<int>{5});
    grid->SetPanelIndex(99);  // past the records: ignored
    EXPECT_EQ(source->RecNo(), 5);
    source->MoveTo(25);
    // Puts the current record half of the ten slots below the top: 25 - 10 / 2 = 20.
    grid->CenterOnRecno();
    EXPECT_EQ(grid->TopRecNo(), 20);
}

}  // namespace
