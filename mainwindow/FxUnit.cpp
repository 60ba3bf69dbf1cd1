/*
 * Shows the jingle pads and the player for background tracks, and leaves the decisions to TFxCore.
 * User input travels from a widget signal through guarded() into a core_ method; the core's state
 * comes back as an FxDisplay in fxChanged, which writes it to the widgets with their signals
 * blocked. Geometry goes the other way round: layoutPanels sets the section heights, then
 * placePads fits the buttons and stores the tile size in core_. The widgets must exist before the
 * core publishes, since fxChanged does not test them for null. Window size, position and folds are
 * written to the settings while allowSavePos is on.
 */
#include "mainwindow/FxUnit.h"
#include "programming/TrackPropertiesWindow.h"

#include "controls/UnitZdkComponents.h"
#include "controls/ZdColor.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "core/Guarded.h"
#include "air/QtStepScheduler.h"
#include "air/SettledPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

// Not assigned by the constructor; the destructor resets it if it still points to the dying
// window.
TFxForm* FxForm = nullptr;

namespace {

constexpr int kHeaderHeight = 40;
constexpr int kPadMargin = 3;
// A TColor keeps red in its lowest byte, so this is red 255, green 68, blue 68, the same red that
// fills the running cassette.
constexpr zctl::TColor kChosenBed = 0x4444FF;

// Also handed to the window's own scheduler as its log function, so it must work without App; the
// line is then dropped.
void logLine(const QString& s)
{
    if (App)
        App->Log(s);
}

void name(QWidget* w, const QString& objectName, const QString& accessible)
{
    w->setObjectName(objectName);
    w->setAccessibleName(accessible);
}

}  // namespace

// ---- small parts ----

TFxCategoryPanel::TFxCategoryPanel(const QString& objectName, const QString& caption, QWidget* parent) : QFrame(parent)
{
    setObjectName(objectName);
    setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);
    header_ = new QToolButton(this);
    header_->setObjectName(objectName + QStringLiteral("Header"));
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setArrowType(Qt::DownArrow);
    header_->setAutoRaise(true);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setFixedHeight(24);
    QFont f = header_->font();
    f.setBold(true);
    header_->setFont(f);
    // Needs header_, so it comes after the button is made; the same goes for setCaption.
    applyTextColor(palette().color(QPalette::WindowText));
    setCaption(caption);
    body_ = new QWidget(this);
    v->addWidget(header_);
    v->addWidget(body_, 1);
    connect(header_, &QToolButton::clicked, this, [this] { SetCollapsed(!collapsed_); });
}

void TFxCategoryPanel::SetCollapsed(bool on)
{
    // Setting the present state again emits no signal, so the window is not laid out or saved for
    // nothing.
    if (on == collapsed_)
        return;
    collapsed_ = on;
    body_->setVisible(!on);
    header_->setArrowType(on ? Qt::RightArrow : Qt::DownArrow);
    // Emitted last, because the window's handler reads Collapsed() and must see the new state.
    emit collapsedChanged(on);
}

void TFxCategoryPanel::setCaption(const QString& caption)
{
    header_->setText(caption);
    header_->setAccessibleName(caption);
    setAccessibleName(caption);
}

void TFxCategoryPanel::applyTextColor(const QColor& c)
{
    // The main window's style sheet reaches this window too, and a style sheet resolves palette
    // colours once: the caption gets the theme's text colour by name, again on every theme change.
    header_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }"
                                          "QToolButton:focus { border: 1px dotted %1; }")
                               .arg(c.name()));
}

// The 2 stands for the layout's margins of 1 above and below. With a frame 1 wide, the height is
// 24 + 2 + 2 = 28.
int TFxCategoryPanel::collapsedHeight() const { return header_->height() + 2 + 2 * frameWidth(); }

TFxCassette::TFxCassette(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cassette"));
    setFixedSize(84, 50);
    timer_.setInterval(80);
    // 20 degrees every 80 ms make a full turn in 18 steps, about 1.4 seconds.
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 20) % 360;
        update();
    });
}

void TFxCassette::setRunning(bool on)
{
    // fxChanged calls this on every publish. Starting a running QTimer again would reset its
    // interval, and frequent publishes could then hold the reels still.
    if (on == timer_.isActive())
        return;
    on ? timer_.start() : timer_.stop();
    // Repaints at once so that the red fill comes or goes with the state; angle_ is kept, so the
    // reels go on from where they stopped.
    update();
}

void TFxCassette::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn 1 pixel inside the widget, so the 1.5 wide outline is not cut off at the edge.
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
    p.setBrush(running() ? QBrush(QColor(0xFF, 0x44, 0x44, 60)) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(body, 5, 5);
    p.drawRect(QRectF(body.left() + 14, body.top() + 10, body.width() - 28, 18));
    for (const double cx : {body.left() + 24.0, body.right() - 24.0}) {
        const QPointF c(cx, body.top() + 19);
        p.drawEllipse(c, 7, 7);
        for (int k = 0; k < 3; ++k) {
            // Three spokes 120 degrees apart. At angle_ 20 they stand at 20, 140 and 260; y grows
            // downwards, so a rising angle turns them clockwise.
            const double a = (angle_ + k * 120) * M_PI / 180.0;
            p.drawLine(c, c + QPointF(6 * std::cos(a), 6 * std::sin(a)));
        }
    }
    p.drawLine(QPointF(body.left() + 20, body.bottom()), QPointF(body.left() + 26, body.bottom() - 8));
    p.drawLine(QPointF(body.left() + 26, body.bottom() - 8), QPointF(body.right() - 26, body.bottom() - 8));
    p.drawLine(QPointF(body.right() - 26, body.bottom() - 8), QPointF(body.right() - 20, body.bottom()));
}

