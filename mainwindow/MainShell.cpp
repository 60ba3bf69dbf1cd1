/*
 * Builds the shell around the main form and keeps its widgets in step with a display record held
 * by a separate core object. Clicks, hovers and key presses go through the event filter or signal
 * handlers to the core or the form. State comes back as a ShellDisplay, which is compared with the
 * last one shown so that slides, timers and hint texts restart on a real change alone. The QR
 * code, the current section frame and the animated widths live here, and captions and icons are
 * worked out from them. Construction order matters: the side menu and its buttons must exist
 * before captions are written, and the overlays are laid over the finished window by hand.
 */
#include "mainwindow/MainShell.h"
#include "mainwindow/statusbarLogViewer.h"

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "core/Guarded.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/UnitFrameProfile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/LetterIcon.h"
#include "programming/UnitFrameTracks.h"
#include "pagekit/MenuFrame.h"
#include "settings/UnitFrameOptions.h"
#include "pagekit/WorkFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Pixel widths. The side menu slides between the first two; the third is the least width of an
// open work panel, which showMenuFrame may raise.
constexpr int kSideCompact = 45, kSideOpen = 150, kWorkOpen = 170;
// The progress panel's colour, written as 0x00BBGGRR in the settings of the original: 16765041.
const QColor kWraningColor = QColor(113, 208, 255);

// The warning sign of the hint line: a yellow triangle with an exclamation mark.
void drawWarningSign(QPainter& p, const QRectF& r)
{
    // The painter comes back with antialiasing on and with its pen and font changed, since nothing
    // is saved and restored. THintLine::paintEvent therefore sets its own font and pen after this
    // call.
    QPainterPath tri;
    tri.moveTo(r.center().x(), r.top() + 1);
    tri.lineTo(r.right() - 1, r.bottom() - 1);
    tri.lineTo(r.left() + 1, r.bottom() - 1);
    tri.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(tri, QColor(255, 200, 0));
    p.setPen(QPen(QColor(120, 80, 0), 1));
    p.drawPath(tri);
    p.setPen(Qt::black);
    QFont f = p.font();
    f.setBold(true);
    // A pixel size ties the mark to the triangle whatever the screen's DPI: a 15 px high sign
    // gives 10.5, cut to 10 px.
    f.setPixelSize(int(r.height() * 0.7));
    p.setFont(f);
    // Taking 2 px off the top moves the centred mark 1 px down, into the wider part of the
    // triangle.
    p.drawText(r.adjusted(0, 2, 0, 0), Qt::AlignCenter, QStringLiteral("!"));
}

}  // namespace

// ---- TQrImage

TQrImage::TQrImage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QRImage"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Нажмите, чтобы скопировать URL "));
    setAccessibleName(QStringLiteral("Нажмите, чтобы скопировать URL "));
}

// A null image is allowed and leaves a plain white square.
void TQrImage::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void TQrImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // White goes down first: it wipes an earlier code when the image is null and gives the code a
    // light border otherwise.
    p.fillRect(rect(), Qt::white);
    if (image_.isNull())
        return;
    // The code grows by whole factors so that its squares stay equal and sharp for a scanner. A 29
    // px code in a 240 px widget gets 240 / 29 = 8 and is drawn 232 px wide. The lower bound of 1
    // draws a code larger than the widget at its own size, with the edges cut off.
    const int n = std::max(1, std::min(width() / image_.width(), height() / image_.height()));
    const QSize s(image_.width() * n, image_.height() * n);
    // The rest is split evenly: 240 - 232 leaves 4 px on each side.
    const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    // Smoothing would blur the borders between black and white squares.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, image_);
}

void TQrImage::mouseReleaseEvent(QMouseEvent* e)
{
    // The release must fall inside the widget, so pressing and then dragging off cancels the
    // click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

// ---- THintLine

THintLine::THintLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HintsLine"));
    // Strong focus takes both Tab and a click, so the history can be opened from the keyboard
    // through keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Строка подсказок"));
    setToolTip(QStringLiteral("Нажмите, чтобы открыть историю подсказок"));
    setMinimumHeight(18);
    // A long hint ends in "…" and reads whole in the tool tip and in the hint history.
    setProperty("elidesText", true);
}

void THintLine::setHint(const QString& text, bool warning)
{
    // The same hint may be set again and again; leaving early saves a repaint and keeps a tool tip
    // that is being read.
    if (text == text_ && warning == warning_)
        return;
    text_ = text;
    warning_ = warning;
    // The painted line may be cut, so the whole text also goes to screen readers here and to the
    // tool tip below.
    setAccessibleDescription(text);
    setToolTip(text.isEmpty() ? QStringLiteral("Нажмите, чтобы открыть историю подсказок")
                              : text + QStringLiteral("\n\nНажмите, чтобы открыть историю подсказок"));
    update();
}

void THintLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!warning_) {
        p.setPen(palette().color(QPalette::WindowText));
        // The text is cut to this inner width and not to the widget's, or the ellipsis itself
        // would be clipped.
        const QRect r = rect().adjusted(4, 0, -2, 0);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text_, Qt::ElideRight, r.width()));
    } else {
        p.fillRect(rect(), Qt::white);
        p.setClipRect(rect());
        drawWarningSign(p, QRectF(0, 0, 15, 15));
        QFont f = font();
        // Warnings are one point smaller, but not below 7. A font set in pixels reports a point
        // size of -1 and so ends up at 7 too.
        f.setPointSize(std::max(7, f.pointSize() - 1));
        f.setBold(false);
        p.setFont(f);
        p.setPen(QColor(200, 0, 0));
        // The text starts at 17 px, just past the 15 px sign.
        const QRect r = rect().adjusted(17, 1, -2, 0);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(text_, Qt::ElideRight, r.width()));
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // drawRect with a thin pen reaches one pixel past the rectangle's width and height, so
        // without the -1 the right and bottom lines would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void THintLine::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        emit activated();
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that the parent can still
    // act on them.
    QWidget::keyPressEvent(e);
}

// ---- TSpinnerGauge

TSpinnerGauge::TSpinnerGauge(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("spinner"));
    setAccessibleName(QStringLiteral("Ход работы"));
    setFixedSize(18, 18);
}

