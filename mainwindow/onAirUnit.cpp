/*
 * Shows four texts in a see-through black top-level window and scales the two time texts to its
 * width. New text comes in through showTexts. Moves and resizes restart a single-shot timer whose
 * timeout refits the fonts. Once allowSavePos is set, they also notify the placement helper, whose
 * callback writes size and position to the settings. Closing flushes that helper, marks the window
 * as off in the settings, and then calls the closed callback.
 */
#include "mainwindow/onAirUnit.h"

#include "core/AppUnit.h"
#include "core/Guarded.h"
#include "air/SettledPlacement.h"
#include "mainwindow/logic/SmallWindowsLogic.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The background is transparent so that the window's black shows through. The pixel size is final
// only for the two title labels, because applyAutosize later gives the two time labels a point
// size instead.
QLabel* whiteLabel(QWidget* parent, const char* name, const QString& text, int pixelSize, QFont::Weight weight)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return l;
}

}  // namespace

TonAirForm::TonAirForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("onAirForm"));
    setWindowTitle(QStringLiteral("On Air"));
    setAccessibleName(windowTitle());
    setMinimumSize(150, 150);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setStyleSheet(QStringLiteral("TonAirForm { background: black; }"));
    // See-through where a compositor allows it; opaque black elsewhere.
    setWindowOpacity(200.0 / 255.0);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(0);
    currentLabel = whiteLabel(this, "currentLabel", QStringLiteral("Текущий трек"), 29, QFont::Light);
    nextLabel = whiteLabel(this, "nextLabel", QStringLiteral("Далее:"), 29, QFont::Light);
    timeLabel = whiteLabel(this, "timeLabel", QStringLiteral("-12:12:12"), 48, QFont::Medium);
    timeLabel->setAlignment(Qt::AlignCenter);
    // Ignored lets the layout make the label narrower than its text. Otherwise a large fitted font
    // would set the window's minimum width, and the window could not be narrowed again.
    timeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    cutTimeLabel = whiteLabel(this, "cutTimeLabel", QStringLiteral("Выход по времени в --:--:--"), 40, QFont::Medium);
    cutTimeLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    for (QLabel* l : {currentLabel, nextLabel, cutTimeLabel})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    v->addWidget(currentLabel);
    v->addWidget(nextLabel);
    v->addWidget(timeLabel, 1);
    v->addWidget(cutTimeLabel);
    closeButton = new QPushButton(QStringLiteral("✕"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAccessibleName(QStringLiteral("Закрыть"));
    closeButton->setToolTip(QStringLiteral("Закрыть"));
    closeButton->setFlat(true);
    closeButton->setFixedSize(20, 20);
    closeButton->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; }"));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);

    // Each start() begins the 250 ms wait again, so dragging a border causes one refit after the
    // last event rather than one per pixel.
    autosize_.setSingleShot(true);
    autosize_.setInterval(kAutosizeDelayMs);
    connect(&autosize_, &QTimer::timeout, this, [this] { guarded("autosizeLabel", [this] { applyAutosize(); }); });
    placement_ = new TSettledPlacement(this, [this] { savePlacement(); });
    autosizeLabel();
}

void TonAirForm::showTexts(const QString& current, const QString& next, const QString& time, const QString& cutTime)
{
    // Without an exact exit ahead the bottom line says there is none.
    const QString cut = cutTime.isEmpty() ? QStringLiteral("Выход по времени в --:--:--") : cutTime;
    // The entries hold references, so no string is copied; cut is a local that outlives the array.
    const struct {
        QLabel* label;
        const QString& text;
    } texts[] = {{currentLabel, current}, {nextLabel, next}, {timeLabel, time}, {cutTimeLabel, cut}};
    // An unchanged text is skipped, which spares a repaint and an accessibility update when the
    // same values arrive again.
    for (const auto& t : texts)
        if (t.label->text() != t.text) {
            t.label->setText(t.text);
            t.label->setAccessibleName(t.text);
        }
}

void TonAirForm::autosizeLabel() { autosize_.start(); }

void TonAirForm::applyAutosize()
{
    const auto fit = [this](QLabel* l, int minDivisor) {
        // At 800 px wide, "-12:12:12" has 9 characters, so the divisor is 8 and the font 100 pt.
        // The 27-character exit line gives 800 / 26, rounded to 31 pt. A 4-character time would
        // divide by 3, but the minimum of 5 holds it at 160 pt.
        const int pt = zsmall::autosizePoints(width(), int(l->text().size()), minDivisor);
        QFont f = l->font();
        // Qt accepts only point sizes above zero, and a very long text in a narrow window could
        // round to 0.
        f.setPointSize(std::max(1, pt));
        l->setFont(f);
        l->update();
    };
    fit(timeLabel, zsmall::kTimeMinDivisor);
    fit(cutTimeLabel, zsmall::kCutTimeMinDivisor);
}

void TonAirForm::savePlacement()
{
    // Until allowSavePos is set, the positions the window passes through do not overwrite the
    // stored ones.
    if (!allowSavePos || !App || !App->Ini)
        return;
    auto* ini = App->Ini.get();
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("onAirPanelWidth"), width());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("onAirPanelHeight"), height());
    // x() and y() include the window manager's frame while width() and height() leave it out, so
    // these values pair with move() and resize(), not with setGeometry().
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("onAirPanelTop"), y());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("onAirPanelLeft"), x());
}

void TonAirForm::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    if (allowSavePos)
        placement_->touched();
    autosizeLabel();
}

void TonAirForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The button is outside the layout, so it is pinned to the top right corner by hand, at x =
    // 780 for a width of 800, and raised above the labels.
    closeButton->move(width() - closeButton->width(), 0);
    closeButton->raise();
    if (allowSavePos)
        placement_->touched();
    autosizeLabel();
}

void TonAirForm::closeEvent(QCloseEvent* e)
{
    guarded("onAirForm.FormClose", [this] {
        // The flush runs before the closed callback, so the placement is dealt with before the
        // main window reacts.
        placement_->flush();
        if (App && App->Ini)
            App->Ini->writeBool(QStringLiteral("ui"), QStringLiteral("onAirPanel"), false);
        if (closed)
            closed();
    });
    e->accept();
}
