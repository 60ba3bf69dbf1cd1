/*
 * Serves accessibility queries about the grid through a chain of interface objects: the grid, its
 * row slots, and the controls of its current row. The objects hold no copy of the data: they keep
 * guarded pointers and ask the grid at the moment of each query. Control state is read only after
 * PrepareCurrentPanel has run, since one set of controls stands in for every row. The
 * accessibleIdFor overloads create and cache the row and button objects in two id maps, and
 * releaseAccessibility empties both. installAccessibility hooks the factory into Qt and has to run
 * before Qt first looks for a grid's interface.
 */
#include "controls/UnitZdkComponents.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>

// Screen readers see a panel grid as a list of its visible rows; the current row holds the
// buttons painted in it, which a reader can press. Row and button objects are made on demand
// and live as long as the grid.
namespace {

class RowButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowButtonAccessible(TzdGrid* grid, TzdPanelControl* control) : grid_(grid), control_(control) {}
    // Both are QPointers, so the object turns invalid by itself once the grid or the control is
    // destroyed, even while Qt still holds its id.
    bool isValid() const override { return grid_ && control_; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !control_)
            return {};
        // The caption or hint belongs to whichever row was prepared last, so the panel is set up
        // for the current row before the name is read.
        grid_->PrepareCurrentPanel();
        return control_->AccessibleName();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (grid_ && control_)
            grid_->PrepareCurrentPanel();
        // Read after the preparation above, because the host may enable a control for one row and
        // disable it for the next. A destroyed control reports as disabled.
        s.disabled = !control_ || !control_->Enabled;
        return s;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The result is a void pointer, so the cast must come first: the action base lies at
        // another address than the first base, and a plain this would be misread by the caller.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !grid_ || !control_)
            return;
        // Enabled is tested only after the panel is prepared, so a press is judged by the current
        // row and not by the row painted last.
        grid_->PrepareCurrentPanel();
        if (control_->Enabled)
            control_->Click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<TzdGrid> grid_;
    QPointer<TzdPanelControl> control_;
};