void TSpinnerGauge::setRange(int minimum, int maximum)
{
    min_ = minimum;
    // A maximum below the minimum is raised to it. std::clamp in setValue is undefined when its
    // bounds are crossed, so this has to come before the call below.
    max_ = std::max(minimum, maximum);
    // The old value may lie outside the new range; setting it again clamps it and asks for a
    // repaint.
    setValue(value_);
}

void TSpinnerGauge::setValue(int value)
{
    value_ = std::clamp(value, min_, max_);
    update();
}

void TSpinnerGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(palette().color(QPalette::Mid), 3));
    p.drawEllipse(r);
    // An empty range counts as no progress, which also avoids dividing by zero.
    const double part = max_ > min_ ? double(value_ - min_) / (max_ - min_) : 0.0;
    p.setPen(QPen(QColor(0, 120, 215), 3, Qt::SolidLine, Qt::FlatCap));
    // Qt counts angles in sixteenths of a degree, from three o'clock and anticlockwise. So 90 * 16
    // starts at the top and the minus sign runs clockwise: value 50 in 0 to 200 gives a part of
    // 0.25 and a span of -1440, a quarter turn.
    p.drawArc(r, 90 * 16, -int(part * 360 * 16));
}

// ---- TMainShell

TMainShell::TMainShell(TMainActivityForm& form, IStepScheduler& scheduler)
    : QObject(&form), core(*this, scheduler), form_(form)
{
    // The core works on the application's own list and not on a copy, so the history window, which
    // reads the same list, shows what the core has added.
    if (App)
        core.statusbarLog2 = &App->statusbarLog2;
    // The address of the remote-control server as it listens now: a dead address is never shown.
    remoteAccessInfo = [] {
        RemoteAccessInfo info;
        info.localIP = TWebDataModule::LocalIP();
        // The configured port serves the explanation below; the address shown uses the port that
        // is really bound.
        const int wanted = App && App->Ini ? App->Ini->readInteger(QStringLiteral("ui"), QStringLiteral("remotePort"), 80) : 80;
        // Port 0 stands for "not listening", both without a web module and with a server that is
        // not bound.
        info.port = WebDataModule ? WebDataModule->IdHTTPServer.boundPort() : 0;
        if (info.port == 0) {
            info.whyOff = QStringLiteral("сервер не слушает порт ") + QString::number(wanted);
            // The default port 80 falls in this range and gets the longer advice; a busy 8080 gets
            // the short reason alone.
            if (wanted > 0 && wanted < 1024)
                info.whyOff += QStringLiteral(" (порты ниже 1024 открыты только привилегированным программам: "
                                              "выберите другой порт в настройках удалённого доступа)");
        }
        return info;
    };
    // Like remoteAccessInfo, this is a replaceable hook that updateQR tests before calling.
    // Without a web module it returns a null image, which updateQR shows as no icon.
    remakeQR = [](const QString& s) {
        QImage code;
        if (WebDataModule)
            WebDataModule->RemakeQR(s, code);
        return code;
    };

    auto* root = new QWidget(&form);
    root->setObjectName(QStringLiteral("ShellRoot"));
    auto* v = new QVBoxLayout(root);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Each build step fills in the member that the next line puts into the layout, so the two
    // cannot be swapped.
    buildTitleBar(root);
    v->addWidget(sTitleBar1);
    auto* h = new QHBoxLayout();
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    buildSideMenu(root);
    h->addWidget(SideMenuSplitView);
    sSplitView2 = new QFrame(root);
    sSplitView2->setObjectName(QStringLiteral("sSplitView2"));
    sSplitView2->setAccessibleName(QStringLiteral("Боковая панель"));
    sSplitView2->setFrameShape(QFrame::StyledPanel);
    new QVBoxLayout(sSplitView2);
    sSplitView2->layout()->setContentsMargins(0, 0, 0, 0);
    // The work panel starts shut and hidden; the handler of workAnim_ shows it once its width
    // rises above 0.
    sSplitView2->setFixedWidth(0);
    sSplitView2->hide();
    h->addWidget(sSplitView2);

    // The body, with PanelMain over it for the work pages.
    BodyHost = new QWidget(root);
    BodyHost->setObjectName(QStringLiteral("BodyPanel"));
    auto* g = new QGridLayout(BodyHost);
    g->setContentsMargins(0, 0, 0, 0);
    PanelMain = new QFrame(BodyHost);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    PanelMain->setAutoFillBackground(true);
    new QVBoxLayout(PanelMain);
    PanelMain->layout()->setContentsMargins(0, 0, 0, 0);
    PanelMain->hide();
    g->addWidget(PanelMain, 0, 0);
    h->addWidget(BodyHost, 1);
    v->addLayout(h, 1);
    form.setCentralWidget(root);

    buildStatusBar();
    buildOverlays();

    // Both slides last 150 ms whatever distance they cover.
    for (auto* a : {&sideAnim_, &workAnim_})
        a->setDuration(150);
    connect(&sideAnim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& w) { SideMenuSplitView->setFixedWidth(w.toInt()); });
    // Visibility follows the width: the first value above 0 shows the panel and the closing 0
    // hides it. Hiding matters because a zero-width panel would keep its buttons in the Tab order.
    connect(&workAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& w) {
        sSplitView2->setFixedWidth(w.toInt());
        sSplitView2->setVisible(w.toInt() > 0);
    });
    // Badges are red dots with white figures; a shown section's button is highlighted.
    form.setStyleSheet(QStringLiteral(
        "QPushButton[badge=\"true\"] { background: #d32f2f; color: white; border: 1px solid white; border-radius: 9px;"
        " font-size: 7pt; font-weight: bold; padding: 0px; }"
        "QPushButton#updateBadgeBtn, QPushButton#bedPlayerBadgeBtn { border-radius: 7px; }"
        "QPushButton#bedPlayerBadgeBtn { background: #2e7d32; }"
        "QPushButton[skinSection=\"SELBTN\"] { background: palette(highlight); color: palette(highlighted-text);"
        " border: none; border-radius: 3px; }"
        "QPushButton[menuButton=\"true\"], QPushButton[sideOpen=\"true\"] { text-align: left; padding-left: 12px; }"
        "QPushButton#OptionsSpeedButtonLog { padding-left: 28px; }"));
    // The first shellChanged needs something to compare with, and this is the state the widgets
    // have just been built for.
    shown_ = core.display;
    updateSideCaptions();
}

