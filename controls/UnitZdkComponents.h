#pragma once

#include "controls/ZdColor.h"
#include "core/ZdDataSource.h"
#include "controls/UnitZdkComponents_panel.h"

#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>

class QDrag;
class QMenu;
class QMimeData;
class QScrollBar;

// The panel grid: a column of identical row slots over a TzdDataSource. Rows are painted, not
// made of widgets: the host draws each row on `Canvas()` in OnPaintPanel (and its background in
// OnPaintPanelBackground), and the row buttons of the panel (TzdDBSpeedButton, TzdDBBitBtn) are
// painted in every row after it; a press on a row button moves to that record first, then
// clicks the button. Only the visible slots are painted, so the cost of a frame does not depend
// on the number of records.
//
// Record numbers are 1-based. The selection is kept by record "id": when the records change
// (a refresh inserts rows above), `SelectedRows` is rebuilt so that it stays on the same rows.
//
// A host in short:
//   TzdModelSource source(&tracksModel, /*id column*/ 0);   // rows stay in the model
//   grid->SetDataSource(&source);
//   grid->SetPanelHeight(20);
//   auto* props = new TzdDBSpeedButton(grid->Panel());      // a button painted in every row
//   props->BoundsRect = QRect(791, 1, 20, 18);
//   props->OnClick = [&](QObject*) { openProps(source.CurrentId()); };  // current = the row pressed
//   grid->OnPaintPanelBackground = [&](TzdGrid* g, bool, QRect, QColor) { return typeColour(g->RecNo); };
//   grid->OnPaintPanel = [&](TzdGrid* g, bool Selected, QRect) {
//       g->Canvas()->drawText(QRect(5, 0, 490, 20), Qt::AlignVCenter, titleOf(g->RecNo));  // row coordinates
//       props->Visible = Selected;                            // state for this row only
//   };
// Commands read the rows from SelectedRows (entries with `selected` and `id`) or, with none
// selected, the current record; a drop arrives in OnDragDrop with Y = the target record number.
//
// Threads: main thread only.

enum TzdGridOrientation { goVertical, goHorizontal };
enum TzdGridBorder { gbNone, gbRaised };
enum TzdGridKey {
    gkNull, gkEditMode, gkLeft, gkRight, gkUp, gkDown, gkScrollUp, gkScrollDown, gkPageUp, gkPageDown,
    gkHome, gkEnd, gkInsert, gkAppend, gkDelete, gkCancel
};
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

struct TSelectedRow {
    bool selected = false;
    qint32 id = 0;
};
using TSelectedRows = QVector<TSelectedRow>;

class TzdGrid;

// The grid's view of its data source, as hosts read it: active or not, the record count, the
// slot of the current record and the number of slots.
class TzdGridLink {
public:
    explicit TzdGridLink(TzdGrid* grid) : FzdGrid(grid) {}
    TzdDataSource* DataSource() const;
    bool Active() const;
    int RecordCount() const;
    int ActiveRecord() const;  // slot of the current record
    int BufferCount() const;
    TzdGrid* FzdGrid;
};

// MIME type of records dragged between grids: source grid, copy flag, ids.
inline constexpr const char* kZdGridMime = "application/x-zorvane-zdgrid-rows";

class TzdGrid : public QWidget {
    Q_OBJECT
public:
    explicit TzdGrid(QWidget* parent = nullptr);
    ~TzdGrid() override;

    // Data.
    TzdDataSource* DataSource() const { return source_; }
    void SetDataSource(TzdDataSource* source);
    TDBCtrlPanel* Panel() const { return panel_; }

    // Layout.
    int PanelWidth() const { return panelWidth_; }
    void SetPanelWidth(int v);
    int PanelHeight() const { return panelHeight_; }
    void SetPanelHeight(int v);
    int ExtraTopPanelHeight() const { return extraTop_; }
    void SetExtraTopPanelHeight(int v);
    TzdGridOrientation Orientation() const { return orientation_; }
    void SetOrientation(TzdGridOrientation o);
    TzdGridBorder PanelBorder() const { return border_; }
    void SetPanelBorder(TzdGridBorder b);
    int PanelCount() const { return panelCount_; }
    int PanelIndex() const { return panelIndex_; }
    void SetPanelIndex(int v);
    int ColCount() const { return 1; }
    // Size of the client area (the grid without its scroll bar).
    int ClientWidth() const;
    int ClientHeight() const;
    // Rectangle of slot i in grid coordinates.
    QRect GetSlotRect(int index) const;
    // Slot at a point among the slots with records, -1 when none.
    int SlotAt(const QPoint& p) const;

