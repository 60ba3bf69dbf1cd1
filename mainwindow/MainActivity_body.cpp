// The window's body: playlist, on-air strip, splitter, library and search panel laid out by one
// pure function, the floating buttons over them, the library's collapse, the window's placement,
// the openers of the clock and the on-air window, and the About menu of the title bar.
#include "mainwindow/MainActivity.h"

#include "controls/PaintBox.h"
#include "controls/ScreenFit.h"
#include "controls/UnitZdkComponents.h"
#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "mainwindow/About.h"
#include "mainwindow/logic/AboutMenu.h"
#include "mainwindow/logic/BodyLayout.h"
#include "mainwindow/FormatsPanelView.h"
#include "mainwindow/ClockUnit.h"
#include "core/Guarded.h"
#include "mainwindow/MainShell.h"
#include "air/SettledPlacement.h"
#include "mainwindow/onAirUnit.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QBoxLayout>
#include <algorithm>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>

namespace {

// Lets the window see another widget's events without a handler of its own in that class.
class TEventHook : public QObject {
public:
    // The watched widget becomes the hook's parent, so Qt deletes the hook with it. That is why
    // the hooks below are created with new and no pointer to them is kept.
    TEventHook(QObject* watched, std::function<void(QEvent*)> fn) : QObject(watched), fn_(std::move(fn))
    {
        watched->installEventFilter(this);
    }

protected:
    // Runs before the widget handles the event itself, and the false lets the event go on to it. A
    // callback that needs the result of the widget's own handling must put its work off.
    bool eventFilter(QObject*, QEvent* e) override
    {
        fn_(e);
        return false;
    }

private:
    std::function<void(QEvent*)> fn_;
};

// The 6-pixel bar between the strip and the library; a drag moves the library's top edge.
class TSplitterBar : public QWidget {
public:
    explicit TSplitterBar(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sSplitter1"));
        setCursor(Qt::SplitVCursor);
        setAccessibleName(QStringLiteral("Граница треков"));
    }
    // Gets the step since the previous mouse move, not the distance from the press; a positive
    // value is a move down.
    std::function<void(int dy)> OnDrag;
    std::function<void()> OnDrop;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Mid));
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(width() / 2 - 15, 2, width() / 2 + 15, 2);
        p.drawLine(width() / 2 - 15, 4, width() / 2 + 15, 4);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            pressY_ = int(e->globalPosition().y());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (pressY_ < 0 || !OnDrag)
            return;
        // Screen coordinates, because the bar itself moves with the layout during the drag and
        // positions inside it would shift under the mouse.
        const int y = int(e->globalPosition().y());
        OnDrag(y - pressY_);
        // The next step is measured from here: a press at 500 followed by moves to 510 and 515
        // reports 10 and then 5.
        pressY_ = y;
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // A press and release without a move also ends here, and the height that was there is then
        // simply stored again.
        if (pressY_ >= 0 && OnDrop)
            OnDrop();
        pressY_ = -1;
    }

private:
    // The screen position of the last step; -1 means that no drag is under way.
    int pressY_ = -1;
};

// The station's logo over the body: drawn, see-through, never in the way of a click.
class TLogoMark : public QWidget {
public:
    explicit TLogoMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("logoFloatBtn"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The arcs and the caption drawn in paintEvent are placed for exactly this size.
        setFixedSize(50, 35);
    }

protected:
    // It stands over the on-air strip, which renews itself 50 times a second: the mark is drawn
    // once and then only copied, until the station's logo changes. Without a logo the program's
    // own mark stands there.
    void paintEvent(QPaintEvent*) override
    {
        const qreal dpr = devicePixelRatioF();
        const QImage logo = App && !App->logoImageList().isEmpty() ? App->logoImageList().first() : QImage();
        // The cache key identifies the image's contents, so a changed logo is noticed without
        // comparing pixels. 0 stands for no logo.
        const qint64 key = logo.isNull() ? 0 : logo.cacheKey();
        // The mark is redrawn in three cases: it was never drawn, the window came to a screen with
        // another pixel ratio, or the logo changed.
        if (mark_.isNull() || mark_.devicePixelRatio() != dpr || key != logoKey_) {
            logoKey_ = key;
            // The pixmap is made in device pixels, 100 by 70 at a ratio of 2, and the ratio set on
            // it lets the drawing below keep using widget coordinates.
            mark_ = QPixmap(size() * dpr);
            mark_.setDevicePixelRatio(dpr);
            mark_.fill(Qt::transparent);
            QPainter m(&mark_);
            m.setRenderHint(QPainter::Antialiasing);
            m.setRenderHint(QPainter::SmoothPixmapTransform);
            if (!logo.isNull()) {
                // The logo keeps its proportions and is centred: an image of 200 by 100 becomes 50
                // by 25 and starts 5 pixels down.
                const QSize fit = logo.size().scaled(size(), Qt::KeepAspectRatio);
                m.drawImage(QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit), logo);
            } else {
                m.setPen(QPen(QColor(0xff, 0x8a, 0x22), 2));
                // Three arcs with radii 6, 12 and 18 around the point (25, 17). Qt counts arc
                // angles in sixteenths of a degree, so each starts at 30 degrees and spans 120,
                // which leaves it open downwards.
                for (int i = 1; i <= 3; ++i)
                    m.drawArc(QRectF(25 - 6.0 * i, 17 - 6.0 * i, 12.0 * i, 12.0 * i), 30 * 16, 120 * 16);
                QFont f(QStringLiteral("DejaVu Sans"));
                f.setPixelSize(11);
                f.setBold(true);
                m.setFont(f);
                m.drawText(QRect(0, 20, width(), 15), Qt::AlignCenter, QStringLiteral("ZRV"));
            }
        }
        QPainter p(this);
        // A station logo is drawn in full, the program's own mark at 55 percent. The key doubles
        // as the test for which of them is in the pixmap.
        p.setOpacity(logoKey_ ? 1.0 : 0.55);
        p.drawPixmap(0, 0, mark_);
    }