TMainShell::~TMainShell()
{
    delete statusbarLogForm;
    // The toast was made without a parent, so no widget tree frees it. Deleting null, when no
    // toast was ever shown, does nothing.
    delete toastWindow;
}

// SideMenuSplitView must already exist, as it becomes the parent. The caller adds the button to
// the layout.
QPushButton* TMainShell::sideButton(const QString& name, const QString& symbol, const QString& caption, const QString& hint)
{
    auto* b = makeShellButton(SideMenuSplitView, name, symbol, hint.isEmpty() ? caption : hint);
    b->setAccessibleName(caption);
    b->setProperty("sideButton", true);
    b->setMinimumHeight(40);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // This list is what updateSideCaptions walks to rewrite the texts when the menu opens or
    // closes; a button missing from it would stay without its caption.
    sideCaptions_.push_back({b, symbol, caption});
    return b;
}

void TMainShell::buildTitleBar(QWidget* parent)
{
    sTitleBar1 = new QFrame(parent);
    sTitleBar1->setObjectName(QStringLiteral("sTitleBar1"));
    sTitleBar1->setFrameShape(QFrame::StyledPanel);
    auto* h = new QHBoxLayout(sTitleBar1);
    h->setContentsMargins(4, 2, 4, 2);
    TitleBarItemTime = makeShellButton(sTitleBar1, QStringLiteral("TitleBarItemTime"), QString(), QStringLiteral("Увеличить часы"));
    QFont big = TitleBarItemTime->font();
    // Scaling the current font keeps the clock in proportion to the user's own: 9 pt becomes 12.6
    // pt.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    TitleBarItemTime->setFont(big);
    TitleBarItemDate = new QLabel(sTitleBar1);
    TitleBarItemDate->setObjectName(QStringLiteral("TitleBarItemDate"));
    TacTitleBarDebug = new QLabel(QStringLiteral("debug"), sTitleBar1);
    TacTitleBarDebug->setObjectName(QStringLiteral("TacTitleBarDebug"));
    TacTitleBarDebug->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    // Decided once, while the bar is built; a later change of debug_mode does not reach this
    // label.
    TacTitleBarDebug->setVisible(App && App->debug_mode);
    TacTitleBarIdle = new QLabel(QStringLiteral("zZZ"), sTitleBar1);
    TacTitleBarIdle->setObjectName(QStringLiteral("TacTitleBarIdle"));
    TacTitleBarIdle->setToolTip(QStringLiteral("На эфире никого нет"));
    TacTitleBarIdle->setAccessibleName(QStringLiteral("На эфире никого нет"));
    // setIdle shows and hides it later.
    TacTitleBarIdle->hide();
    TacTitleBarFillMode = makeShellButton(sTitleBar1, QStringLiteral("TacTitleBarFillMode"), QStringLiteral("Заполнение"));
    TacTitleBarRebuildAir = makeShellButton(
        sTitleBar1, QStringLiteral("TacTitleBarRebuildAir"), QStringLiteral("⟳"),
        QStringLiteral("Удалить все из эфира и создать заново. А для простой перерисовки нажми F5"));
    TacTitleBarAutopilot = makeShellButton(sTitleBar1, QStringLiteral("TacTitleBarAutopilot"), QStringLiteral("Автопилот"));
    TacTitleBarAutopilot->setCheckable(true);
    TacTitleBarAppCaption = makeShellButton(sTitleBar1, QStringLiteral("TacTitleBarAppCaption"), QStringLiteral("Зорвейн"));
    QFont cap = TacTitleBarAppCaption->font();
    cap.setBold(true);
    TacTitleBarAppCaption->setFont(cap);
    auto* about = new QMenu(TacTitleBarAppCaption);
    about->setObjectName(QStringLiteral("AboutPopupMenu"));
    about->addAction(QStringLiteral("О программе"), this, [] { guarded("About", [] { App->ShowSplash(false); }); });
    TacTitleBarAppCaption->setMenu(about);

    h->addWidget(TitleBarItemTime);
    h->addWidget(TitleBarItemDate);
    h->addStretch(1);
    h->addWidget(TacTitleBarDebug);
    h->addWidget(TacTitleBarIdle);
    h->addSpacing(3);
    h->addWidget(TacTitleBarFillMode);
    h->addWidget(TacTitleBarRebuildAir);
    h->addWidget(TacTitleBarAutopilot);
    h->addWidget(TacTitleBarAppCaption);

    // The clock window comes with its own window; the fill-mode menu is the main window's.
    connect(TitleBarItemTime, &QPushButton::clicked, this, [] { guarded("soon", [] { App->soon(); }); });
}