    // Look.
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    QColor ColorCurrent() const { return colorCurrent_; }
    void SetColorCurrent(const QColor& c);
    QColor ColorSelected() const { return colorSelected_; }
    void SetColorSelected(const QColor& c);
    bool FSelColorChanged = false;
    bool ShowFocus() const { return showFocus_; }
    void SetShowFocus(bool on);
    bool AutoFocus = true;  // read by the owning window (focus on mouse enter)
    int HighlighShiftLeft() const { return shiftLeft_; }
    void SetHighlighShiftLeft(int v);
    int HighlighShiftRight() const { return shiftRight_; }
    void SetHighlighShiftRight(int v);
    int CursorBottomPadding = 0;
    // Cursor numbers (as the cursor hook knows them) while records are dragged: one/several, move/copy.
    int DragCursorNo = -1;
    int DragMultiCursorNo = -1;
    int DragCopyCursorNo = -1;
    int DragCopyMultiCursorNo = -1;
    QPointer<QMenu> PopupMenu;

    // The painter bound to the row being painted (origin at the row's top-left), only while
    // the paint events run; nullptr otherwise.
    QPainter* Canvas() const { return canvas_; }
    bool EditMode() const { return editMode_; }
    void SetEditMode(bool on);

    // Public fields hosts read (and some write).
    TzdGridLink* FDataLink;
    int RecNo = 0;      // record of the row being painted; between paints the current record
    int FRowCount = 5;  // row slots
    QRect CurrentRect;  // row being painted, grid coordinates
    TSelectedRows SelectedRows;
    TSelectedRows DraggedRows;
    int DraggedRowsCount = 0;
    bool DraggedCopy = false;
    int lastDraggedRecno = -1;
    bool lastDraggedAccept = false;
    double lastFocused = 0;  // written by hosts: when the grid last got the focus (day number)

    // Operations.
    int GetSelCount() const;
    void SelectAll();
    void UnselectAll();
    void Reset();
    void DisableScroll() { ++scrollDisabled_; }
    void EnableScroll();
    bool ScrollDisabled() const { return scrollDisabled_ > 0; }
    void CenterOnRecno();
    void DoKey(TzdGridKey key);
    bool IsRowSelected() const;           // the row RecNo
    bool IsRecordSelected(int recNo) const;
    void SetRowSelected(bool value, int recNo = -1);
    // First visible record (the record in slot 0).
    int TopRecNo() const { return top_; }
    // Scrolls so that recNo is the first visible record, as far as the records allow.
    void SetTopRecNo(int recNo);
    int LastDragPanelIdx() const { return lastDragPanelIdx_; }

    // Events.
    std::function<void(TzdGrid* zdGrid, bool Selected, QRect CurrentRect)> OnPaintPanel;
    std::function<QColor(TzdGrid* zdGrid, bool Selected, QRect CurrentRect, QColor Color)> OnPaintPanelBackground;
    std::function<void(TzdGrid* zdGrid, QRect CurrentRect)> OnPaintWindowBackground;
    std::function<void(TzdGrid* zdGrid)> OnPaintCurrent;
    std::function<void(TzdGrid* Sender)> OnClick, OnDblClick, OnEnter, OnExit, OnMouseEnter, OnMouseLeave, OnStartDrag;
    std::function<void(TzdGrid* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>
        OnMouseDown, OnMouseUp;
    std::function<void(TzdGrid* Sender, Qt::KeyboardModifiers Shift, int X, int Y)> OnMouseMove;
    // Sender is the grid or a control of its panel; Key may be set to 0 to swallow it.
    std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)> OnKeyDown, OnKeyUp;
    // Records dragged over: X is 0, Y the record number under the mouse.
    std::function<void(TzdGrid* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept)> OnDragOver;
    std::function<void(TzdGrid* Sender, QObject* Source, int X, int Y)> OnDragDrop;
    std::function<void(TzdGrid* Sender, QObject* Target, int X, int Y)> OnEndDrag;