private:
    QPixmap mark_;
    qint64 logoKey_ = 0;
};

QPushButton* floatButton(QWidget* parent, const char* name, const QString& caption, const QString& hint, QSize size,
                         bool round)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    // A caption of one sign, such as an arrow, says nothing to a screen reader, so the hint
    // becomes the accessible name. Captions of two characters or more are used as they are.
    b->setAccessibleName(caption.isEmpty() || caption.size() < 2 ? hint : caption);
    b->setFixedSize(size);
    b->setAutoDefault(true);
    b->setFocusPolicy(Qt::StrongFocus);
    // The style sheet set on BodyPanel picks out round buttons by this property.
    if (round)
        b->setProperty("floatRound", true);
    return b;
}

// Gives the primary screen's area, or 1280 by 1024 when there is no screen, so that the default
// sizes of the small windows can still be worked out.
QRect screenRect()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1280, 1024);
}

QString ui(const char* key) { return QString::fromLatin1(key); }

}  // namespace

// Arranges parts that must already exist: the grids, the strip, the search panel, the title bar
// and the buttons, FAB from buildAddTracks among them. It adds the splitter, the remaining
// floating buttons and the event hooks. No positions are set here; that is left to
// tuneStickedToSplitter1.
void TMainActivityForm::buildBody(QWidget* central)
{
    // The body lays its parts out itself: the splitter and the floating buttons follow them.
    delete central->layout();
    BodyPanel = central;
    BodyPanel->setObjectName(QStringLiteral("BodyPanel"));

    auto* bar = new TSplitterBar(BodyPanel);
    sSplitter1 = bar;
    // While the mouse moves, only trackHeight_ and the layout change. The settings are written
    // once, when OnDrop calls sSplitter1Resize.
    bar->OnDrag = [this](int dy) {
        guarded("sSplitter1Moved", [&] {
            trackHeight_ = zbody::draggedLibraryHeight(zdGridTracks->height(), dy, BodyPanel->height(),
                                                       searchPanel->sizeHint().height());
            tuneStickedToSplitter1();
        });
    };
    bar->OnDrop = [this] { guarded("sSplitter1Resize", [&] { sSplitter1Resize(); }); };

    // The collapse button at the strip's right edge.
    Panel1 = new QWidget(splitterPanel);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    sBitBtn3 = new QPushButton(Panel1);
    sBitBtn3->setObjectName(QStringLiteral("sBitBtn3"));
    sBitBtn3->setToolTip(QStringLiteral("Свернуть треки"));
    sBitBtn3->setAccessibleName(QStringLiteral("Свернуть треки"));
    sBitBtn3->setAutoDefault(true);
    sBitBtn3->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 1px solid #777; }"));
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { guarded("sSpeedButton1Click", [&] { sSpeedButton1Click(); }); });

    sBitBtn1 = floatButton(BodyPanel, "sBitBtn1", QStringLiteral("❐"), QStringLiteral("В новом окне"), QSize(26, 20), false);
    // The button passes itself as sender, which makes the handler remember that the on-air window
    // is open. reopenSmallWindows passes null.
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { guarded("sBitBtn1Click", [&] { sBitBtn1Click(sBitBtn1); }); });

    // The floating buttons.
    NextFloatButton->setFixedSize(70, 70);
    NextFloatButton->setProperty("floatRound", true);
    NextFloatButton->setToolTip(QStringLiteral("Нажмите TAB или CTRL-TAB, чтобы сменить трек"));
    NextFloatButton->setEnabled(false);
    NextFloatButton->setCursor(Qt::PointingHandCursor);
    stopFloatBtn->setFixedSize(50, 50);
    stopFloatBtn->setProperty("floatRound", true);
    // "+" floats over the body's bottom right instead of standing in the search panel's row.
    static_cast<QBoxLayout*>(searchPanel->layout())->removeWidget(FAB);
    // The button must leave the search panel's layout before this, or that layout would go on
    // placing it.
    FAB->setParent(BodyPanel);
    FAB->setFixedSize(50, 50);
    FAB->setProperty("floatRound", true);
    FAB->setFocusPolicy(Qt::StrongFocus);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    FAB->show();
    silenceAlarmTacFloatBtn = floatButton(BodyPanel, "silenceAlarmTacFloatBtn", QStringLiteral("Тишина в эфире!"),
                                          QStringLiteral("кликни, чтобы временно скрыть"), QSize(190, 40), false);
    // Can be reached with Tab, but a mouse click does not take the keyboard focus away from the
    // grid.
    silenceAlarmTacFloatBtn->setFocusPolicy(Qt::TabFocus);
    silenceAlarmTacFloatBtn->hide();
    connect(silenceAlarmTacFloatBtn, &QPushButton::clicked, this,
            [this] { guarded("sFloatButtons1Items2Click", [&] { sFloatButtons1Items2Click(); }); });
    logoFloatBtn = new TLogoMark(BodyPanel);
    currTrackFloatBtn = floatButton(BodyPanel, "currTrackFloatBtn", QStringLiteral("▲"), QStringLiteral("Где эфирный трек?"),
                                    QSize(40, 40), true);
    currTrackFloatBtn->setCursor(Qt::PointingHandCursor);
    currTrackFloatBtn->hide();
    connect(currTrackFloatBtn, &QPushButton::clicked, this,
            [this] { guarded("sFloatButtons2Items0Click", [&] { sFloatButtons2Items0Click(); }); });
    // The radii belong to the fixed sizes set above: 70 pixels gives 35, and 40 gives 20. A change
    // of size needs a change here too.
    BodyPanel->setStyleSheet(QStringLiteral(
        "QPushButton[floatRound=\"true\"] { border-radius: 24px; border: 2px solid #ff9122; background: #fff4e8;"
        " color: #202020; font-weight: bold; }"
        "QPushButton#NextFloatButton { border-radius: 35px; font-size: 15px; }"
        "QPushButton#FAB { font-size: 22px; }"
        "QPushButton#currTrackFloatBtn { border-radius: 20px; }"
        "QPushButton[floatRound=\"true\"]:focus { border: 3px solid #1a73e8; }"
        "QPushButton[floatRound=\"true\"]:disabled { color: #9a9a9a; background: #eeeeee; }"));
    // Two buttons get a spoken name of their own. The other two carry only a sign as caption and
    // are named by their tool tips.
    for (QPushButton* b : {NextFloatButton, stopFloatBtn, FAB, currTrackFloatBtn})
        b->setAccessibleName(b == NextFloatButton ? QStringLiteral("старт")
                             : b == stopFloatBtn  ? QStringLiteral("стоп")
                                                  : b->toolTip());

    // The panic and pre-listen MUTE buttons go to the title bar; the search panel keeps its right
    // end free for the "+" that moves down there when the library is small.
    auto* titleBar = static_cast<QBoxLayout*>(shell_->sTitleBar1->layout());
    // The position is read once, before the inserts push it along. The order becomes SpeedButton2,
    // sSpeedButtonMutePreview, TacTitleBarFillMode.
    const int at = titleBar->indexOf(shell_->TacTitleBarFillMode);
    titleBar->insertWidget(at, SpeedButton2);
    titleBar->insertWidget(at + 1, sSpeedButtonMutePreview);
    static_cast<QBoxLayout*>(searchPanel->layout())->addSpacing(95);

    // Tab goes from grid to grid first (the operator's quick way between them), then along the
    // search panel, then over the floating buttons from top to bottom.
    QWidget* chain[] = {sSpeedButtonMutePreview, currTrackFloatBtn, NextFloatButton, stopFloatBtn, sBitBtn1, sBitBtn3, FAB};
    // Starts at the second button, because setTabOrder links a widget to the one before it. The
    // order of the array is the order of the Tab key.
    for (size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    // The body has no layout object any more, so each resize has to start the placing by hand. The
    // mouse coming in brings the floating buttons back.
    new TEventHook(BodyPanel, [this](QEvent* e) {
        if (e->type() == QEvent::Resize)
            guarded("tuneStickedToSplitter1", [&] { tuneStickedToSplitter1(); });
        else if (e->type() == QEvent::Enter)
            guarded("BodyPanelEnter", [&] { BodyPanelEnter(); });
    });
    // The formats panel folds and unfolds its list: the body gives it its new height (after the
    // panel has set its own limits).
    new TEventHook(formatsRollOutPanel->FormatsPanelGroup, [this](QEvent* e) {
        // The hook sees the event before the panel has handled it, so the placing waits for the
        // next turn of the event loop, when the panel has its new height.
        if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent)
            QTimer::singleShot(0, this, [this] { guarded("tuneStickedToSplitter1", [&] { tuneStickedToSplitter1(); }); });
    });
    new TEventHook(splitterPanel, [this](QEvent* e) {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::Enter)
            guarded("splitterPanelMouseMove", [&] { splitterPanelMouseMove(); });
    });
    // The window's placement once a move or resize settled; the skin change after a palette change.
    placement_ = new TSettledPlacement(this, [this] { savePlacement(); });
    new TEventHook(this, [this](QEvent* e) {
        // Moves made while the window starts up or closes do not count; otherwise they would
        // replace the placement the operator chose.
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::WindowStateChange) &&
            inited && !closed_)
            placement_->touched();
        else if (e->type() == QEvent::PaletteChange)
            guarded("sSkinManager1AfterChange", [&] { sSkinManager1AfterChange(); });
    });

    // The title bar's time opens the clock.
    disconnect(shell_->updateBadgeBtn, &QPushButton::clicked, nullptr, nullptr);
    connect(shell_->updateBadgeBtn, &QPushButton::clicked, this,
            [this] { guarded("updateBadgeBtnClick", [&] { updateBadgeBtnClick(); }); });
    // With null as receiver and slot, Qt removes whatever was connected to the click, so a click
    // leads to the handler below and nothing else.
    disconnect(shell_->TitleBarItemTime, &QPushButton::clicked, nullptr, nullptr);
    connect(shell_->TitleBarItemTime, &QPushButton::clicked, this,
            [this] { guarded("sTitleBar1Items0Click", [&] { sTitleBar1Items0Click(shell_->TitleBarItemTime); }); });
    buildAboutMenu();
    // Holds only until restoreBody reads the stored height.
    trackHeight_ = 200;
}