void TMainShell::buildSideMenu(QWidget* parent)
{
    SideMenuSplitView = new QFrame(parent);
    SideMenuSplitView->setObjectName(QStringLiteral("SideMenuSplitView"));
    SideMenuSplitView->setAccessibleName(QStringLiteral("Меню"));
    SideMenuSplitView->setFrameShape(QFrame::StyledPanel);
    SideMenuSplitView->setFixedWidth(kSideCompact);
    auto* v = new QVBoxLayout(SideMenuSplitView);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    // Qt's default Tab order follows creation, so the order of these six calls is also the
    // keyboard order. It ends at SpeedButtonPrefs, where showMenuFrame hooks in the buttons of the
    // open section.
    SpeedButtonHamburger = sideButton(QStringLiteral("SpeedButtonHamburger"), QStringLiteral("☰"), QStringLiteral("Меню"), {});
    SpeedButtonProfile = sideButton(QStringLiteral("SpeedButtonProfile"), QStringLiteral("☺"), QStringLiteral("Диджеи"),
                                    QStringLiteral("Диджеи в эфире"));
    sSpeedButtonFX = sideButton(QStringLiteral("sSpeedButtonFX"), QStringLiteral("♫"), QStringLiteral("Джингл-машина"), {});
    SpeedButtonQR = sideButton(QStringLiteral("SpeedButtonQR"), QStringLiteral("QR"), QStringLiteral("Удалёнка"), {});
    speedButtonTracks = sideButton(QStringLiteral("speedButtonTracks"), QStringLiteral("♪"), QStringLiteral("Треки"),
                                   QStringLiteral("Треки, песни, правила, обработка"));
    SpeedButtonPrefs = sideButton(QStringLiteral("SpeedButtonPrefs"), QStringLiteral("⚙"), QStringLiteral("Настройки"),
                                  QStringLiteral("Опции и установки звука, интерфейса, данных"));
    for (auto* b : {SpeedButtonHamburger, SpeedButtonProfile, sSpeedButtonFX, SpeedButtonQR})
        v->addWidget(b);
    // The stretch keeps the first four buttons at the top and pushes the last two to the bottom
    // edge.
    v->addStretch(1);
    v->addWidget(speedButtonTracks);
    v->addWidget(SpeedButtonPrefs);

    BugsBadgeBtn = badge(QStringLiteral("BugsBadgeBtn"), SpeedButtonPrefs, -13, 13, QStringLiteral("В логе есть ошибки"));
    updateBadgeBtn = badge(QStringLiteral("updateBadgeBtn"), SpeedButtonHamburger, -15, 15,
                           QStringLiteral("Есть обновление программы"));
    // Overrides the 18 px square that badge() sets, to fit the 7 px corner radius in the style
    // sheet.
    updateBadgeBtn->setFixedSize(15, 15);
    bedPlayerBadgeBtn = badge(QStringLiteral("bedPlayerBadgeBtn"), sSpeedButtonFX, -13, 13, QStringLiteral("Играет в эфире"));
    bedPlayerBadgeBtn->setText(QStringLiteral("играет"));
    bedPlayerBadgeBtn->setFixedSize(44, 15);

    connect(SpeedButtonHamburger, &QPushButton::clicked, this,
            [this] { guarded("SpeedButtonHamburgerClick", [&] { form_.SpeedButtonHamburgerClick(); }); });
    // The lambda holds b by value, since the loop variable is gone by the time of a click. Passing
    // the button on lets one handler serve three sections.
    for (auto* b : {SpeedButtonProfile, speedButtonTracks, SpeedButtonPrefs})
        connect(b, &QPushButton::clicked, this,
                [this, b] { guarded("SpeedButtonPrefsClick", [&] { form_.SpeedButtonPrefsClick(b); }); });
    connect(SpeedButtonQR, &QPushButton::clicked, this, [this] { guarded("SpeedButtonQRClick", [&] { core.SpeedButtonQRClick(); }); });
    connect(BugsBadgeBtn, &QPushButton::clicked, this, [this] { BugsBadgeBtnClick(); });
    // updateBadgeBtnClick: the update prompt.
    connect(updateBadgeBtn, &QPushButton::clicked, this, [] {
        guarded("updateBadgeBtnClick", [] {
            if (WebDataModule)
                WebDataModule->updateMe();
        });
    });
    connect(sSpeedButtonFX, &QPushButton::clicked, this,
            [this] { guarded("sSpeedButtonFXClick", [&] { form_.sSpeedButtonFXClick(sSpeedButtonFX); }); });
    // badge() has already put this filter on the button as host of a badge. Qt keeps one entry per
    // filter object, so events are still seen once, and the line keeps working without the badge.
    sSpeedButtonFX->installEventFilter(this);
    SpeedButtonQR->installEventFilter(this);
}

// A badge is a child of the button it marks and lies in no layout, so placeBadge has to position
// it. The offsets are kept as properties for that, and the filter on the host reports resizes.
QPushButton* TMainShell::badge(const QString& name, QWidget* host, int dx, int dy, const QString& hint)
{
    auto* b = new QPushButton(host);
    b->setObjectName(name);
    b->setProperty("badge", true);
    b->setProperty("badgeDx", dx);
    b->setProperty("badgeDy", dy);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    // A click on the badge must not take the keyboard focus from the page, and Tab should pass it
    // by.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(18, 18);
    b->hide();
    host->installEventFilter(this);
    return b;
}

// Called repeatedly to blink the badge. The tag runs 0, 1, 2 while the player is on, and the badge
// shows for 1 and 2: one tick off, two ticks on. When play stops the badge hides on the next call
// and the tag keeps its place.
void TMainShell::bedPlayerBadgeTick(bool bedPlays)
{
    const bool show = bedPlays && bedBadgeTag_ > 0;
    if (bedPlays)
        bedBadgeTag_ = (bedBadgeTag_ + 1) % 3;
    if (show != bedPlayerBadgeBtn->isVisible()) {
        // The badge is placed after it is shown because the event filter skips hidden badges, so
        // the host may have been resized in the meantime.
        bedPlayerBadgeBtn->setVisible(show);
        if (show)
            placeBadge(bedPlayerBadgeBtn);
    }
}

void TMainShell::placeBadge(QPushButton* b)
{
    // The offset is from the host's top right corner to the badge's centre.
    QWidget* host = b->parentWidget();
    const int cx = host->width() + b->property("badgeDx").toInt();
    const int cy = b->property("badgeDy").toInt();
    // On a 45 px wide button, an 18 px badge with offsets -13 and 13 has its centre at 32, 13 and
    // its corner at 23, 4. The 44 px badge would start at 10 and stick out, so it is pulled back
    // to 1. The inner max keeps the clamp bounds in order when the badge is wider than its host.
    b->move(std::clamp(cx - b->width() / 2, 0, std::max(0, host->width() - b->width())), std::max(0, cy - b->height() / 2));
    b->raise();
}