TFxVolumeBar::TFxVolumeBar(QWidget* parent) : QSlider(Qt::Vertical, parent) {}

void TFxVolumeBar::mousePressEvent(QMouseEvent* e)
{
    // Taken before QSlider sees the press, so the handle does not jump to the mouse. Without
    // OnCtrlClick this is an ordinary slider.
    if ((e->modifiers() & Qt::ControlModifier) && e->button() == Qt::LeftButton && OnCtrlClick) {
        guarded("AdvTrackBar31 Ctrl+Click", [&] { OnCtrlClick(); });
        e->accept();
        return;
    }
    QSlider::mousePressEvent(e);
}

void TFxVolumeBar::keyPressEvent(QKeyEvent* e)
{
    // The keyboard's way to the same reset as Ctrl+click.
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_Space && OnCtrlClick) {
        guarded("AdvTrackBar31 Ctrl+Space", [&] { OnCtrlClick(); });
        e->accept();
        return;
    }
    QSlider::keyPressEvent(e);
}

// ---- the window ----

TFxForm::TFxForm(QWidget* parent, FxAir air, std::unique_ptr<IFxEngine> engine, IStepScheduler* scheduler)
    : QWidget(parent, Qt::Tool),
      ownScheduler_(scheduler ? nullptr : std::make_unique<TQtStepScheduler>(logLine)),
      engine_(engine ? std::move(engine) : createAppFxEngine()),
      core_(std::make_unique<TFxCore>(static_cast<IFxUi&>(*this), *engine_, scheduler ? *scheduler : *ownScheduler_,
                                      std::move(air)))
{
    // The initialiser list has already chosen the parts: a passed engine is taken over, a passed
    // scheduler is borrowed and must outlive the window, and without one the window owns a
    // TQtStepScheduler. core_ is built from *engine_ and the scheduler, so those members must be
    // initialised before it.
    setObjectName(QStringLiteral("FxForm"));
    setWindowTitle(QStringLiteral("Зорвейн!"));
    setAccessibleName(QStringLiteral("Джингл-машина"));
    resize(600, 600);
    placement_ = new TSettledPlacement(this, [this] { savePlacement(); });

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The three build methods fill the pointers added to the layout below. buildBedSection also
    // hands out the address of core_->bedSource, so core_ has to exist by now.
    buildHeader();
    buildPadSection();
    buildBedSection();
    v->addWidget(sHeaderControl1);
    v->addWidget(CategoryPanel1);
    v->addWidget(CategoryPanel2);
    v->addStretch(0);

    // Five ticks a second. The timer is not started here: fxChanged starts and stops it as
    // FxDisplay::clockOn asks.
    TLClockGenRelaxed.setInterval(200);
    TLClockGenRelaxed.setTimerType(Qt::CoarseTimer);
    connect(&TLClockGenRelaxed, &QTimer::timeout, this,
            [this] { guarded("TLClockGenRelaxedClock", [&] { core_->TLClockGenRelaxedClock(); }); });

    // Reading order: header, pads, then the bed section from the list to the volume bar.
    const QList<QWidget*> order{headerQR,         headerEdit,      headerRebuild,    CategoryPanel1->header(),
                                CategoryPanel2->header(), zdGridPlayer, sPlayBitBtn, sTrackBar18,
                                CheckBoxMusic,    CheckBoxSpecial, CheckBoxPersonal, settingsRollOut,
                                trackPropsLink,   repeatToggleSwitch, autostartToggleSwitch, addFileButton,
                                AdvTrackBar31};
    // setTabOrder links two neighbours at a time, so the chain has to be walked from front to
    // back. The pads are missing here because makePads puts them in after headerRebuild.
    for (qsizetype k = 1; k < order.size(); ++k)
        setTabOrder(order[k - 1], order[k]);
    if (App)
        App->closeOnEscMessage(this);

    // Comes after the widgets and the clock's connection, so that whatever the core publishes from
    // here on finds them in place.
    guarded("FxForm.FormCreate", [&] { core_->FormCreate(); });
    layoutPanels();
}

TFxForm::~TFxForm()
{
    TLClockGenRelaxed.stop();
    // Keeps moves and resizes during teardown from reaching the settings.
    allowSavePos = false;
    if (FxForm == this)
        FxForm = nullptr;
}