// Gives the program's caption in the title bar its menu and connects the update check to the item
// N25. An earlier menu is deleted first, so the caption does not keep two.
void TMainActivityForm::buildAboutMenu()
{
    delete shell_->TacTitleBarAppCaption->menu();
    AboutPopupMenu = new QMenu(shell_->TacTitleBarAppCaption);
    AboutPopupMenu->setObjectName(QStringLiteral("AboutPopupMenu"));
    // The name serves as object name and as label for guarded. The lambda keeps only the pointer
    // to it, so callers must pass string literals, which live as long as the program.
    const auto item = [this](const char* name, const QString& caption, void (TMainActivityForm::*handler)()) {
        QAction* a = AboutPopupMenu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, name, handler] { guarded(name, [&] { (this->*handler)(); }); });
        return a;
    };
    MenuItem8 = item("MenuItem8", QStringLiteral("О программе"), &TMainActivityForm::G4Click);
    MenuItem7 = item("MenuItem7", QStringLiteral("Сайт"), &TMainActivityForm::C1Click);
    MenuItem6 = item("MenuItem6", QStringLiteral("Техподдержка"), &TMainActivityForm::N24Click);
    N25 = item("N25", QStringLiteral("Проверить обновление"), &TMainActivityForm::N25Click);
    shell_->TacTitleBarAppCaption->setMenu(AboutPopupMenu);

    // The hidden debug item of the panic menu: shown in debug mode only.
    D2 = panicPopupMenu->addAction(QStringLiteral("Debug action"));
    D2->setObjectName(QStringLiteral("D2"));
    // Read once, while the menu is being built.
    D2->setVisible(App && App->debug_mode);
    connect(D2, &QAction::triggered, this, [this] { guarded("D2Click", [&] { D2Click(); }); });

    // The update check reaches the web module, the menu item and the log only through these
    // functions. The globals are tested inside them, at each call, because they may be null at
    // that moment.
    zabout::UpdateCheckPorts ports;
    ports.checkUpdates = [] {
        if (WebDataModule)
            WebDataModule->checkUpdates(false, true);
    };
    ports.sharedToast = [] { return App ? App->sharedToast() : QString(); };
    ports.updateMe = [] {
        if (WebDataModule)
            WebDataModule->updateMe();
    };
    ports.showItem = [this](const QString& caption, bool enabled) {
        N25->setText(caption);
        N25->setEnabled(enabled);
    };
    ports.log = [](const QString& s) {
        if (App)
            App->Log(s);
    };
    updateCheck_ = std::make_unique<zabout::TUpdateCheck>(*scheduler_, std::move(ports));
}