void TMainShell::buildStatusBar()
{
    // Qt creates the status bar on the first call and makes the form its owner.
    sStatusBar1 = form_.statusBar();
    sStatusBar1->setObjectName(QStringLiteral("sStatusBar1"));
    sStatusBar1->setSizeGripEnabled(false);
    statusPanel0 = new QLabel(QStringLiteral("00:00:00"), sStatusBar1);
    statusPanel0->setObjectName(QStringLiteral("statusPanel0"));
    statusPanel0->setFixedWidth(300);
    // A long status ends in "…"; the whole text is in its tool tip and read to screen readers.
    statusPanel0->setProperty("elidesText", true);
    statusPanel1 = new QLabel(QStringLiteral("DSP 0.0% CPU 0.0% MEM 37% Threads 30%"), sStatusBar1);
    statusPanel1->setObjectName(QStringLiteral("statusPanel1"));
    // The sample text is measured in the real font so that changing figures do not push the panels
    // about. shellChanged takes this minimum as reserved room when it sizes the hint.
    statusPanel1->setMinimumWidth(std::max(200, statusPanel1->fontMetrics().horizontalAdvance(statusPanel1->text()) + 12));
    statusPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    statusPanel2 = new THintLine(sStatusBar1);
    statusPanel2->setHint(QStringLiteral("Нет ошибок ротатора"), false);
    // Wide enough for its first text; later hints take half the window.
    statusPanel2->setFixedWidth(std::max(100, statusPanel2->fontMetrics().horizontalAdvance(statusPanel2->text()) + 12));
    statusPanel3 = new QLabel(sStatusBar1);
    statusPanel3->setObjectName(QStringLiteral("statusPanel3"));
    statusPanel3->setFixedWidth(50);
    spinner = new TSpinnerGauge(sStatusBar1);
    spinner->hide();
    sStatusBar1->addWidget(statusPanel0);
    sStatusBar1->addWidget(statusPanel1);
    sStatusBar1->addWidget(statusPanel2);
    sStatusBar1->addWidget(statusPanel3);
    // A permanent widget sits at the right end and is not covered by temporary status messages.
    sStatusBar1->addPermanentWidget(spinner);
    for (QWidget* w : {static_cast<QWidget*>(statusPanel0), static_cast<QWidget*>(statusPanel1),
                       static_cast<QWidget*>(statusPanel2), static_cast<QWidget*>(statusPanel3)})
        w->installEventFilter(this);
    sStatusBar1->installEventFilter(this);
    // The keyboard has no position, so 0 is passed: it lies left of the download panel and
    // therefore opens the history.
    connect(statusPanel2, &THintLine::activated, this, [this] { guarded("sStatusBar1MouseUp", [&] { sStatusBar1MouseUp(0); }); });
}

void TMainShell::buildOverlays()
{
    // This panel and the progress panel below are children of the form, outside its layout, so
    // they can float over the page. Their places come from placeOverlays and shellChanged.
    QRPanel = new QFrame(&form_);
    QRPanel->setObjectName(QStringLiteral("QRPanel"));
    QRPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    QRPanel->setLineWidth(3);
    QRPanel->setStyleSheet(QStringLiteral("#QRPanel { background: white; }"));
    QRPanel->setFixedSize(300, 300);
    auto* l = new QVBoxLayout(QRPanel);
    // The margins leave a white border round the code, which scanners need to find its edges.
    l->setContentsMargins(30, 30, 30, 30);
    QRImage = new TQrImage(QRPanel);
    l->addWidget(QRImage);
    QRPanel->hide();
    connect(QRImage, &TQrImage::clicked, this, [this] { guarded("QRImageClick", [&] { QRImageClick(); }); });

    WraningPanel = new QFrame(&form_);
    WraningPanel->setObjectName(QStringLiteral("WraningPanel"));
    WraningPanel->setFixedSize(452, 68);
    // The id selector keeps the blue and the round corners off the labels inside; the label rule
    // fixes black text whatever the palette.
    WraningPanel->setStyleSheet(QStringLiteral("#WraningPanel { background: %1; border-radius: 6px; } QLabel { color: black; }")
                                    .arg(kWraningColor.name()));
    auto* g = new QGridLayout(WraningPanel);
    g->setContentsMargins(10, 4, 10, 4);
    auto* picture = new QLabel(QStringLiteral("⚙"), WraningPanel);
    QFont pf = picture->font();
    pf.setPixelSize(40);
    picture->setFont(pf);
    auto* caption = new QLabel(QStringLiteral("Обработка треков в процессе..."), WraningPanel);
    QFont cf = caption->font();
    cf.setBold(true);
    caption->setFont(cf);
    wraningExplanationLabel = new QLabel(QStringLiteral("Что-то происходит"), WraningPanel);
    wraningExplanationLabel->setObjectName(QStringLiteral("wraningExplanationLabel"));
    wraningLabel = new QLabel(QStringLiteral("0%"), WraningPanel);
    wraningLabel->setObjectName(QStringLiteral("wraningLabel"));
    wraningLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    g->addWidget(picture, 0, 0, 2, 1);
    g->addWidget(caption, 0, 1);
    g->addWidget(wraningExplanationLabel, 1, 1);
    g->addWidget(wraningLabel, 1, 2);
    g->setColumnStretch(1, 1);
    WraningPanel->hide();
    // Needed for the mouse press that sends the panel to the top edge.
    WraningPanel->installEventFilter(this);
    WraningTimer.setTimerType(Qt::PreciseTimer);
    // A starting value; shellChanged sets the interval from the display record each time it starts
    // the timer.
    WraningTimer.setInterval(5000);
    connect(&WraningTimer, &QTimer::timeout, this,
            [this] { guarded("WraningTimerTimer", [&] { core.WraningTimerTimer(TMainShellCore::WraningSender::Timer); }); });

    // Without a notification area no icon is made, and trayNotification falls back to the hint
    // line or a toast.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        JvTrayIcon1 = new QSystemTrayIcon(zsys::letterIcon(QColor(200, 30, 30), QStringLiteral("З")), this);
        JvTrayIcon1->setToolTip(QStringLiteral("Зорвейн 2020"));
        connect(JvTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            // Other reasons, such as a right or middle click, do not bring the window up.
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                form_.activate();
        });
        JvTrayIcon1->show();
    }
    // One shot per toast; showToast starts it again for each new text.
    toastTimer_.setSingleShot(true);
    connect(&toastTimer_, &QTimer::timeout, this, [this] {
        if (toastWindow)
            toastWindow->hide();
    });
}

void TMainShell::placeOverlays()
{
    const int top = sTitleBar1 ? sTitleBar1->geometry().bottom() + 4 : 0;
    // Right-aligned with an 8 px gap: in a form 1200 px wide the 300 px panel goes to x = 892, 4
    // px below the title bar.
    QRPanel->move(form_.width() - QRPanel->width() - 8, top);
    // Centred; a panel the operator moved to the top edge stays there.
    WraningPanel->move((form_.width() - WraningPanel->width()) / 2, WraningPanel->y() == 0 ? 0 : 50);
}

bool TMainShell::sliding() const
{
    return sideAnim_.state() == QAbstractAnimation::Running || workAnim_.state() == QAbstractAnimation::Running;
}

void TMainShell::animateWidth(QWidget* w, QVariantAnimation& a, int target)
{
    // start() does nothing on a running animation, so a slide under way has to be stopped first.
    a.stop();
    // Starting from the present width lets a slide turn round without a jump: closing the menu
    // when it has reached 100 of 150 px runs from 100 to 45. A hidden panel counts as 0, whatever
    // width it last had.
    a.setStartValue(w->isVisible() ? w->width() : 0);
    a.setEndValue(target);
    a.start();
}