void TFxForm::buildHeader()
{
    sHeaderControl1 = new QWidget(this);
    name(sHeaderControl1, QStringLiteral("sHeaderControl1"), QStringLiteral("Заголовок"));
    sHeaderControl1->setFixedHeight(kHeaderHeight);
    auto* h = new QHBoxLayout(sHeaderControl1);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(2);
    headerQR = new QPushButton(QStringLiteral("Открыть на планшете"), sHeaderControl1);
    name(headerQR, QStringLiteral("headerQR"), headerQR->text());
    headerEdit = new QPushButton(QStringLiteral("Редактировать эффекты"), sHeaderControl1);
    name(headerEdit, QStringLiteral("headerEdit"), headerEdit->text());
    headerRebuild = new QPushButton(QStringLiteral("⟳"), sHeaderControl1);
    name(headerRebuild, QStringLiteral("headerRebuild"), QStringLiteral("Обновить эффекты"));
    headerRebuild->setToolTip(QStringLiteral("Обновить эффекты"));
    headerRebuild->setFixedWidth(50);
    h->addWidget(headerQR, 1);
    h->addWidget(headerEdit, 1);
    h->addWidget(headerRebuild);
    // onShowQR is looked up at the click, so it may be set or replaced after the window is built;
    // unset, the button does nothing.
    connect(headerQR, &QPushButton::clicked, this, [this] {
        if (onShowQR)
            guarded("sHeaderControl1 QR", [&] { onShowQR(); });
    });
    connect(headerEdit, &QPushButton::clicked, this, [this] {
        if (onEditEffects)
            guarded("sHeaderControl1 FX", [&] { onEditEffects(); });
    });
    connect(headerRebuild, &QPushButton::clicked, this, [this] { guarded("rebuildPads", [&] { rebuildPads(); }); });
}

void TFxForm::buildPadSection()
{
    CategoryPanel1 = new TFxCategoryPanel(QStringLiteral("CategoryPanel1"), QStringLiteral("Джингл-машина"), this);
    auto* v = new QVBoxLayout(CategoryPanel1->body());
    v->setContentsMargins(0, 0, 0, 0);
    FlowPanel1 = new QWidget(CategoryPanel1->body());
    name(FlowPanel1, QStringLiteral("FlowPanel1"), QStringLiteral("Эффекты"));
    v->addWidget(FlowPanel1);
    FlowPanel1Caption = new QLabel(FlowPanel1);
    FlowPanel1Caption->setObjectName(QStringLiteral("FlowPanel1Caption"));
    FlowPanel1Caption->setAlignment(Qt::AlignCenter);
    FlowPanel1Caption->setWordWrap(true);
    // FlowPanel1 can change size without the window doing so, for instance on a fold of the other
    // section. The filter then places the pads again.
    FlowPanel1->installEventFilter(this);
    // Layout first, then saving: a new minimum height can change the window's size, and the size
    // written should be the final one.
    connect(CategoryPanel1, &TFxCategoryPanel::collapsedChanged, this, [this] {
        guarded("CategoryPanel1", [&] {
            layoutPanels();
            savePlacement();
        });
    });
}

