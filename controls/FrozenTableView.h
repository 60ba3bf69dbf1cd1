#pragma once

#include <QTableView>

namespace zctl {

// A table whose first rows and first columns stay in place while the rest scrolls under them.
// Three views over the same model, selection and delegate lie over the scrolling one: the fixed rows
// (they follow the sideways scroll), the fixed columns (they follow the scroll down) and their corner
// (it never moves). Focus and keys stay with this view; clicks on the parts select as on the table.
// Scrolling is by pixel so that the parts line up with the cells under them.
class FrozenTableView : public QTableView {
    Q_OBJECT
public:
    explicit FrozenTableView(QWidget* parent = nullptr);

    void setFrozen(int rows, int columns);
    int frozenRows() const { return rows_; }
    int frozenColumns() const { return cols_; }

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
    // The cell shown at a point of the viewport: a fixed cell where a part lies over the table.
    QModelIndex indexAt(const QPoint& point) const override;
    // Where the cell shows in the viewport (a fixed cell at its fixed place).
    QRect shownRect(const QModelIndex& index) const;
    // Brings a cell out from under the fixed parts; a fixed cell scrolls only along its row or column.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // The viewports that show cells (the table's and the parts'), for event filters.
    QList<QWidget*> cellViewports() const;
    // A point of one of cellViewports() in this view's viewport.
    QPoint toViewport(const QWidget* cellViewport, const QPoint& point) const;
    QTableView* topPart() const { return top_; }
    QTableView* leftPart() const { return left_; }
    QTableView* cornerPart() const { return corner_; }

protected:
    void updateGeometries() override;

private:
    QList<QTableView*> parts() const { return {top_, left_, corner_}; }
    int frozenWidth() const;
    int frozenHeight() const;
    void syncParts();
    void placeParts();

    int rows_ = 0, cols_ = 0;
    QTableView* top_;
    QTableView* left_;
    QTableView* corner_;
};

}  // namespace zctl