// Depends on the open state, the hamburger text and the QR code, so it must run again after a
// change to any of them. Both shellChanged and updateQR call it.
void TMainShell::updateSideCaptions()
{
    const bool open = core.display.sideMenuOpen;
    for (const auto& c : sideCaptions_) {
        QString text = open ? c.symbol + QStringLiteral("  ") + c.caption : c.symbol;
        // Once there is a code the button carries it as an icon, so the letters "QR" go and the
        // closed menu shows the icon alone.
        if (c.button == SpeedButtonQR && !qrCode.isNull())
            text = open ? c.caption : QString();
        if (c.button == SpeedButtonHamburger && open && !core.display.hamburgerText.isEmpty())
            text = c.symbol + QStringLiteral("  ") + core.display.hamburgerText;
        c.button->setText(text);
        // Qt does not reapply style sheet rules when a dynamic property changes. The left-aligned
        // look of an open menu needs this unpolish and polish, done on a change alone because it
        // is costly.
        if (c.button->property("sideOpen").toBool() != open) {
            c.button->setProperty("sideOpen", open);
            c.button->style()->unpolish(c.button);
            c.button->style()->polish(c.button);
        }
    }
}

// The reverse of buttonOf. A null or unknown sender gives None.
MenuSection TMainShell::sectionOf(QObject* button) const
{
    if (button == SpeedButtonProfile)
        return MenuSection::Profile;
    if (button == SpeedButtonPrefs)
        return MenuSection::Options;
    if (button == speedButtonTracks)
        return MenuSection::Tracks;
    return MenuSection::None;
}

// None has no button and gives null, so callers must allow for that.
QPushButton* TMainShell::buttonOf(MenuSection s) const
{
    switch (s) {
    case MenuSection::Profile:
        return SpeedButtonProfile;
    case MenuSection::Options:
        return SpeedButtonPrefs;
    case MenuSection::Tracks:
        return speedButtonTracks;
    default:
        return nullptr;
    }
}

void TMainShell::SpeedButtonPrefsClick(QObject* Sender) { core.SpeedButtonPrefsClick(sectionOf(Sender)); }

void TMainShell::shellChanged(const ShellDisplay& d)
{
    // The new record is stored before any widget is touched, so a call that arrives during this
    // one compares with the new state and does not start the same slides twice.
    const ShellDisplay old = shown_;
    shown_ = d;
    TacTitleBarAppCaption->setText(d.appCaption.isEmpty() ? QStringLiteral("Зорвейн") : d.appCaption);
    TacTitleBarAppCaption->setAccessibleName(TacTitleBarAppCaption->text());
    updateBadgeBtn->setVisible(d.updateBadgeVisible);
    // Setting a style sheet makes Qt restyle the button, so it is left alone unless the count or
    // the visibility has changed.
    if (updateBadgeBtn->property("Tag").toInt() != d.updateBadgeTag || d.updateBadgeVisible != old.updateBadgeVisible) {
        updateBadgeBtn->setProperty("Tag", d.updateBadgeTag);
        // The blink: red on odd counts, lime on even ones.
        updateBadgeBtn->setStyleSheet(d.updateBadgeTag % 2 ? QStringLiteral("background: #d32f2f;")
                                                           : QStringLiteral("background: #32cd32;"));
    }
    if (d.updateBadgeVisible)
        placeBadge(updateBadgeBtn);

    // Without the comparison each update during a slide would stop it and start it over from its
    // present width.
    if (d.sideMenuOpen != old.sideMenuOpen)
        animateWidth(SideMenuSplitView, sideAnim_, d.sideMenuOpen ? kSideOpen : kSideCompact);
    if (d.workPanelOpen != old.workPanelOpen)
        animateWidth(sSplitView2, workAnim_, d.workPanelOpen ? workWidth_ : 0);
    updateSideCaptions();
    for (MenuSection s : {MenuSection::Profile, MenuSection::Options, MenuSection::Tracks}) {
        // The current section counts as selected while the panel is open, so closing the panel
        // clears the highlight even if the section is still remembered.
        const bool selected = d.workPanelOpen && d.currentMenuBtn == s;
        setSkinSection(buttonOf(s), selected ? QStringLiteral("SELBTN") : QStringLiteral("LBTN"));
    }
    if (App) {
        App->CurrentMenuBtn = d.workPanelOpen ? buttonOf(d.currentMenuBtn) : nullptr;
    }
    form_.setFloatingButtonsVisible(d.floatingButtonsVisible);

    const QString status = statusPanel0->fontMetrics().elidedText(d.statusText, Qt::ElideRight,
                                                                   statusPanel0->contentsRect().width());
    statusPanel0->setText(status);
    // The tool tip appears when the text was cut; a status that fits needs none.
    statusPanel0->setToolTip(status == d.statusText ? QString() : d.statusText);
    statusPanel0->setAccessibleName(d.statusText);
    if (d.hintText != old.hintText || d.hintWarning != old.hintWarning || d.hintWidth != old.hintWidth) {
        statusPanel2->setHint(d.hintText, d.hintWarning);
        // Half the window, but the load figures and the download panel keep their room.
        const int room = form_.width() - statusPanel0->width() - statusPanel1->minimumWidth() - statusPanel3->width() - 40;
        // With a form of 1000 px and panels of 300, 260 and 50 px, the room is 1000 - 300 - 260 -
        // 50 - 40 = 350, so a wanted 500 becomes 350. In a very narrow window the room can even be
        // negative, and the hint then keeps 100 px.
        statusPanel2->setFixedWidth(std::max(100, std::min(d.hintWidth, room)));
    }

    BugsBadgeBtn->setText(QString::number(d.bugsCount));
    BugsBadgeBtn->setToolTip(d.bugsHint.isEmpty() ? QStringLiteral("В логе есть ошибки") : d.bugsHint);
    BugsBadgeBtn->setVisible(d.bugsVisible);
    // Placed on each update, because a hidden badge misses the resizes of its host.
    if (d.bugsVisible)
        placeBadge(BugsBadgeBtn);

    if (d.qrHint != old.qrHint || d.qrHintEnabled != old.qrHintEnabled)
        SpeedButtonQR->setToolTip(d.qrHintEnabled ? d.qrHint : QString());
    // Compared with the real visibility and not with the old record, so the panel follows even if
    // something else has hidden it.
    if (d.qrPanelVisible != QRPanel->isVisible()) {
        if (d.qrPanelVisible) {
            QRImage->setImage(qrCode);
            // The form may have been resized while the panel was hidden, so its place is worked
            // out just before it is shown.
            placeOverlays();
            QRPanel->show();
            QRPanel->raise();
        } else {
            QRPanel->hide();
            QRPanel->lower();
        }
    }

    // Any change in this count asks for a fresh start: the percentage is cleared and the panel
    // returns to the centre, even if the operator had sent it to the top edge.
    if (d.wraningMoves != old.wraningMoves) {
        wraningLabel->clear();
        WraningPanel->move((form_.width() - WraningPanel->width()) / 2, 50);
    }
    if (d.wraningTimerOn) {
        // The timer restarts when it is switched on, its interval changes or the panel is moved
        // back. Restarting on each update would keep putting the timeout off, and with frequent
        // updates it would not come.
        if (d.wraningTimerOn != old.wraningTimerOn || d.wraningInterval != old.wraningInterval || d.wraningMoves != old.wraningMoves) {
            WraningTimer.stop();
            WraningTimer.setInterval(d.wraningInterval);
            WraningTimer.start();
        }
    } else {
        WraningTimer.stop();
    }
    // A value other than Shown or Hidden leaves the panel as it is.
    if (d.wraning == ShellDisplay::Wraning::Shown) {
        WraningPanel->show();
        WraningPanel->raise();
        WraningPanel->update();
    } else if (d.wraning == ShellDisplay::Wraning::Hidden) {
        WraningPanel->hide();
        WraningPanel->lower();
    }
}