void TFxForm::buildBedSection()
{
    CategoryPanel2 = new TFxCategoryPanel(QStringLiteral("CategoryPanel2"), QStringLiteral("Бесконечный плеер подложек"), this);
    auto* h = new QHBoxLayout(CategoryPanel2->body());
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(6);

    zdGridPlayer = new TzdGrid(CategoryPanel2->body());
    name(zdGridPlayer, QStringLiteral("zdGridPlayer"), QStringLiteral("Подложки"));
    zdGridPlayer->setToolTip(QStringLiteral("даблклик - в эфир, пробел - предпрослушка, del - удалить"));
    zdGridPlayer->SetDataSource(&core_->bedSource);
    zdGridPlayer->SetPanelHeight(22);
    zdGridPlayer->CursorBottomPadding = 3;
    zdGridPlayer->SetShowFocus(false);
    zdGridPlayer->SetColor(palette().color(QPalette::Base));
    zdGridPlayer->installEventFilter(this);
    zdGridPlayer->SetHighlighShiftLeft(6);
    // rowBackground either gives back a colour for the row or paints it itself and returns an
    // invalid one.
    zdGridPlayer->OnPaintPanelBackground = [this](TzdGrid* g, bool, QRect, QColor c) { return rowBackground(g->RecNo, c); };
    zdGridPlayer->OnPaintPanel = [this](TzdGrid* g, bool, QRect) {
        const auto* row = core_->bedList.at(g->RecNo);
        if (!row)
            return;
        QPainter* p = g->Canvas();
        // White on the chosen bed's red, black on the light current-row colour, else the theme's text.
        const bool current = g->RecNo == core_->bedSource.RecNo();
        p->setPen(row->id == core_->ID ? QColor(Qt::white) : current ? QColor(Qt::black) : palette().color(QPalette::Text));
        // The text begins 10 pixels in and ends 4 before the edge: on a panel 200 wide it has 186
        // pixels, and a longer title is cut with an ellipsis.
        const QRect r(10, 0, g->PanelWidth() - 14, g->PanelHeight() - 3);
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, p->fontMetrics().elidedText(row->title, Qt::ElideRight, r.width()));
    };
    zdGridPlayer->OnGetRowText = [this](TzdGrid*, int recNo) {
        const auto* row = core_->bedList.at(recNo);
        return row ? row->title : QString();
    };
    zdGridPlayer->OnDblClick = [this](TzdGrid*) { guarded("zdGridPlayerDblClick", [&] { core_->zdGridPlayerDblClick(); }); };
    // key is passed by reference, and setting it to 0 marks it as used up. Other keys, and Delete
    // together with Ctrl, keep their value.
    zdGridPlayer->OnKeyDown = [this](QObject*, int& key, Qt::KeyboardModifiers mods) {
        guarded("zdGridPlayerKeyDown", [&] {
            if (key == Qt::Key_Delete && !(mods & Qt::ControlModifier)) {
                core_->deleteKey();
                key = 0;
            } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                core_->enterKey();
                key = 0;
            } else if (key == Qt::Key_Space) {
                core_->togglePreview();
                key = 0;
            }
        });
    };
    h->addWidget(zdGridPlayer, 1);
    h->addWidget(buildBedControls(CategoryPanel2->body()));

    auto* meters = new QHBoxLayout();
    meters->setSpacing(3);
    AdvTrackBar31 = new TFxVolumeBar(CategoryPanel2->body());
    name(AdvTrackBar31, QStringLiteral("AdvTrackBar31"), QStringLiteral("Громкость подложки"));
    AdvTrackBar31->setToolTip(QStringLiteral("Громкость. Сброс - Ctrl+LClick "));
    AdvTrackBar31->setRange(0, 200);
    AdvTrackBar31->setPageStep(10);
    AdvTrackBar31->OnCtrlClick = [this] { core_->volumeReset(); };
    // Follows the handle during a drag, step by step; volumeChangeEnd comes apart from it, once
    // the change is finished.
    connect(AdvTrackBar31, &QSlider::valueChanged, this,
            [this](int v) { guarded("AdvTrackBar31Change", [&] { core_->volumeChange(v); }); });
    connect(AdvTrackBar31, &QSlider::sliderReleased, this,
            [this] { guarded("AdvTrackBar31ChangeEnd", [&] { core_->volumeChangeEnd(); }); });
    // QAbstractSlider emits actionTriggered before it passes the new position on to value(). The
    // zero timer lets valueChanged, and so volumeChange, run first; a direct call would end the
    // change before the core knew the new volume.
    connect(AdvTrackBar31, &QSlider::actionTriggered, this, [this](int action) {
        // Keys and page clicks end a change at once; a drag ends on release.
        if (action != QAbstractSlider::SliderMove)
            QTimer::singleShot(0, this, [this] { guarded("AdvTrackBar31ChangeEnd", [&] { core_->volumeChangeEnd(); }); });
    });
    meters->addWidget(AdvTrackBar31);
    // Loops over the addresses of the two members so that both pointers are filled by the same
    // code.
    for (auto** bar : {&levelBarL, &levelBarR}) {
        *bar = new QProgressBar(CategoryPanel2->body());
        (*bar)->setOrientation(Qt::Vertical);
        (*bar)->setRange(0, 32768);
        (*bar)->setTextVisible(false);
        (*bar)->setFixedWidth(10);
        (*bar)->setFocusPolicy(Qt::NoFocus);
        meters->addWidget(*bar);
    }
    name(levelBarL, QStringLiteral("levelBarL"), QStringLiteral("Уровень слева"));
    name(levelBarR, QStringLiteral("levelBarR"), QStringLiteral("Уровень справа"));
    h->addLayout(meters);

    connect(CategoryPanel2, &TFxCategoryPanel::collapsedChanged, this, [this] {
        guarded("CategoryPanel2", [&] {
            layoutPanels();
            savePlacement();
        });
    });
}

