#pragma once

#include "controls/DrawGrid.h"

#include <QPoint>
#include <QStringList>

class QLineEdit;

enum TInplaceEditStyle { ieSimple, ieEllipsis, iePickList };

// The cross-hair draw grid: its own cell background, thin grid lines that may be limited to
// every N-th row, a mark on the selected cell, a cross-hair that follows the mouse over the
// hovered column and row, and fixed cells that act as push buttons. Hosts draw the cells in
// OnDrawCell. The cross-hair is part of the painted picture (kept in prevCell), so moving
// within one cell repaints nothing.
class TRxDrawGrid : public TDrawGrid {
    Q_OBJECT
public:
    explicit TRxDrawGrid(QWidget* parent = nullptr);
    ~TRxDrawGrid() override;

    int GridLineOnEveryRow() const { return gridLineOnEveryRow_; }
    void SetGridLineOnEveryRow(int n);
    bool FixedButtons() const { return FFixedCellsButtons; }
    void SetFixedButtons(bool on);
    bool RemoveCursor = false;
    bool CrossCursor = true;
    int CursorType = 0;

    void Deselect();
    QPoint PrevCell() const { return prevCell; }
    QPoint PressedCell() const { return FPressedCell; }
    bool Tracking() const { return FTracking; }
    QLineEdit* InplaceEditor() const { return editor_; }
    // Opens the in-place editor on the current cell (when goEditing and OnShowEditor allow it).
    void ShowEditor();
    void HideEditor(bool store);

    std::function<bool(TRxDrawGrid* Sender, QChar& Key)> OnAcceptEditKey;
    std::function<void(TRxDrawGrid* Sender)> OnCancelEdit, OnChangeFocus, OnColumnSized, OnRowSized, OnEditChange,
        OnEditButtonClick;
    std::function<void(TRxDrawGrid* Sender, int ACol, int ARow, bool& Enabled)> OnCheckButton;
    std::function<void(TRxDrawGrid* Sender, int ACol, int ARow)> OnFixedCellClick;
    std::function<void(TRxDrawGrid* Sender, int& MaxLength)> OnGetEditLimit;
    std::function<void(TRxDrawGrid* Sender, int ACol, int ARow, bool& AllowEdit)> OnShowEditor;
    std::function<void(TRxDrawGrid* Sender, int ACol, int ARow, Qt::Alignment& Alignment)> OnGetEditAlign;
    std::function<void(TRxDrawGrid* Sender, int ACol, int ARow, TInplaceEditStyle& Style)> OnGetEditStyle;
    std::function<void(TRxDrawGrid* Sender, int ACol, int ARow, QStringList& PickList)> OnGetPicklist;
    // The editor's text for a cell, and where an edited text goes (the grid stores no texts).
    std::function<QString(TRxDrawGrid* Sender, int ACol, int ARow)> OnGetEditText;
    std::function<void(TRxDrawGrid* Sender, int ACol, int ARow, const QString& Value)> OnSetEditText;

protected:
    void DrawCell(int ACol, int ARow, QRect ARect, TGridDrawState AState) override;
    virtual void DrawCellContent(int ACol, int ARow, QRect ARect, TGridDrawState AState);
    void TopLeftChanged() override;
    void ColWidthsChanged() override;
    void RowHeightsChanged() override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    QPoint prevCell{-1, -1};

private:
    QRect crossRegionRect(const QPoint& cell, bool column) const;
    void invalidateCross(const QPoint& cell);
    void updatePressed(const QPoint& pos);
    void stopTracking();
    void onEditorKey(QKeyEvent* e);

    bool FNoUpdateData = false;
    bool FFixedCellsButtons = false;
    QPoint FPressedCell{-1, -1};
    bool FPressed = false;
    bool FTracking = false;
    bool FSwapButtons = false;
    bool FDefaultDrawing = true;
    int gridLineOnEveryRow_ = 1;
    QLineEdit* editor_ = nullptr;
    int editCol_ = -1, editRow_ = -1;
};