// Start-up: the library's stored height, then everything placed once.
void TMainActivityForm::restoreBody()
{
    // Without a stored value the library takes half of the window: 450 pixels in a window 900
    // high. The window must have its size before this is called.
    trackHeight_ = App->Ini->readInteger(QStringLiteral("ui"), QStringLiteral("trackHeight"), height() / 2);
    tuneStickedToSplitter1();
}

// Opens the windows that were open last time. The null sender keeps the openers from writing the
// flag again.
void TMainActivityForm::reopenSmallWindows()
{
    if (App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("clock"), false))
        sTitleBar1Items0Click(nullptr);
    if (App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("onAirPanel"), false))
        sBitBtn1Click(nullptr);
}

// The one place where the body's parts get their geometry. It collects the present sizes, lets the
// pure function in zbody work out all rectangles, then applies them. It is called after a resize,
// a splitter drag, a collapse and a fold of the formats panel, so it must give the same result
// when run twice.
void TMainActivityForm::tuneStickedToSplitter1()
{
    if (!BodyPanel)
        return;
    zbody::BodyInput in;
    in.body = BodyPanel->size();
    // This is the height asked for. What the library really gets is p.library, and
    // sSplitter1Resize stores that one.
    in.libraryHeight = trackHeight_;
    // The search panel keeps at least 24 pixels, even when its own hint is smaller.
    in.searchHeight = std::max(24, searchPanel->sizeHint().height());
    in.start = NextFloatButton->size();
    in.stop = stopFloatBtn->size();
    in.formatsWidth = formatsRollOutPanel ? formatsRollOutPanel->width() : 0;
    const zbody::BodyPlaces p = zbody::tuneStickedToSplitter1(in);
    zdGridPlaylist->setGeometry(p.playlist);
    currtrackPaintBox->setGeometry(p.paintBox);
    splitterPanel->setGeometry(p.strip);
    sSplitter1->setGeometry(p.splitter);
    zdGridTracks->setGeometry(p.library);
    searchPanel->setGeometry(p.search);
    NextFloatButton->move(p.start.topLeft());
    stopFloatBtn->move(p.stop.topLeft());
    FAB->setFixedSize(p.add.size());
    FAB->move(p.add.topLeft());
    // Half of the width keeps the button a circle at whatever size the layout chose: 50 gives 25.
    FAB->setStyleSheet(QStringLiteral("border-radius: %1px;").arg(p.add.width() / 2));
    // The arrow shows where the library's edge will go: up when it is collapsed, down otherwise.
    sBitBtn3->setProperty("glyph", p.libraryGlyph);
    sBitBtn3->setText(p.libraryGlyph == zbody::kGlyphCollapsed ? QStringLiteral("▲") : QStringLiteral("▼"));
    // Starts 28 pixels from the strip's right edge and is 26 wide, which leaves a gap of 2.
    Panel1->setGeometry(splitterPanel->width() - 28, 40, 26, 20);
    sBitBtn3->setGeometry(Panel1->rect());
    // The lower left corner of the paint box. QRect's bottom() is the last row inside it: for a
    // box 100 high at 0 and a button 20 high, that is 99 - 20 - 1 = 78.
    sBitBtn1->move(p.paintBox.left() + 4, p.paintBox.bottom() - sBitBtn1->height() - 1);
    logoFloatBtn->move((p.paintBox.width() - logoFloatBtn->width()) / 2, p.paintBox.top() + 2);
    // The formats panel floats at the right below the strip; folded it keeps only its header.
    if (formatsRollOutPanel) {
        formatsRollOutPanel->setGeometry(p.formats);
        formatsRollOutPanel->raise();
    }
    // Has to come last, because the formats panel was just raised and the buttons belong above it.
    placeFloatButtons();
}