QWidget* TFxForm::buildBedControls(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setFixedWidth(250);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    auto* top = new QHBoxLayout();
    sPlayBitBtn = new QToolButton(box);
    name(sPlayBitBtn, QStringLiteral("sPlayBitBtn"), QStringLiteral("В эфир!"));
    sPlayBitBtn->setToolTip(QStringLiteral("В эфир!"));
    sPlayBitBtn->setFixedSize(50, 50);
    sPlayBitBtn->setText(QStringLiteral("▶"));
    QFont big = sPlayBitBtn->font();
    big.setPointSize(big.pointSize() + 8);
    sPlayBitBtn->setFont(big);
    connect(sPlayBitBtn, &QToolButton::clicked, this,
            [this] { guarded("sSpeedButton2Click", [&] { sSpeedButton2Click(sPlayBitBtn); }); });
    cassette = new TFxCassette(box);
    cassette->setAccessibleName(QStringLiteral("Кассета"));
    top->addWidget(sPlayBitBtn);
    top->addWidget(cassette);
    top->addStretch(1);
    v->addLayout(top);

    cassetteLabel = new QLabel(box);
    name(cassetteLabel, QStringLiteral("cassetteLabel"), QStringLiteral("Подложка в эфире"));
    cassetteLabel->setMinimumWidth(10);
    v->addWidget(cassetteLabel);

    sTrackBar18 = new QSlider(Qt::Horizontal, box);
    name(sTrackBar18, QStringLiteral("sTrackBar18"), QStringLiteral("Позиция подложки"));
    sTrackBar18->setRange(0, 100);
    sTrackBar18->setPageStep(10);
    // Tells the core that the user holds the handle. While it is held, fxChanged leaves the slider
    // where it is.
    connect(sTrackBar18, &QSlider::sliderPressed, this, [this] { guarded("sTrackBar18MouseDown", [&] { core_->trackBarMouseDown(); }); });
    connect(sTrackBar18, &QSlider::sliderReleased, this,
            [this] { guarded("sTrackBar18MouseUp", [&] { core_->trackBarMouseUp(sTrackBar18->sliderPosition()); }); });
    // Uses sliderPosition(), as value() is still the old one when this signal comes. With the
    // handle at 40 and a page step of 10, a click on the groove to its right sends 50 to
    // trackBarMouseUp.
    connect(sTrackBar18, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || sTrackBar18->isSliderDown())
            return;
        // A key or a click on the groove: press and release at the new place.
        guarded("sTrackBar18MouseUp", [&] {
            core_->trackBarMouseDown();
            core_->trackBarMouseUp(sTrackBar18->sliderPosition());
        });
    });
    v->addWidget(sTrackBar18);

    auto* boxes = new QHBoxLayout();
    boxes->setSpacing(2);
    CheckBoxMusic = new QCheckBox(QStringLiteral("Музыка"), box);
    CheckBoxSpecial = new QCheckBox(QStringLiteral("Спецтреки"), box);
    CheckBoxPersonal = new QCheckBox(QStringLiteral("Личное"), box);
    const struct {
        QCheckBox* b;
        int tag;
        const char* objectName;
    } checks[] = {{CheckBoxMusic, 1, "CheckBoxMusic"}, {CheckBoxSpecial, 5, "CheckBoxSpecial"}, {CheckBoxPersonal, 7, "CheckBoxPersonal"}};
    // The tags 1, 5 and 7 match tracks1, tracks5 and tracks7 in FxDisplay, from which fxChanged
    // sets these boxes again. A changed tag must be changed on both sides.
    for (const auto& c : checks) {
        name(c.b, QString::fromLatin1(c.objectName), c.b->text());
        c.b->setProperty("tag", c.tag);
        boxes->addWidget(c.b);
        // The box and its tag are captured by value because the array is gone when the method
        // returns.
        connect(c.b, &QCheckBox::clicked, this, [this, b = c.b, tag = c.tag] {
            guarded("CheckBoxClick", [&] { core_->checkBoxClick(tag, b->isChecked()); });
        });
    }
    boxes->addStretch(1);
    v->addLayout(boxes);

    auto* bottom = new QHBoxLayout();
    settingsRollOut = new QToolButton(box);
    name(settingsRollOut, QStringLiteral("settingsRollOut"), QStringLiteral("настройки"));
    settingsRollOut->setText(QStringLiteral("настройки"));
    settingsRollOut->setCheckable(true);
    settingsRollOut->setArrowType(Qt::RightArrow);
    settingsRollOut->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addFileButton = new QToolButton(box);
    name(addFileButton, QStringLiteral("sSpeedButton3"), QStringLiteral("Добавить файл"));
    addFileButton->setText(QStringLiteral("+"));
    addFileButton->setToolTip(QStringLiteral("Добавить файл"));
    addFileButton->setFixedSize(34, 34);
    // The radius of 17 is half of the fixed 34, which makes the button a circle.
    addFileButton->setStyleSheet(QStringLiteral("QToolButton { border-radius: 17px; border: 1px solid palette(mid); "
                                                "font-size: 18px; font-weight: bold; }"
                                                "QToolButton:focus { border: 2px solid palette(highlight); }"));
    connect(addFileButton, &QToolButton::clicked, this, [this] { guarded("sSpeedButton3Click", [&] { sSpeedButton3Click(); }); });
    bottom->addWidget(settingsRollOut);
    bottom->addStretch(1);
    bottom->addWidget(addFileButton);
    v->addLayout(bottom);

    settingsPanel = new QFrame(box);
    settingsPanel->setObjectName(QStringLiteral("settingsPanel"));
    settingsPanel->setFrameShape(QFrame::StyledPanel);
    auto* s = new QVBoxLayout(settingsPanel);
    s->setContentsMargins(4, 2, 4, 2);
    s->setSpacing(1);
    trackPropsLink = new QPushButton(QStringLiteral("Свойства трека"), settingsPanel);
    name(trackPropsLink, QStringLiteral("trackPropsLink"), trackPropsLink->text());
    trackPropsLink->setFlat(true);
    trackPropsLink->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-decoration: underline; "
                                                 "text-align: left; border: none; padding: 1px; }"
                                                 "QPushButton:focus { border: 1px dotted palette(text); }"));
    // Takes the same path as Enter in the list.
    connect(trackPropsLink, &QPushButton::clicked, this, [this] { guarded("trackProps", [&] { core_->enterKey(); }); });
    s->addWidget(trackPropsLink);
    auto* grid = new QGridLayout();
    grid->setSpacing(1);
    fromStartSwitch = new QCheckBox(QStringLiteral("С начала"), settingsPanel);
    autostopSwitch = new QCheckBox(QStringLiteral("Автостоп"), settingsPanel);
    repeatToggleSwitch = new QCheckBox(QStringLiteral("Повторять"), settingsPanel);
    repeatToggleSwitch->setToolTip(QStringLiteral("Бесконечно повторять"));
    autostartToggleSwitch = new QCheckBox(QStringLiteral("Автостарт"), settingsPanel);
    autostartToggleSwitch->setToolTip(QStringLiteral("Играть на треке ТИШИНА и принудительно открывать плеер"));
    int i = 0;
    for (auto* sw : {fromStartSwitch, autostopSwitch, repeatToggleSwitch, autostartToggleSwitch}) {
        sw->setAccessibleName(sw->text());
        // Fills two columns row by row: the third switch, i = 2, goes to row 1, column 0.
        grid->addWidget(sw, i / 2, i % 2);
        ++i;
    }
    fromStartSwitch->setObjectName(QStringLiteral("fromStartSwitch"));
    autostopSwitch->setObjectName(QStringLiteral("autostopSwitch"));
    repeatToggleSwitch->setObjectName(QStringLiteral("repeatToggleSwitch"));
    autostartToggleSwitch->setObjectName(QStringLiteral("autostartToggleSwitch"));
    // These two are shown as permanently on: disabled, and without a click handler.
    for (auto* sw : {fromStartSwitch, autostopSwitch}) {
        sw->setChecked(true);
        sw->setEnabled(false);
    }
    // Either switch sends the state of both, so the core receives a complete pair whichever was
    // clicked.
    for (auto* sw : {repeatToggleSwitch, autostartToggleSwitch})
        connect(sw, &QCheckBox::clicked, this, [this] {
            guarded("ToggleSwitchClick",
                    [&] { core_->switchClick(repeatToggleSwitch->isChecked(), autostartToggleSwitch->isChecked()); });
        });
    s->addLayout(grid);
    // Matches the unchecked settingsRollOut, since toggled fires on a change and not for the
    // starting state.
    settingsPanel->hide();
    v->addWidget(settingsPanel);
    v->addStretch(1);
    connect(settingsRollOut, &QToolButton::toggled, this, [this](bool on) {
        settingsPanel->setVisible(on);
        settingsRollOut->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });
    return box;
}