    // The user moved the grid: scrolled, pressed a key or the mouse in it (before it acts).
    std::function<void(TzdGrid* Sender)> OnUserMove;
    // After a resize changed the rows that fit (the layout is done).
    std::function<void(TzdGrid* Sender)> OnResize;

    // What a screen reader reads for a record's row; "Запись N" without a handler.
    std::function<QString(TzdGrid* Sender, int RecNo)> OnGetRowText;
    QString RowText(int recNo);
    int PanelRows() const;  // rows shown (slots with records)
    // Accessible objects of a row slot and of a row button, made once per grid.
    QAccessible::Id accessibleIdFor(int slot);
    QAccessible::Id accessibleIdFor(TzdPanelControl* control);
    // Sets the shared panel's controls for the current record, as a paint of that row would:
    // what a reader hears of a row button is then the current row's, not the last painted one's.
    void PrepareCurrentPanel() { preparePanel(); }

    // The grid a drag's data came from (nullptr when it is gone or foreign).
    static TzdGrid* DragSource(const QMimeData* mime);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool event(QEvent* e) override;
    bool handleEvent(QEvent* e);

    // Runs a drag to its end; a seam so tests can stand in for the platform's drag loop.
    virtual Qt::DropAction runDrag(QDrag* drag);
    // The slot rule: the extra slot below the last full row counts while dragging.
    int dragSlotAt(const QPoint& p) const;

private:
    friend class TDBCtrlPanel;
    static QHash<quint64, QPointer<TzdGrid>>& registry();
    static void installAccessibility();
    void releaseAccessibility();
    void announceCurrent();
    void UpdateLayout();
    void PlacePanel(bool reset);
    void ensureCurrentVisible();
    void remapSelection();
    bool TakeFocus();
    void ScrollRecords(int distance);
    void UpdateScrollBar();
    void HandleScrollBar(int action);
    void paintRow(QPainter& p, int slot);
    QColor doPaintPanelBackground(const QColor& color);
    void doPaintPanel();
    void preparePanel();
    TzdPanelControl* controlAt(int slot, const QPoint& inRow, QRect* rect = nullptr) const;
    void ordinaryMouseDown(QMouseEvent* e);
    void startDrag();
    bool acceptDragAt(const QPoint& pos, QObject* source, TDragState state);
    void showPopup(const QPoint& globalPos);
    int countShown() const;

    TzdDataSource* source_ = nullptr;
    QList<QMetaObject::Connection> sourceLinks_;
    TDBCtrlPanel* panel_;
    QScrollBar* scrollBar_;
    QPainter* canvas_ = nullptr;

    int reqPanelWidth_ = 200, reqPanelHeight_ = 22, reqExtraTop_ = 0;
    int panelWidth_ = 200, panelHeight_ = 22, extraTop_ = 0;
    TzdGridOrientation orientation_ = goVertical;
    TzdGridBorder border_ = gbNone;
    int panelCount_ = 0, panelIndex_ = 0;
    int top_ = 1;
    QColor color_;
    QColor colorCurrent_;
    QColor colorSelected_;
    bool showFocus_ = true;
    int shiftLeft_ = 0, shiftRight_ = 0;
    bool editMode_ = false;

    int PrevRecNo = -1;
    int KeyShiftDirection = 0;
    int MouseCoordX = -999, MouseCoordY = 0;
    int lastDragPanelIdx_ = -1;
    int scrollDisabled_ = 0;
    bool FFocused = false;
    bool FClicking = false;
    bool dragging_ = false;
    bool syncingBar_ = false;

    // Row buttons as painted: per slot, the visible controls and their rectangles.
    QVector<QVector<QPair<TzdPanelControl*, QRect>>> paintedControls_;
    QPointer<TzdPanelControl> pressedControl_;
    int pressedRecNo_ = 0;
    QRect pressedRect_;  // the pressed control as painted, row coordinates
    bool pressedInside_ = false;
    quint64 serial_;
    QHash<int, QAccessible::Id> rowIds_;
    QHash<TzdPanelControl*, QAccessible::Id> buttonIds_;
};

// One line to stderr (the debugger's output on the original platform); never to the log.
void DebugTrace(const QString& Text);