// Places the alarm and the row-on-air button and lifts all floating buttons above the other parts.
// It is called from the layout, from bodyDisplay and from the second tick.
void TMainActivityForm::placeFloatButtons()
{
    if (!BodyPanel)
        return;
    const int w = BodyPanel->width();
    // Centred across the body. A negative offset is cut to 0, so the button does not leave the
    // body at the top.
    silenceAlarmTacFloatBtn->move((w - silenceAlarmTacFloatBtn->width()) / 2, std::max(0, lastDisplay_.silenceAlarmOffset));
    // The row-on-air button: low when the current row lies ahead of the air, high when behind it.
    const bool ahead = currTrackFloatBtn->property("ahead").toBool();
    // Ahead of the air it stands 50 pixels above the strip, otherwise 50 pixels below the body's
    // upper edge.
    currTrackFloatBtn->move(w - currTrackFloatBtn->width() - 30, ahead ? splitterPanel->y() - 50 : 50);
    // Each raise() puts a button above those raised before it, so the silence alarm, last in the
    // list, covers the others where they meet.
    for (QWidget* f : {static_cast<QWidget*>(logoFloatBtn), static_cast<QWidget*>(sBitBtn1),
                       static_cast<QWidget*>(NextFloatButton), static_cast<QWidget*>(stopFloatBtn), static_cast<QWidget*>(FAB),
                       static_cast<QWidget*>(currTrackFloatBtn), static_cast<QWidget*>(silenceAlarmTacFloatBtn)})
        f->raise();
}

