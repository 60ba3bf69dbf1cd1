#pragma once

#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QPainter;
class TzdGrid;
class TDBCtrlPanel;

// A control on a grid's row panel. It is painted in every row with the state the host gave it
// in OnPaintPanel for that row (visible, glyph, hint...), which is how one panel serves all rows.
class TzdPanelControl : public QObject {
    Q_OBJECT
public:
    enum TAlign { alNone, alLeft, alRight, alClient };

    explicit TzdPanelControl(TDBCtrlPanel* panel);

    TDBCtrlPanel* Panel() const;
    // Design-time bounds in panel coordinates; Align overrides them as the panel's size asks.
    QRect BoundsRect;
    TAlign Align = alNone;
    bool Visible = true;
    bool Enabled = true;
    QString Hint;
    qint64 Tag = 0;
    std::optional<QFont> Font;  // the grid's font when unset
    std::function<void(QObject* Sender)> OnClick;
    // Where the mouse let go of the control during OnClick, in its own coordinates, and its
    // width then; ClickX is -1 for a click by key or a screen reader.
    int ClickX = -1;
    int ClickWidth = 0;

    // Where the control stands in a panel of this size.
    QRect RectIn(const QSize& panel) const;
    virtual void Paint(QPainter& p, const QRect& r, bool down) const = 0;
    // The name a screen reader reads for it: its caption, else its hint.
    virtual QString AccessibleName() const { return Hint; }
    void Click() { if (OnClick) OnClick(this); }
};

// A flat button with a glyph and/or caption (the row's play, protect and properties buttons).
class TzdDBSpeedButton : public TzdPanelControl {
    Q_OBJECT
public:
    using TzdPanelControl::TzdPanelControl;
    QString Caption;
    QPixmap Glyph;
    bool Flat = true;
    bool Down = false;  // shown pressed (a toggle mark)
    void Paint(QPainter& p, const QRect& r, bool down) const override;
    QString AccessibleName() const override { return Caption.isEmpty() ? Hint : Caption; }
};

// A raised button with a glyph and caption.
class TzdDBBitBtn : public TzdPanelControl {
    Q_OBJECT
public:
    using TzdPanelControl::TzdPanelControl;
    QString Caption;
    QPixmap Glyph;
    void Paint(QPainter& p, const QRect& r, bool down) const override;
    QString AccessibleName() const override { return Caption.isEmpty() ? Hint : Caption; }
};

// The grid's row panel: the parent of the row's controls.
class TDBCtrlPanel : public QObject {
    Q_OBJECT
public:
    explicit TDBCtrlPanel(TzdGrid* grid);
    TzdGrid* FzdGrid;
    QList<TzdPanelControl*> Controls() const;
};
