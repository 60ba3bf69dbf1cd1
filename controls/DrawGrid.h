#pragma once

#include <QColor>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>

class QScrollBar;

// An owner-drawn cell grid: fixed rows and columns, per-row heights and per-column widths,
// a selection, scrolling by whole rows and columns. The host draws each cell in OnDrawCell on
// Canvas(). Only the visible cells are drawn, so a grid of 1440 rows costs what its window
// shows.
//
// Threads: main thread only.

enum TGridOption : unsigned {
    goFixedVertLine = 1u << 0, goFixedHorzLine = 1u << 1, goVertLine = 1u << 2, goHorzLine = 1u << 3,
    goRangeSelect = 1u << 4, goDrawFocusSelected = 1u << 5, goRowSizing = 1u << 6, goColSizing = 1u << 7,
    goRowMoving = 1u << 8, goColMoving = 1u << 9, goEditing = 1u << 10, goTabs = 1u << 11, goRowSelect = 1u << 12,
    goAlwaysShowEditor = 1u << 13, goThumbTracking = 1u << 14
};
using TGridOptions = unsigned;

enum TGridDrawStateFlag : unsigned { gdSelected = 1u << 0, gdFocused = 1u << 1, gdFixed = 1u << 2 };
using TGridDrawState = unsigned;

struct TGridRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool contains(int col, int row) const { return col >= Left && col <= Right && row >= Top && row <= Bottom; }
    bool operator==(const TGridRect&) const = default;
};

class TDrawGrid : public QWidget {
    Q_OBJECT
public:
    explicit TDrawGrid(QWidget* parent = nullptr);

    int ColCount() const { return colCount_; }
    void SetColCount(int n);
    int RowCount() const { return rowCount_; }
    void SetRowCount(int n);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int n);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int n);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int w);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int h);
    int ColWidths(int col) const;
    void SetColWidths(int col, int w);
    int RowHeights(int row) const;
    void SetRowHeights(int row, int h);
    // Rows from..from+heights.size()-1 at once, laid out once; rows beyond RowCount are left out.
    void SetRowHeightsFrom(int from, const QVector<int>& heights);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int w);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions o);

    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    int LeftCol() const { return leftCol_; }
    void SetLeftCol(int col);
    int Col() const { return col_; }
    void SetCol(int col) { FocusCell(col, row_, false); }
    int Row() const { return row_; }
    void SetRow(int row) { FocusCell(col_, row, false); }
    TGridRect Selection() const { return selection_; }
    void SetSelection(const TGridRect& r);
    int VisibleRowCount() const;  // whole scrolling rows in view
    int VisibleColCount() const;
    int MaxTopRow() const;
    // The area the cells use (the grid without its scroll bars).
    int ClientWidth() const { return clientW(); }
    int ClientHeight() const { return clientH(); }

    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    QColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(const QColor& c);
    QColor GradientStartColor() const { return gradientStartColor_; }
    void SetGradientStartColor(const QColor& c);
    bool Ctl3D = true;
    bool DefaultDrawing = true;

    // The painter of the running paint, only while cells are drawn; nullptr otherwise.
    QPainter* Canvas() const { return canvas_; }
    // Rectangle of a cell in grid coordinates; empty when it is not in view.
    QRect CellRect(int col, int row) const;
    // Cell under a point; false (and -1, -1) outside the cells.
    bool MouseToCell(int x, int y, int& col, int& row) const;
    QRect BoxRect(int left, int top, int right, int bottom) const;

    void InvalidateCell(int col, int row);
    void InvalidateCol(int col);
    void InvalidateRow(int row);
    void InvalidateGrid() { update(); }

    std::function<void(TDrawGrid* Sender, int ACol, int ARow, QRect Rect, TGridDrawState State)> OnDrawCell;
    std::function<void(TDrawGrid* Sender, int ACol, int ARow, bool& CanSelect)> OnSelectCell;
    std::function<void(TDrawGrid* Sender)> OnClick, OnDblClick, OnTopLeftChanged, OnEnter, OnExit;
    std::function<void(TDrawGrid* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)> OnMouseDown,
        OnMouseUp;
    std::function<void(TDrawGrid* Sender, Qt::KeyboardModifiers Shift, int X, int Y)> OnMouseMove;
    std::function<void(TDrawGrid* Sender, int& Key, Qt::KeyboardModifiers Shift)> OnKeyDown;

protected:
    // Draws one cell: the host's OnDrawCell.
    virtual void DrawCell(int ACol, int ARow, QRect ARect, TGridDrawState AState);
    virtual void TopLeftChanged();
    virtual void ColWidthsChanged() {}
    virtual void RowHeightsChanged() {}
    // Moves the focused cell (and the selection) as a click or a key asks.
    void FocusCell(int col, int row, bool extend);
    bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }
    int lineWidthAfterCol(int col) const;
    int lineWidthAfterRow(int row) const;
    void scrollToCell(int col, int row);
    void stopSizing() { sizingCol_ = sizingRow_ = -1; }
    // Column or row border under a point (sizing), -1 when none.
    int colBorderAt(int x, int y) const;
    int rowBorderAt(int x, int y) const;

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    template <class F>
    void forEachVisibleRow(F&& f) const;
    template <class F>
    void forEachVisibleCol(F&& f) const;
    void layoutBars();
    void syncBars();
    int clientW() const;
    int clientH() const;

    int colCount_ = 5, rowCount_ = 5, fixedCols_ = 1, fixedRows_ = 1;
    int defaultColWidth_ = 64, defaultRowHeight_ = 24, gridLineWidth_ = 1;
    QVector<int> colWidths_, rowHeights_;
    TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    int topRow_ = 1, leftCol_ = 1, col_ = 1, row_ = 1;
    int anchorCol_ = 1, anchorRow_ = 1;
    TGridRect selection_{1, 1, 1, 1};
    QColor color_{Qt::white}, fixedColor_{0xF0, 0xF0, 0xF0}, gradientStartColor_{Qt::gray};
    QPainter* canvas_ = nullptr;
    QScrollBar* vbar_;
    QScrollBar* hbar_;
    bool selecting_ = false;
    int sizingCol_ = -1, sizingRow_ = -1, sizingStart_ = 0, sizingOrig_ = 0;
};