QColor TFxForm::rowBackground(int recNo, QColor color)
{
    const auto* row = core_->bedList.at(recNo);
    if (!row || !zdGridPlayer->Canvas())
        return color;
    // Types from 8 up keep the colour the grid passed in.
    if (row->type < 8 && App)
        color = App->tracktypeColors(row->type);
    const QRect r(0, 0, zdGridPlayer->PanelWidth(), zdGridPlayer->PanelHeight());
    const QColor chosen = zctl::fromTColor(kChosenBed);
    // The bed on air comes before the preview, so a row that is both is painted solid.
    if (row->id == core_->ID) {
        zdGridPlayer->Canvas()->fillRect(r, chosen);
        return QColor();
    }
    // The test for > 0 keeps a previewID of 0 from marking a row.
    if (row->id == core_->previewID && core_->previewID > 0) {
        // The hatch below leaves gaps, so the row needs a solid ground first. The pattern leans
        // one way in phase 0 and the other way otherwise, which makes it move as the phase
        // changes.
        zdGridPlayer->Canvas()->fillRect(r, color.isValid() ? color : palette().color(QPalette::Base));
        zdGridPlayer->Canvas()->fillRect(r, QBrush(chosen, core_->display.phase == 0 ? Qt::BDiagPattern : Qt::FDiagPattern));
        return QColor();
    }
    return color;
}

// ---- what the core publishes ----

void TFxForm::fxChanged(const FxDisplay& d)
{
    // Buttons are made anew only when the serial changes. Doing it on each publish would throw
    // away keyboard focus and the tooltips set by padHint.
    if (d.padsSerial != padsSerial_) {
        padsSerial_ = d.padsSerial;
        makePads(d);
    }
    FlowPanel1Caption->setText(d.padsCaption);
    FlowPanel1Caption->setVisible(!d.padsCaption.isEmpty());
    CategoryPanel2->setCaption(d.bedCaption);
    const bool playing = d.playTag == 1;
    sPlayBitBtn->setText(playing ? QStringLiteral("■") : QStringLiteral("▶"));
    sPlayBitBtn->setAccessibleName(playing ? QStringLiteral("Стоп") : QStringLiteral("В эфир!"));
    sPlayBitBtn->setDown(false);
    cassette->setRunning(playing);
    // Cut to the label's width at this moment; the tooltip keeps the full text.
    cassetteLabel->setText(cassetteLabel->fontMetrics().elidedText(d.cassetteLabel, Qt::ElideRight, cassetteLabel->width()));
    cassetteLabel->setToolTip(d.cassetteLabel);
    {
        // Without the blockers, setting the volume bar would emit valueChanged and send the core's
        // own value back to it as a user's change.
        const QSignalBlocker b1(sTrackBar18), b2(AdvTrackBar31), b3(CheckBoxMusic), b4(CheckBoxSpecial), b5(CheckBoxPersonal),
            b6(repeatToggleSwitch), b7(autostartToggleSwitch);
        // A value set while the user holds the handle would pull it out of the hand.
        if (!d.dragging && !sTrackBar18->isSliderDown())
            sTrackBar18->setValue(d.position);
        if (!AdvTrackBar31->isSliderDown())
            AdvTrackBar31->setValue(d.volumeBar);
        CheckBoxMusic->setChecked(d.tracks1);
        CheckBoxSpecial->setChecked(d.tracks5);
        CheckBoxPersonal->setChecked(d.tracks7);
        repeatToggleSwitch->setChecked(d.repeat);
        autostartToggleSwitch->setChecked(d.autostart);
    }
    levelBarL->setValue(d.levelLeft);
    levelBarR->setValue(d.levelRight);
    // Acts on a difference only, since start() on a running timer would begin its interval again.
    // After FormClose, closing_ keeps a late publish from starting the clock.
    if (d.clockOn != TLClockGenRelaxed.isActive())
        d.clockOn && !closing_ ? TLClockGenRelaxed.start() : TLClockGenRelaxed.stop();
    // The row colours depend on ID, previewID and the phase, so the list is repainted even if its
    // rows are the same.
    zdGridPlayer->update();
}