// Brings the display state to the silence alarm and to the on-air window.
void TMainActivityForm::bodyDisplay(const OnAirDisplay& d)
{
    // Both conditions count. sFloatButtons1Items2Click sets a negative offset, and that keeps the
    // alarm away although its visible flag may still be set.
    const bool alarm = d.silenceAlarmVisible && d.silenceAlarmOffset >= 0;
    if (alarm) {
        // Blinks between full and faint as the watchdog flips its blend value.
        const int a = std::clamp(d.silenceAlarmBlend, 40, 255);
        // Text and background share one alpha value. The lower limit of 40 out of 255 leaves about
        // 16 percent, so the alarm never fades out completely.
        silenceAlarmTacFloatBtn->setStyleSheet(
            QStringLiteral("QPushButton { color: rgba(255,255,255,%1); background: rgba(220,0,0,%1); font-weight: bold;"
                           " font-size: 15px; border-radius: 8px; }")
                .arg(a));
        placeFloatButtons();
    }
    silenceAlarmTacFloatBtn->setVisible(alarm);
    // A hidden on-air window gets no texts; sBitBtn1Click fills it from the last display when it
    // opens.
    if (onAirForm && onAirForm->isVisible())
        onAirForm->showTexts(d.playerPrev, d.playerNext, d.countdownPrev, d.cutTimeLabel);
}

// The work of each second: the time in the clock window, then the button that leads back to the
// row on air.
void TMainActivityForm::bodySecondTick()
{
    if (ClockForm && ClockForm->isVisible())
        ClockForm->showTime(zsys::Clock::now().toString(QStringLiteral("HH:mm:ss")));
    if (!inited || !currTrackFloatBtn)
        return;
    // Shown while the playlist's current row is more than 36 minutes away from now.
    const double now = zsys::Clock::nowDays();
    // Times are counted in days, so 0.025 is 0.025 * 24 * 60 = 36 minutes. With now at 0.500 and
    // the row at 0.540 the gap is 57.6 minutes and the button shows. A start of 0 means there is
    // no row to compare with.
    const bool far = lastCurrentStartdattetime > 0 && std::abs(lastCurrentStartdattetime - now) > 0.025;
    const bool ahead = lastCurrentStartdattetime > now;
    // The sign is changed only when the direction turns, so the button is not restyled every
    // second. placeFloatButtons reads the same property for the height.
    if (far && currTrackFloatBtn->property("ahead").toBool() != ahead) {
        currTrackFloatBtn->setProperty("ahead", ahead);
        currTrackFloatBtn->setText(ahead ? QStringLiteral("▲") : QStringLiteral("▼"));
    }
    // Two conditions again: a distant row alone is not enough while the floating buttons are
    // switched off.
    currTrackFloatBtn->setVisible(far && floatsShown_);
    if (far)
        placeFloatButtons();
}

void TMainActivityForm::BodyPanelEnter()
{
    if (!floatsShown_)
        return;
    for (QWidget* b : {static_cast<QWidget*>(NextFloatButton), static_cast<QWidget*>(stopFloatBtn), static_cast<QWidget*>(FAB)})
        b->show();
}

// The mouse over the strip brings back the start button and the opener of the on-air window.
void TMainActivityForm::splitterPanelMouseMove()
{
    if (!floatsShown_)
        return;
    NextFloatButton->show();
    // The opener stays away while its window is visible; the window's closed callback shows it
    // again.
    if (sBitBtn1->isHidden() && !(onAirForm && onAirForm->isVisible()))
        sBitBtn1->show();
}

// Stores the height the library really has after the layout, not the one asked for. The grid must
// therefore have been placed before this is called.
void TMainActivityForm::sSplitter1Resize()
{
    App->Ini->writeInteger(QStringLiteral("ui"), QStringLiteral("trackHeight"), zdGridTracks->height());
    tuneStickedToSplitter1();
}

void TMainActivityForm::sSpeedButton1Click()
{
    trackHeight_ = zbody::toggledLibraryHeight(zdGridTracks->height(), searchPanel->height(), height());
    // Must come before sSplitter1Resize, which reads the height from the grid; in the other order
    // the old height would be stored.
    tuneStickedToSplitter1();
    sSplitter1Resize();
}

void TMainActivityForm::sSkinManager1AfterChange()
{
    // A palette change can arrive while the window is being built, before the grids exist.
    if (!zdGridPlaylist || !zdGridTracks)
        return;
    for (TzdGrid* g : {zdGridPlaylist, zdGridTracks}) {
        g->SetColor(palette().color(QPalette::Base));
        g->update();
    }
    // Before start-up is finished only the colours are set; the tables are read again only after
    // that.
    if (inited) {
        refreshTracks(QStringLiteral("playlist"));
        refreshTracks(QStringLiteral("tracks"));
    }
}