void TMainShell::hintAt(HintAt where, const QString& text, int ms)
{
    QWidget* at = where == HintAt::UpdateBadge ? static_cast<QWidget*>(updateBadgeBtn)
                  : where == HintAt::BugsBadge ? static_cast<QWidget*>(BugsBadgeBtn)
                                               : static_cast<QWidget*>(SpeedButtonQR);
    // A tool tip needs a visible widget to stand beside. When the badge is hidden, the side menu
    // takes its place.
    if (!at->isVisible())
        at = SideMenuSplitView;
    // The tip opens at the right edge, half way down, so that it does not cover the button.
    QToolTip::showText(at->mapToGlobal(QPoint(at->width(), at->height() / 2)), text, at, {}, ms);
}

void TMainShell::setClipboardText(const QString& text)
{
    if (auto* cb = QGuiApplication::clipboard())
        cb->setText(text);
}

int TMainShell::windowWidth() { return form_.width(); }

// Swaps the section shown in the work panel. The new frame is built and registered before the old
// one goes, and None just removes the old one.
void TMainShell::showMenuFrame(MenuSection section)
{
    QWidget* old = App ? App->CurrentMenuFrame.data() : nullptr;
    QWidget* frame = nullptr;
    switch (section) {
    case MenuSection::Profile:
        frame = new TFrameProfile(sSplitView2);
        break;
    case MenuSection::Options:
        frame = new TFrameOptions(sSplitView2);
        break;
    case MenuSection::Tracks:
        frame = new TFrameTracks(sSplitView2);
        break;
    case MenuSection::None:
        break;
    }
    if (frame) {
        sSplitView2->layout()->addWidget(frame);
        frame->show();
        // Tab goes from the side menu into the section's buttons, in their order, then on to the body.
        QWidget* prev = SpeedButtonPrefs;
        for (auto* b : frame->findChildren<QPushButton*>())
            if (b->focusPolicy() & Qt::TabFocus) {
                QWidget::setTabOrder(prev, b);
                prev = b;
            }
        // 170 px, or wider when this font needs it for the longest caption.
        workWidth_ = std::max(kWorkOpen, frame->sizeHint().width() + 2 * sSplitView2->frameWidth());
        // If the panel is already open no change of state will start a slide, so it is brought to
        // the new section's width here.
        if (core.display.workPanelOpen)
            animateWidth(sSplitView2, workAnim_, workWidth_);
    }
    if (App)
        App->CurrentMenuFrame = frame;
    // Deletion is immediate and comes after the application has let go of the old frame. This must
    // therefore not be called from a handler that still runs inside that frame.
    delete old;
}

void TMainShell::setBugsBadgeOnMenuFrame(int count)
{
    // The cast gives null for the other sections and for no section at all, and the count is then
    // ignored.
    if (auto* options = App ? qobject_cast<TFrameOptions*>(App->CurrentMenuFrame.data()) : nullptr)
        options->setBugsBadgeBtn(count);
}

bool TMainShell::workFrameShown() { return form_.PanelContainer && form_.PanelContainer->isVisible(); }

void TMainShell::closeWorkFrame()
{
    if (App)
        App->OpenFrame(QString(), {}, nullptr);
}

void TMainShell::log(const QString& s)
{
    if (App)
        App->Log(s);
}

void TMainShell::updateQR()
{
    const RemoteAccessInfo info = remoteAccessInfo ? remoteAccessInfo() : RemoteAccessInfo{};
    // The core has to take in the server's state first: the address and hint read below are the
    // ones it has settled on.
    core.updateQR(info);
    // No address or no maker gives a null image, which clears an earlier code from the icon and
    // the panel.
    qrCode = !core.display.qrAddress.isEmpty() && remakeQR ? remakeQR(core.display.qrAddress) : QImage();
    // Small codes grow by a whole factor towards 32 px, without smoothing: 16 px is doubled to 32,
    // while 29 px gives 32 / 29 = 1 and stays. A larger code keeps its pixels and the icon scales
    // it down when drawn.
    SpeedButtonQR->setIcon(qrCode.isNull() ? QIcon()
                                           : QIcon(QPixmap::fromImage(qrCode.scaled(qrCode.size() * std::max(1, 32 / std::max(1, qrCode.width())),
                                                                                    Qt::KeepAspectRatio, Qt::FastTransformation))));
    SpeedButtonQR->setIconSize(QSize(32, 32));
    // A panel that is open now changes its code at once.
    QRImage->setImage(qrCode);
    // The QR button's caption depends on whether there is a code.
    updateSideCaptions();
    if (!core.display.qrAddress.isEmpty() || !App)
        return;
    // The server may still be starting: ask again a little later, a few times.
    if (WebDataModule && !WebDataModule->inited && qrRetries_ < 10) {
        ++qrRetries_;
        // One second apart and ten times at most, so a server that does not start is reported
        // after about ten seconds. The timer is tied to this object and cannot fire after it is
        // destroyed.
        QTimer::singleShot(1000, this, [this] { guarded("updateQR", [&] { updateQR(); }); });
        return;
    }
    // The count starts over, so a later call gets a full set of attempts again.
    qrRetries_ = 0;
    App->Log(QStringLiteral("updateQR: ") + core.display.qrHint);
    HintsLineShow(100, core.display.qrHint);
}