void TFxForm::makePads(const FxDisplay& d)
{
    for (auto* b : pads)
        delete b;
    pads.clear();
    // Each pad is put behind the one before it, starting at headerRebuild, so Tab runs through the
    // pads in order and then on to the sections.
    QWidget* before = headerRebuild;
    for (size_t i = 0; i < d.pads.size(); ++i) {
        const FxPad& pad = d.pads[i];
        auto* b = new QToolButton(FlowPanel1);
        b->setObjectName(pad.name);
        b->setText(pad.caption);
        b->setAccessibleName(pad.caption);
        b->setToolTip(pad.filename);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFocusPolicy(Qt::StrongFocus);
        // A pad whose picture is missing or cannot be decoded keeps its caption and gets no icon.
        if (!pad.avatara.isEmpty()) {
            QImage pic;
            if (pic.loadFromData(pad.avatara) && pic.width() > 0 && pic.height() > 0) {
                // Icons are scaled here, for the tile size core_ holds now; placePads moves and
                // resizes the buttons but leaves their icons alone.
                const QSize g = zfx::glyphSize(pic.size(), {core_->tileW, core_->tileH});
                // The target's size tells SmoothResize how large to draw. RGB888 has no alpha
                // channel, so transparency is not kept.
                QImage glyph(g, QImage::Format_RGB888);
                TWebDataModule::SmoothResize(pic, glyph);
                b->setIcon(QIcon(QPixmap::fromImage(glyph)));
                b->setIconSize(g);
            }
        }
        // The index is captured by value and is the pad's place in d.pads; padHint uses the same
        // numbering.
        connect(b, &QToolButton::clicked, this, [this, i] { guarded("FxPadClick", [&] { core_->padClick(int(i)); }); });
        setTabOrder(before, b);
        before = b;
        // A child added to a parent that is already visible stays hidden until it is shown.
        b->show();
        pads.push_back(b);
    }
    placePads();
}

void TFxForm::placePads()
{
    // Comes before the early return, because the caption has to fill the area when there are no
    // pads at all.
    FlowPanel1Caption->setGeometry(FlowPanel1->rect());
    if (pads.empty())
        return;
    const int n = int(pads.size());
    const zfx::TileSize t = zfx::computeTileSize(n, FlowPanel1->width(), FlowPanel1->height());
    core_->tileW = t.w;
    core_->tileH = t.h;
    // At least one column, so that the modulo and division below are defined when a tile is wider
    // than the area. With an area 590 wide and tiles of 118 there are 5 columns; pad 7 goes to
    // column 2, row 1, at x = 2 * 118 + 3 = 239, and is 118 - 7 = 111 wide.
    const int columns = std::max(1, FlowPanel1->width() / t.w);
    for (int i = 0; i < n; ++i) {
        QToolButton* b = pads[size_t(i)];
        b->setGeometry((i % columns) * t.w + kPadMargin, (i / columns) * t.h + kPadMargin, t.w - 2 * kPadMargin - 1,
                       t.h - 2 * kPadMargin - 1);
    }
}

void TFxForm::layoutPanels()
{
    const zfx::PanelLayout l = zfx::layoutPanels(height(), CategoryPanel1->Collapsed(), CategoryPanel2->Collapsed(),
                                                 CategoryPanel1->collapsedHeight(), CategoryPanel2->collapsedHeight());
    // May make the window taller, which brings another resizeEvent and so another pass through
    // here.
    setMinimumHeight(l.minHeight);
    CategoryPanel1->setFixedHeight(l.padHeight);
    CategoryPanel2->setFixedHeight(l.bedHeight);
    // The new heights reach the children when the layout is activated. Without that, placePads
    // would still measure the old FlowPanel1.
    if (!CategoryPanel1->Collapsed() && l.padHeight > 30) {
        if (auto* lay = layout())
            lay->activate();
        placePads();
    }
    // The rows are 16 narrower than the list and at least 20 wide: a list of 300 gives rows of
    // 284. eventFilter repeats the sum and must be changed with it.
    zdGridPlayer->SetPanelWidth(std::max(20, zdGridPlayer->width() - 16));
}

QSize TFxForm::padArea() { return FlowPanel1->size(); }