class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(TzdGrid* grid, int slot) : grid_(grid), slot_(slot) {}
    // A slot goes out of range when the grid shows fewer rows. The object then stays registered
    // and becomes valid again when the slot is shown again.
    bool isValid() const override { return grid_ && slot_ < grid_->PanelRows(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto controls = buttons();
        if (index < 0 || index >= controls.size())
            return nullptr;
        // An index within the list proves that the grid is alive, because buttons() returns an
        // empty list for an invalid row.
        return QAccessible::accessibleInterface(grid_->accessibleIdFor(controls[index]));
    }
    int childCount() const override { return int(buttons().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto controls = buttons();
        // Comparing pointers works because accessibleIdFor returns the same id, and so the same
        // object, for the same control each time.
        for (int i = 0; i < controls.size(); ++i)
            if (QAccessible::accessibleInterface(grid_->accessibleIdFor(controls[i])) == child)
                return i;
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        // A slot is a place on screen, not a record. With record 11 at the top, slot 2 reads the
        // text of record 13, and after scrolling one down the same object reads record 14.
        return grid_->RowText(grid_->TopRecNo() + slot_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = grid_->GetSlotRect(slot_);
        return QRect(grid_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const int recNo = grid_->TopRecNo() + slot_;
        s.selectable = true;
        s.focusable = true;
        s.selected = grid_->IsRecordSelected(recNo);
        // Only the current row of a grid that has keyboard focus counts as focused, while
        // selection is reported for any shown row.
        s.focused = grid_->hasFocus() && slot_ == grid_->PanelIndex();
        return s;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    // Only the current row has its buttons as the host last set them.
    QList<TzdPanelControl*> buttons() const
    {
        QList<TzdPanelControl*> out;
        // Other rows report no children, and this check also protects the calls below from a
        // missing grid.
        if (!isValid() || slot_ != grid_->PanelIndex())
            return out;
        // Visible is set per row, so the list is filtered after the preparation. Child indexes
        // therefore count visible controls only: if the second of three is hidden, the third gets
        // index 1.
        grid_->PrepareCurrentPanel();
        for (TzdPanelControl* c : grid_->Panel()->Controls())
            if (c->Visible)
                out << c;
        return out;
    }

    QPointer<TzdGrid> grid_;
    int slot_;
};

QAccessibleInterface* RowButtonAccessible::parent() const
{
    // The parent is looked up from the current slot on each call, as buttons are exposed only
    // there and move with the current row.
    return grid_ ? QAccessible::accessibleInterface(grid_->accessibleIdFor(grid_->PanelIndex())) : nullptr;
}

QRect RowButtonAccessible::rect() const
{
    if (!isValid())
        return {};
    const QRect row = grid_->GetSlotRect(grid_->PanelIndex());
    // RectIn answers in row coordinates, so the result is shifted to the row's place in the grid
    // and then to the screen. A control at (276, 0) in a row whose corner is (0, 40) lies at (276,
    // 40) in the grid.
    const QRect r = control_->RectIn(row.size()).translated(row.topLeft());
    return QRect(grid_->mapToGlobal(r.topLeft()), r.size());
}

class GridAccessible : public QAccessibleWidget {
public:
    explicit GridAccessible(TzdGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    TzdGrid* grid() const { return static_cast<TzdGrid*>(object()); }
    int childCount() const override { return grid()->PanelRows(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return QAccessible::accessibleInterface(grid()->accessibleIdFor(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessible::accessibleInterface(grid()->accessibleIdFor(i)) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        // The current index can lie beyond the shown rows, as in an empty grid; there is no
        // focused child then.
        return grid()->PanelIndex() < childCount() ? child(grid()->PanelIndex()) : nullptr;
    }
};

QAccessibleInterface* gridFactory(const QString& className, QObject* object)
{
    // Qt tries the class name of the object and then those of its base classes, so a subclass of
    // the grid also ends up here. Null tells Qt to go on looking.
    if (className == QLatin1String("TzdGrid") && object && object->isWidgetType())
        return new GridAccessible(static_cast<TzdGrid*>(object));
    return nullptr;
}

}  // namespace

void TzdGrid::installAccessibility()
{
    // The static initialiser runs once per process, so each grid may call this without the factory
    // being installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    (void)installed;
}

QAccessible::Id TzdGrid::accessibleIdFor(int slot)
{
    // Keyed by slot, so the number of row objects is bounded by the slots asked for and does not
    // grow with the records scrolled past.
    auto it = rowIds_.find(slot);
    if (it == rowIds_.end())
        it = rowIds_.insert(slot, QAccessible::registerAccessibleInterface(new RowAccessible(this, slot)));
    return *it;
}

QAccessible::Id TzdGrid::accessibleIdFor(TzdPanelControl* control)
{
    auto it = buttonIds_.find(control);
    if (it == buttonIds_.end())
        it = buttonIds_.insert(control, QAccessible::registerAccessibleInterface(new RowButtonAccessible(this, control)));
    return *it;
}

void TzdGrid::releaseAccessibility()
{
    // Deleting an id also deletes the interface object registered under it. The maps are cleared
    // afterwards so that no later lookup hands out a dead id.
    for (QAccessible::Id id : std::as_const(rowIds_))
        QAccessible::deleteAccessibleInterface(id);
    for (QAccessible::Id id : std::as_const(buttonIds_))
        QAccessible::deleteAccessibleInterface(id);
    rowIds_.clear();
    buttonIds_.clear();
}

// A reader follows the current row as it moves.
void TzdGrid::announceCurrent()
{
    // The index test keeps an empty grid from registering a row object for a slot that is not
    // shown.
    if (!QAccessible::isActive() || !hasFocus() || panelIndex_ >= countShown())
        return;
    QAccessibleEvent ev(QAccessible::accessibleInterface(accessibleIdFor(panelIndex_)), QAccessible::Focus);
    QAccessible::updateAccessibility(&ev);
}

QString TzdGrid::RowText(int recNo)
{
    if (OnGetRowText)
        return OnGetRowText(this, recNo);
    return QStringLiteral("Запись %1").arg(recNo);
}

int TzdGrid::PanelRows() const
{
    return countShown();
}