void TMainActivityForm::sFloatButtons1Items2Click()
{
    // Off the window until the silence watchdog hides the alarm and places it again.
    core_->display.silenceAlarmOffset = -9999;
    // Hides the button at once. The negative offset set above then makes bodyDisplay leave it
    // hidden.
    silenceAlarmTacFloatBtn->hide();
}

// The same call as the F2 shortcut makes.
void TMainActivityForm::sFloatButtons2Items0Click() { VK_F2proc(false, true); }

// Runs some time after the last move, when the window may already be closing, so the state and the
// settings are tested again here.
void TMainActivityForm::savePlacement()
{
    if (!inited || closed_ || !App || !App->Ini)
        return;
    auto* ini = App->Ini.get();
    const bool max = isMaximized();
    ini->writeBool(QStringLiteral("ui"), QStringLiteral("fullscreen"), max);
    // A maximized window stores only that fact. The normal size and position from before stay in
    // the settings and are there for the next ordinary start.
    if (max)
        return;
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("width"), width());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("height"), height());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("top"), y());
    ini->writeInteger(QStringLiteral("ui"), QStringLiteral("left"), x());
}

// Opens the on-air window at its stored place, creating it on first use and keeping it afterwards.
// A non-null sender is the operator's click and is remembered for the next start.
void TMainActivityForm::sBitBtn1Click(QObject* Sender)
{
    if (!onAirForm) {
        onAirForm = new TonAirForm(this);
        // Closing the window brings its opener back, which is hidden at the end of this method.
        onAirForm->closed = [this] { sBitBtn1->show(); };
    }
    auto* ini = App->Ini.get();
    const QRect screen = screenRect();
    // Off while the stored size and place are applied, on again at the end, so these steps are not
    // taken for a move by the operator.
    onAirForm->allowSavePos = false;
    // The defaults are 600 by 400, cut down to the screen when it is smaller.
    const QSize size(ini->readInteger(QStringLiteral("ui"), ui("onAirPanelWidth"), std::min(600, screen.width())),
                     ini->readInteger(QStringLiteral("ui"), ui("onAirPanelHeight"), std::min(400, screen.height())));
    const QPoint at(ini->readInteger(QStringLiteral("ui"), ui("onAirPanelLeft"), 110),
                    ini->readInteger(QStringLiteral("ui"), ui("onAirPanelTop"), 150));
    onAirForm->resize(size);
    onAirForm->move(at);
    // The stored place may lie outside the present screen, for instance after a monitor was
    // removed. It has to follow the resize and the move, since it corrects their result.
    zui::keepOnScreen(onAirForm);
    onAirForm->show();
    onAirForm->raise();
    // The texts of the last display fill the window at once, without waiting for the next
    // bodyDisplay.
    onAirForm->showTexts(lastDisplay_.playerPrev, lastDisplay_.playerNext, lastDisplay_.countdownPrev, lastDisplay_.cutTimeLabel);
    onAirForm->autosizeLabel();
    if (Sender)
        ini->writeBool(QStringLiteral("ui"), QStringLiteral("onAirPanel"), true);
    sBitBtn1->hide();
    onAirForm->allowSavePos = true;
}

// Works like sBitBtn1Click, for the clock: created once, placed from the settings with saving
// switched off, and remembered only when the sender is not null.
void TMainActivityForm::sTitleBar1Items0Click(QObject* Sender)
{
    if (!ClockForm)
        ClockForm = new TClockForm(this);
    auto* ini = App->Ini.get();
    const QRect screen = screenRect();
    ClockForm->allowSavePos = false;
    ClockForm->resize(ini->readInteger(QStringLiteral("ui"), ui("clockWidth"), std::min(600, screen.width())),
                      ini->readInteger(QStringLiteral("ui"), ui("clockHeight"), std::min(400, screen.height())));
    ClockForm->move(ini->readInteger(QStringLiteral("ui"), ui("clockLeft"), screen.width() / 2),
                    ini->readInteger(QStringLiteral("ui"), ui("clockTop"), 50));
    zui::keepOnScreen(ClockForm);
    // The time is set before the window shows, so it does not stand empty until the next second
    // tick.
    ClockForm->showTime(zsys::Clock::now().toString(QStringLiteral("HH:mm:ss")));
    ClockForm->show();
    ClockForm->raise();
    if (Sender)
        ini->writeBool(QStringLiteral("ui"), QStringLiteral("clock"), true);
    ClockForm->allowSavePos = true;
}