void TFxForm::hint(const QString& text)
{
    // Shown at the mouse for 3 seconds, and logged as well.
    QToolTip::showText(QCursor::pos(), text, this, {}, 3000);
    logLine(QStringLiteral("Fx: ") + text);
}

void TFxForm::padHint(int pad, const QString& text)
{
    // An index outside the present pads, such as -1, puts the hint on the whole pad area. The text
    // also stays behind as that widget's tooltip.
    QWidget* at = pad >= 0 && pad < int(pads.size()) ? static_cast<QWidget*>(pads[size_t(pad)]) : FlowPanel1;
    at->setToolTip(text);
    QToolTip::showText(at->mapToGlobal(at->rect().center()), text, at, {}, 4000);
}

void TFxForm::errorBox(const QString& text, const QString& caption)
{
    // Shown without exec(), so the caller goes on at once and gets no answer; the box deletes
    // itself when closed.
    auto* box = new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}

void TFxForm::openTrackProperties(int id, const QString& table)
{
    TTrackPropertiesWindowForm::open(id, table, this);
}

void TFxForm::sSpeedButton3Click()
{
    QString folder;
    // The core may refuse, and then no dialog opens; otherwise it has filled in the folder to
    // start from.
    if (!core_->addFileBegin(folder))
        return;
    // Opened after this click has been handled; the dialog is not modal, the air goes on.
    QTimer::singleShot(0, this, [this, folder] {
        auto* dlg = new QFileDialog(this, QStringLiteral("Открыть файл"), folder, QStringLiteral("mp3 (*.mp3);;all (*.*)"));
        dlg->setObjectName(QStringLiteral("OpenDialog1"));
        dlg->setDefaultSuffix(QStringLiteral("mp3"));
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        // finished comes for a cancel too, and addFileChosen then gets an empty list.
        connect(dlg, &QFileDialog::finished, this, [this, dlg](int result) {
            const QStringList files = result == QDialog::Accepted ? dlg->selectedFiles() : QStringList();
            guarded("sSpeedButton3Click", [&] { addFileChosen(files); });
        });
        dlg->open();
    });
}

// ---- window events ----

void TFxForm::FormShow()
{
    // Cleared before the core is told, so that a publish from FormShow can start the clock.
    closing_ = false;
    core_->FormShow();
}

void TFxForm::FormClose()
{
    // Writes a placement change that is still waiting. closing_ is set before the core's
    // FormClose, so a publish from there cannot start the clock again.
    placement_->flush();
    closing_ = true;
    TLClockGenRelaxed.stop();
    core_->FormClose();
}

void TFxForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Runs on each show event, not once in the window's life, so FormShow has to bear being
    // repeated.
    guarded("FxForm.FormShow", [&] { FormShow(); });
}

void TFxForm::closeEvent(QCloseEvent* e)
{
    // Closing only hides: the window lives as long as the main window.
    guarded("FxForm.FormClose", [&] { FormClose(); });
    e->accept();
}

void TFxForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    guarded("FxForm.FormResize", [&] {
        // The layout follows every resize, whether or not the placement may be saved.
        layoutPanels();
        if (allowSavePos)
            placement_->touched();
    });
}

void TFxForm::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Moves go through placement_ as well, which calls savePlacement itself; FormClose flushes
    // what is left.
    if (allowSavePos)
        placement_->touched();
}

void TFxForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // Goes through closeEvent, so Escape hides the window with the same steps as its close
        // button.
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TFxForm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The list's background follows the theme the main window hands on.
    if (e->type() == QEvent::PaletteChange && zdGridPlayer && CategoryPanel1 && CategoryPanel2) {
        // The pointer tests above are for a palette change that comes while the constructor is
        // still building.
        zdGridPlayer->SetColor(palette().color(QPalette::Base));
        for (auto* section : {CategoryPanel1, CategoryPanel2})
            section->applyTextColor(palette().color(QPalette::WindowText));
    }
}

bool TFxForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == FlowPanel1 && e->type() == QEvent::Resize)
        guarded("FlowPanel1Resize", [&] { placePads(); });
    // The rows span the list whenever its layout gives it another width.
    if (watched == zdGridPlayer && e->type() == QEvent::Resize)
        zdGridPlayer->SetPanelWidth(std::max(20, zdGridPlayer->width() - 16));
    // The filter only listens: the event goes on to the watched widget.
    return QWidget::eventFilter(watched, e);
}

void TFxForm::savePlacement()
{
    // The last gate for every path that saves, including the folds, which call this directly.
    if (!allowSavePos || !App || !App->Ini)
        return;
    auto* ini = App->Ini.get();
    // For a top-level window, x() and y() include the frame while width() and height() do not.
    // Restoring therefore takes move() and resize(); setGeometry() would shift the window by its
    // frame.
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("FxWindowWidth"), width());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("FxWindowHeight"), height());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("FxWindowTop"), y());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("FxWindowLeft"), x());
    ini->writeBool(QStringLiteral("ui"), QStringLiteral("FxPanel1Collapsed"), CategoryPanel1->Collapsed());
    ini->writeBool(QStringLiteral("ui"), QStringLiteral("FxPanel2Collapsed"), CategoryPanel2->Collapsed());
}
