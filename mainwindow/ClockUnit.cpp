/*
 * Shows the time as text or as a painted dial, two widgets sharing one grid cell, with the stored
 * view number deciding which is visible. A menu choice writes that number to the ini and calls
 * FormShow, which reads it back, so opening and switching take the same path. The dial runs on its
 * own timer, while the text is pushed in through showTime. Moves and resizes notify placement_,
 * and its callback, savePlacement, writes the geometry.
 */
#include "mainwindow/ClockUnit.h"

#include "controls/Autosize.h"
#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "air/SettledPlacement.h"
#include "mainwindow/logic/SmallWindowsLogic.h"
#include "platform/sys/Clock.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QGridLayout>
#include <algorithm>
#include <QtMath>

TClockFace::TClockFace(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AdvWatch1"));
    setAccessibleName(QStringLiteral("Часы"));
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] { guarded("AdvWatch1", [this] { tick(); }); });
}

void TClockFace::setRunning(bool on)
{
    if (on) {
        // Ticks once before the timer starts, otherwise the dial would show an old time for its
        // first second.
        tick();
        timer_.start();
    } else {
        timer_.stop();
    }
}

void TClockFace::tick()
{
    // The time is kept, so a repaint between ticks draws the same hands again.
    shown_ = zsys::Clock::now().time();
    update();
}

void TClockFace::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const int side = std::min(width(), height()) - 8;
    if (side < 20)
        return;
    p.translate(width() / 2.0, height() / 2.0);
    // From here on the dial is drawn in units of its own, 200 across with the origin in the
    // middle. A window 208 pixels square leaves a side of 200 after the margin, which is a scale
    // of exactly 1.
    p.scale(side / 200.0, side / 200.0);
    const QColor ink = palette().color(QPalette::WindowText);
    p.setPen(QPen(ink, 3));
    p.setBrush(palette().color(QPalette::Base));
    p.drawEllipse(QPointF(0, 0), 96, 96);
    // Sixty turns of 6 degrees add up to a full circle, so the painter is upright again when the
    // hands are drawn. Each fifth mark is thicker and 12 units long instead of 5.
    for (int i = 0; i < 60; ++i) {
        p.setPen(QPen(ink, i % 5 == 0 ? 4 : 1.5));
        p.drawLine(QPointF(0, -88), QPointF(0, i % 5 == 0 ? -76 : -83));
        p.rotate(6);
    }
    // A paint may come before the first tick, when no time has been stored yet.
    const QTime t = shown_.isValid() ? shown_ : zsys::Clock::now().time();
    // Each hand is drawn pointing to twelve under its own rotation. The save and restore keep one
    // hand's angle from adding to the next.
    const auto hand = [&p](double degrees, double length, double width, const QColor& c) {
        p.save();
        p.rotate(degrees);
        p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, 10), QPointF(0, -length));
        p.restore();
    };
    // The hour hand creeps with the minutes: 15:30 gives 30 * (3 + 0.5) = 105 degrees, and the
    // minute hand stands at 6 * 30 = 180.
    hand(30.0 * ((t.hour() % 12) + t.minute() / 60.0), 50, 7, ink);
    hand(6.0 * (t.minute() + t.second() / 60.0), 74, 4, ink);
    hand(6.0 * t.second(), 82, 1.5, QColor(0xd0, 0x20, 0x20));
    p.setBrush(ink);
    p.drawEllipse(QPointF(0, 0), 4, 4);
}

TClockForm::TClockForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("ClockForm"));
    setWindowTitle(QStringLiteral("Часы и Дата"));
    setAccessibleName(windowTitle());
    setMinimumSize(150, 150);
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    ClockLabel = new TAutoSizeLabel(this);
    ClockLabel->setObjectName(QStringLiteral("ClockLabel"));
    ClockLabel->setAccessibleName(QStringLiteral("Время"));
    ClockLabel->setFont(QFont(QStringLiteral("DejaVu Sans"), 12, QFont::Medium));
    ClockLabel->SetTransparent(true);
    ClockLabel->SetText(QStringLiteral("12:24:45"));
    AdvWatch1 = new TClockFace(this);
    stack->addWidget(ClockLabel, 0, 0);
    stack->addWidget(AdvWatch1, 0, 0);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    group_ = new QActionGroup(this);
    static const char* const captions[] = {"Простые", "Аналоговые", "Цифровые"};
    // The position in the caption list is the number stored as clockView, so reordering the
    // captions would change the meaning of saved settings.
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(captions[tag]));
        a->setCheckable(true);
        a->setData(tag);
        group_->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] { guarded("ClockForm.menu", [&] { menuItemClick(tag); }); });
    }
    placement_ = new TSettledPlacement(this, [this] { savePlacement(); });
}

void TClockForm::FormShow()
{
    // View 1 is used when there is no ini or no stored value.
    view_ = App && App->Ini ? App->Ini->readInteger(QStringLiteral("ui"), QStringLiteral("clockView"), 1) : 1;
    for (QAction* a : group_->actions())
        a->setChecked(a->data().toInt() == view_);
    const bool face = zsmall::clockShowsFace(view_);
    ClockLabel->setVisible(!face);
    AdvWatch1->setVisible(face);
    // The timer runs only while the dial is the visible view.
    AdvWatch1->setRunning(face);
}

void TClockForm::menuItemClick(int tag)
{
    // Must come before FormShow, which takes the view from the ini and not from the tag.
    if (App && App->Ini)
        App->Ini->writeInteger(QStringLiteral("ui"), QStringLiteral("clockView"), tag);
    FormShow();
}

void TClockForm::savePlacement()
{
    // The flag starts false, so geometry set before the owner turns it on does not overwrite the
    // stored placement.
    if (!allowSavePos || !App || !App->Ini)
        return;
    auto* ini = App->Ini.get();
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("clockWidth"), width());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("clockHeight"), height());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("clockTop"), y());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("clockLeft"), x());
}

void TClockForm::showTime(const QString& text)
{
    // Skips the label's work when the text is the same as before.
    if (ClockLabel->Text() != text)
        ClockLabel->SetText(text);
}

void TClockForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    guarded("ClockForm.FormShow", [this] { FormShow(); });
}

void TClockForm::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    if (allowSavePos)
        placement_->touched();
}

void TClockForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (allowSavePos)
        placement_->touched();
}

void TClockForm::closeEvent(QCloseEvent* e)
{
    guarded("ClockForm.FormClose", [this] {
        // Flushed while the window still has its geometry, then the dial's timer is stopped; the
        // next show starts it again through FormShow. Hiding the window without closing it leaves
        // the ini's "clock" entry as it was.
        placement_->flush();
        AdvWatch1->setRunning(false);
        if (App && App->Ini)
            App->Ini->writeBool(QStringLiteral("ui"), QStringLiteral("clock"), false);
    });
    e->accept();
}

void TClockForm::contextMenuEvent(QContextMenuEvent* e)
{
    PopupMenu1->popup(e->globalPos());
    e->accept();
}