// OnOpenUrl, when set, takes the place of the desktop's browser and its answer is returned as it
// is. The result tells whether the address was opened.
bool TMainActivityForm::openUrl(const QUrl& url)
{
    if (OnOpenUrl)
        return OnOpenUrl(url);
    if (QDesktopServices::openUrl(url))
        return true;
    // A user name and password inside the address are left out of the log.
    App->Log(QStringLiteral("Нет программы, чтобы открыть адрес: ") + url.toString(QUrl::RemoveUserInfo));
    return false;
}

void TMainActivityForm::G4Click()
{
    App->ShowSplash(true);
    if (AboutBox) {
        AboutBox->freezeHint = false;
        AboutBox->setLink(App->zorvaneBaseSite);
    }
    App->Splash(QStringLiteral("Версия ") + App->getVersion() + QStringLiteral(" — команда Зорвейн, 2020–2026"));
    App->Splash(QString());
    App->Splash(QStringLiteral("Binary: ") + QDir::toNativeSeparators(App->ZorvanePath));
    App->Splash(QStringLiteral("Backups: ") + QDir::toNativeSeparators(App->docsDirectory));
    App->Splash(QStringLiteral("Voice, cover data: ") + QDir::toNativeSeparators(App->tempDirectory));
    App->Splash(App->zorvaneBaseSite);
}

void TMainActivityForm::C1Click() { openUrl(QUrl(App->zorvaneBaseSite)); }

// Gathers the version, the device id and the support page, then hands over to the function of the
// same name in zabout. That one reaches the window only through the ports given here.
void TMainActivityForm::N24Click()
{
    zabout::SupportRequest req;
    req.version = App->getVersion();
    req.deviceId = App->Ini->readInteger(QStringLiteral("system"), QStringLiteral("deviceId"), 0);
    // The default is joined without a slash in between, so zorvaneBaseSite has to end with one.
    req.issuePage = App->Ini->readString(QStringLiteral("system"), QStringLiteral("supportPage"),
                                         App->zorvaneBaseSite + QStringLiteral("support/new"));
    zabout::SupportPorts ports;
    ports.askText = [this](const QString& caption, const QString& prompt) -> std::optional<QString> {
        // OnAskText, when set, answers instead of the dialog.
        if (OnAskText)
            return OnAskText(caption, prompt, QString());
        bool ok = false;
        const QString text = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, QString(), &ok);
        // A cancel gives no value, while OK with an empty field gives an empty text, so the caller
        // can tell the two apart.
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    ports.toast = [this](const QString& s) { mytoast(s); };
    ports.screenshot = [this] { return SendScreenImageToClipboard(); };
    ports.openUrl = [this](const QUrl& url) { openUrl(url); };
    zabout::N24Click(req, ports);
}

// Puts a picture of the screen on the clipboard and a copy into the log folder. An empty result
// means success; otherwise it is the reason, in words for the operator.
QString TMainActivityForm::SendScreenImageToClipboard()
{
    const QString platform = QGuiApplication::platformName();
    QScreen* screen = QGuiApplication::primaryScreen();
    // The offscreen and minimal platforms of Qt have no real screen to take a picture of.
    if (!screen || platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal"))
        return QStringLiteral("экран недоступен");
    // Window 0 stands for the whole screen. Some desktops refuse this and give an empty picture,
    // which is tested next.
    const QImage image = screen->grabWindow(0).toImage();
    if (image.isNull())
        return QStringLiteral("экран не даёт себя снять");
    const QString file = App->ZorvanePath + QStringLiteral("Logs/") + zabout::screenshotName(zsys::Clock::now());
    App->Log(QStringLiteral("SendScreenImageToClipboard => ") + file);
    // A file that cannot be written is only logged: the clipboard still gets the picture, and the
    // method reports success.
    if (!image.save(file, "JPG"))
        App->Log(QStringLiteral("SendScreenImageToClipboard: не записан ") + file);
    QGuiApplication::clipboard()->setImage(image);
    return QString();
}

void TMainActivityForm::N25Click()
{
    // Choosing an item closes the menu, so it can be opened again only after this handler has
    // returned; the zero timer below takes care of that.
    updateCheck_->N25Click();
    // The menu opens again where it was, so the operator watches the caption change.
    QTimer::singleShot(0, this, [this] {
        // Tested when the timer fires, since the caption may have been hidden in the meantime. The
        // menu opens at the caption's lower left corner.
        if (AboutPopupMenu && shell_->TacTitleBarAppCaption->isVisible())
            AboutPopupMenu->popup(shell_->TacTitleBarAppCaption->mapToGlobal(QPoint(0, shell_->TacTitleBarAppCaption->height())));
    });
}

void TMainActivityForm::updateBadgeBtnClick()
{
    if (WebDataModule)
        WebDataModule->updateMe();
}

void TMainActivityForm::D2Click()
{
    // The registration waits on the network: on the module's own task, which it waits for at the end.
    if (WebDataModule)
        WebDataModule->runServiceTask("registerMe", [] { WebDataModule->registerMe(); });
}