// x is measured from the left edge of the status bar and not from the panel clicked; eventFilter
// converts it.
void TMainShell::sStatusBar1MouseUp(int x)
{
    // Panels 0 to 2 open the history; panel 3 (the update download) does not.
    if (x > statusPanel2->geometry().right())
        return;
    openStatusbarLog();
    core.sStatusBar1MouseUp();
}

void TMainShell::openStatusbarLog()
{
    // The window is made on first use and then kept; FormShow gives it the current list at each
    // opening.
    if (!statusbarLogForm)
        statusbarLogForm = new TstatusbarLogForm(&form_);
    statusbarLogForm->FormShow(App ? App->statusbarLog2 : QStringList());
    statusbarLogForm->show();
    statusbarLogForm->raise();
}

// The y of 0 is also the mark by which placeOverlays knows to leave the panel at the top.
void TMainShell::WraningPanelMouseDown() { WraningPanel->move(WraningPanel->x(), 0); }

void TMainShell::showToast(const QString& text)
{
    if (App)
        App->Log(text);
    if (!toastWindow) {
        // With no parent, the toast can be seen while the main window is hidden or minimised.
        toastWindow = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        toastWindow->setObjectName(QStringLiteral("toast"));
        toastWindow->setWordWrap(true);
        toastWindow->setAlignment(Qt::AlignCenter);
        toastWindow->setMinimumSize(300, 50);
        toastWindow->setStyleSheet(QStringLiteral("background: #ffffe1; color: black; border: 1px solid #767676; padding: 4px;"));
    }
    toastWindow->setText(text);
    // The size must follow the new text, because the same label is used for every toast.
    toastWindow->adjustSize();
    toastWindow->move(QCursor::pos());
    toastWindow->show();
    toastWindow->raise();
    // Starting again replaces the time left, so a second toast gets its full 3.5 seconds.
    toastTimer_.start(3500);
}

void TMainShell::trayNotification(const QString& title, const QString& text, bool error)
{
    // Asked again at each notice, since a desktop can lose its notification area while the program
    // runs. Errors stay three times as long as other notices: 7.5 seconds against 2.5.
    if (JvTrayIcon1 && QSystemTrayIcon::isSystemTrayAvailable()) {
        JvTrayIcon1->showMessage(title, text, error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                                 error ? 7500 : 2500);
        return;
    }
    // No notification area (offscreen, bare X, some desktops): the hint line shows it, or a toast
    // while the side panel is open (the hint line drops such notices then).
    if (core.display.workPanelOpen)
        showToast(title + QStringLiteral(": ") + text);
    else
        HintsLineShow(TMainShellCore::trayHintKind(error), title + QStringLiteral(": ") + text);
}

// The core is given the time as an argument, taken here at the moment of the call.
void TMainShell::HintsLineShow(int typpe, const QString& err) { core.HintsLineShow(typpe, err, zsys::Clock::nowDays()); }

void TMainShell::setIdle(bool visible, int seconds)
{
    TacTitleBarIdle->setVisible(visible);
    // The seconds are kept on the label as a property and not shown.
    TacTitleBarIdle->setProperty("Tag", seconds);
}

// Watches events without consuming them: the base class returns false, so buttons still click and
// panels still handle their own mouse events.
bool TMainShell::eventFilter(QObject* watched, QEvent* e)
{
    // Keyboard focus counts as hovering, so the button answers to Tab as it does to the mouse.
    if (watched == SpeedButtonQR) {
        if (e->type() == QEvent::Enter || e->type() == QEvent::FocusIn)
            guarded("SpeedButtonQRMouseEnter", [&] { core.SpeedButtonQRMouseEnter(); });
        else if (e->type() == QEvent::Leave || e->type() == QEvent::FocusOut)
            guarded("SpeedButtonQRMouseLeave", [&] {
                // Moving from the button onto the panel keeps it open for the click.
                if (!QRPanel->isVisible() || !QRPanel->underMouse())
                    core.SpeedButtonQRMouseLeave();
            });
    }
    // The release comes before the click: Ctrl there first stores a place on the screen.
    if (watched == sSpeedButtonFX && (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::KeyRelease)) {
        // Both event types tested above derive from QInputEvent, so one cast serves for the
        // modifiers.
        const auto mods = static_cast<QInputEvent*>(e)->modifiers();
        // A push button clicks on the release of Space, so other keys are left out. The mouse test
        // stands first so that the key cast is not made on a mouse event.
        if (e->type() == QEvent::MouseButtonRelease || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space)
            guarded("sSpeedButtonFXMouseUp", [&] { form_.sSpeedButtonFXMouseUp(mods); });
    }
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
        // badge() puts the filter on a button before the pointer to its badge is stored, so events
        // during construction can find a null here. Hidden badges are skipped and placed when
        // shown.
        for (auto* b : {BugsBadgeBtn, updateBadgeBtn, bedPlayerBadgeBtn})
            if (b && b->parentWidget() == watched && b->isVisible())
                placeBadge(b);
    }
    if (watched == WraningPanel && e->type() == QEvent::MouseButtonPress)
        WraningPanelMouseDown();
    if (e->type() == QEvent::MouseButtonRelease &&
        (watched == sStatusBar1 || watched == statusPanel0 || watched == statusPanel1 || watched == statusPanel2 ||
         watched == statusPanel3)) {
        auto* me = static_cast<QMouseEvent*>(e);
        // Positions come relative to the widget clicked. A click 20 px into a panel that starts at
        // 306 becomes 326, which can be compared with the panels' edges in the bar.
        const int x = static_cast<QWidget*>(watched)->mapTo(sStatusBar1, me->position().toPoint()).x();
        guarded("sStatusBar1MouseUp", [&] { sStatusBar1MouseUp(x); });
    }
    return QObject::eventFilter(watched, e);
}
