/*
 * Paints the frameless splash window and feeds it progress lines. TApp's splash methods create,
 * show, move and destroy the one box held in AboutBox, while followSplash connects TApp's
 * splashLine signal to it. A line goes through progress() into addLine(), which stores it, and
 * showLines() then puts the newest ones into the label. An error line sets freezeHint, after which
 * addLine() drops ordinary lines, so the error stays in view.
 */
#include "mainwindow/About.h"

#include "core/Guarded.h"
#include "core/AppUnit.h"
#include "pagekit/AppWindowSide.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QUrl>

QPointer<TAboutBox> AboutBox;

namespace {

constexpr int kKeptLines = 200;  // the label shows the newest that fit; older ones are dropped

QRect primaryScreen()
{
    // Without a screen a fixed rectangle is used, so the centring sums still have something to
    // work on.
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1280, 1024);
}

QFont dejaVu(int pixelSize, QFont::Weight weight)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QLabel* whiteLabel(QWidget* parent, const char* name, const QString& text, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return l;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Zorvane 2020"));
    setAccessibleName(QStringLiteral("О программе"));
    setFixedWidth(kWidth);
    resize(kWidth, kHeight);
    const QRect screen = primaryScreen();
    // On a 1920 by 1080 screen the centres are (959, 539) and (243, 182), which puts the window at
    // (716, 357).
    move(screen.center() - rect().center());

    Marquee = new QProgressBar(this);
    Marquee->setObjectName(QStringLiteral("Marquee"));
    Marquee->setRange(0, 0);  // running without an end
    Marquee->setTextVisible(false);
    Marquee->setFixedHeight(7);
    Marquee->setAccessibleName(QStringLiteral("Запуск"));

    NameLabel = whiteLabel(this, "NameLabel", QStringLiteral("Зорвейн"), dejaVu(40, QFont::Bold));
    NameLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    TaglineLabel = whiteLabel(this, "TaglineLabel", QStringLiteral("умная система автономного радиовещания"),
                              dejaVu(15, QFont::Normal));
    TaglineLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    LinkLabel = whiteLabel(this, "LinkLabel", QString(), dejaVu(13, QFont::Normal));
    LinkLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    LinkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    LinkLabel->setFocusPolicy(Qt::StrongFocus);
    connect(LinkLabel, &QLabel::linkActivated, this, [](const QString& link) {
        guarded("AboutBox.link", [&] {
            if (!QDesktopServices::openUrl(QUrl(link)) && App)
                App->Log(QStringLiteral("Нет браузера, адрес: ") + link);
        });
    });
    ProgressLabel = whiteLabel(this, "ProgressLabel", QString(), dejaVu(12, QFont::Normal));
    ProgressLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    ProgressLabel->setMaximumSize(450, 350);
    ProgressLabel->setWordWrap(false);
    lines_ << QStringLiteral("Zorvane Broadcasting System");
    showLines();
    // A click on these labels must hide the box as a click on the picture does. LinkLabel is left
    // out, because the filter would swallow the mouse release that activates its link.
    for (QWidget* w : {static_cast<QWidget*>(NameLabel), static_cast<QWidget*>(TaglineLabel),
                       static_cast<QWidget*>(ProgressLabel)})
        w->installEventFilter(this);
    // A hidden widget gets its resize event only when it is about to be shown, so the children are
    // laid out here by hand. The null event is harmless, as the handler does not use it.
    resizeEvent(nullptr);
}

void TAboutBox::setLink(const QString& address)
{
    // An address without a scheme parses with no host and is then shown whole. Both parts are
    // escaped below, so a quote in the address cannot end the href attribute early.
    const QString shown = QUrl(address).host().isEmpty() ? address : QUrl(address).host();
    LinkLabel->setText(QStringLiteral("<a style=\"color: #ffe28a;\" href=\"") + address.toHtmlEscaped() +
                       QStringLiteral("\">") + shown.toHtmlEscaped() + QStringLiteral("</a>"));
    LinkLabel->setAccessibleName(shown);
}

void TAboutBox::progress(const QString& s)
{
    // A worker's line waits in the queue; the worker goes on. The frozen flag counts when the
    // line is shown, so a line queued before an error's freeze is still shown in its order.
    if (QCoreApplication::instance() && QThread::currentThread() != thread()) {
        // The box may be deleted while the line waits in the queue, so the call checks a guarded
        // pointer before using it.
        QPointer<TAboutBox> self(this);
        QMetaObject::invokeMethod(this, [self, s] {
            if (self)
                guarded("AboutBox.progress", [&] { self->addLine(s); });
        }, Qt::QueuedConnection);
        return;
    }
    addLine(s);
}

void TAboutBox::addLine(const QString& s)
{
    // The test sits here, past the thread switch, so direct and queued lines obey the same freeze.
    if (freezeHint)
        return;
    lines_ << s;
    while (lines_.size() > kKeptLines)
        lines_.removeFirst();
    showLines();
    // Paints at once instead of waiting for the event loop, so the line appears even while the
    // main thread is busy starting up.
    ProgressLabel->repaint();
}

QString TAboutBox::text() const { return lines_.join(QStringLiteral("\r\n")); }

void TAboutBox::clearProgress()
{
    lines_.clear();
    showLines();
}

void TAboutBox::showLines()
{
    // The newest lines that fit above the bottom edge.
    const int fit = std::max(1, ProgressLabel->maximumHeight() / std::max(1, ProgressLabel->fontMetrics().lineSpacing()));
    // With a line spacing of 14 pixels, the label's limit gives 350 / 14 = 25 rows and the full
    // window (365 - 120) / 14 = 17, so 17 are shown. Of 40 stored lines these are the last 17. The
    // inner max guards the division against a zero spacing, and the outer one keeps at least one
    // row.
    const int rows = std::max(1, std::min(fit, (height() - 120) / std::max(1, ProgressLabel->fontMetrics().lineSpacing())));
    ProgressLabel->setText(lines_.mid(std::max<qsizetype>(0, lines_.size() - rows)).join(QLatin1Char('\n')));
}

// Only the height and the vertical place change; x stays. On a screen 1080 high with its top at 0,
// up gives a height of 182 at y = -1080, and down gives 365 at y = 357.
void TAboutBox::FormMove(bool up)
{
    const QRect screen = primaryScreen();
    if (up) {
        resize(width(), kHeight / 2);
        move(x(), screen.top() - screen.height());
    } else {
        resize(width(), kHeight);
        move(x(), screen.top() + (screen.height() - kHeight) / 2);
    }
}

void TAboutBox::resizeEvent(QResizeEvent*)
{
    const int w = width();
    Marquee->setGeometry(0, 0, w, 7);
    NameLabel->setGeometry(20, 18, w - 40, 50);
    TaglineLabel->setGeometry(20, 70, w - 40, 22);
    LinkLabel->setGeometry(20, 94, w - 40, 20);
    // The progress area takes what the header leaves, between 20 and 350 pixels. A height of 365
    // gives 235 and the half height of 182 gives 52, so in both cases its top is at 118. The row
    // count depends on the height, so the lines are laid out again afterwards.
    const int ph = std::min(350, std::max(20, height() - 130));
    ProgressLabel->setGeometry(18, height() - ph - 12, std::min(450, w - 36), ph);
    showLines();
}

void TAboutBox::paintEvent(QPaintEvent*)
{
    // A picture of our own: a night-blue sky with a transmitter's rings, stretched to the window.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(0x10, 0x2a, 0x5c));
    sky.setColorAt(1, QColor(0x05, 0x0b, 0x1e));
    p.fillRect(rect(), sky);
    const QPointF mast(width() * 0.2, height() * 0.42);
    // The rings fade outwards: radii 18, 36, 54 and 72 get alpha 58, 46, 34 and 22.
    for (int i = 1; i <= 4; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 70 - i * 12), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(mast, 18.0 * i, 18.0 * i);
    }
    QPainterPath tower;
    tower.moveTo(mast);
    tower.lineTo(mast.x() - 22, mast.y() + 110);
    tower.lineTo(mast.x() + 22, mast.y() + 110);
    tower.closeSubpath();
    p.setPen(QPen(QColor(0xff, 0xe2, 0x8a), 2));
    p.drawPath(tower);
    p.setBrush(QColor(0xff, 0x55, 0x33));
    p.drawEllipse(mast, 5, 5);
    // One etched, flat border in place of a frame.
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(0, 0, 0, 160));
    // An outline drawn with a one pixel pen reaches one pixel past the rectangle's size, so the
    // right and bottom edges are pulled in to stay inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(255, 255, 255, 90));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

bool TAboutBox::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonRelease) {
        hide();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

void TAboutBox::mouseReleaseEvent(QMouseEvent* e)
{
    hide();
    e->accept();
}

// The data module's splash, which the about box shows (its window side).
void TApp::ShowSplash(bool clear)
{
    // The hooks are set before the box exists, which works because they look AboutBox up each time
    // they run.
    TAboutBox::followSplash(*this);
    if (!AboutBox)
        AboutBox = new TAboutBox();
    if (clear)
        AboutBox->clearProgress();
    AboutBox->show();
    // Draws the box immediately, since the caller may keep the main thread busy for a while after
    // this.
    AboutBox->repaint();
    AboutBox->raise();
}

void TApp::CloseSplash()
{
    // The box stays for one more second so the last lines can be read. The global pointer is
    // cleared before closing, so code that runs during the close finds no box and a later
    // ShowSplash makes a new one.
    QTimer::singleShot(1000, this, [] {
        if (AboutBox) {
            TAboutBox* box = AboutBox;
            AboutBox = nullptr;
            box->close();
            box->deleteLater();
        }
    });
}

void TApp::SplashMove(bool up)
{
    if (AboutBox)
        AboutBox->FormMove(up);
}

void TAboutBox::followSplash(TApp& app)
{
    TAppWindowSide& side = app.windowSide();
    // The flag lives with the application's window side, not with the box, so making a second box
    // does not connect again and show each line twice.
    if (side.splashFollowed)
        return;
    side.splashFollowed = true;
    // Queued: lines come from any thread, and a line waits for a box made after it.
    QObject::connect(&app, &TApp::splashLine, &app, [](const QString& s, bool error) {
        if (!AboutBox)
            return;
        if (!error) {
            AboutBox->progress(s);
            return;
        }
        // The frozen hint keeps an error and hides the lines after it.
        AboutBox->freezeHint = false;
        // A second error arrives while the first still holds the freeze, so the flag is lifted
        // just for this line.
        AboutBox->progress(s);
        AboutBox->freezeHint = true;
    }, Qt::QueuedConnection);
    app.windowHooks.splashShown = [] { return AboutBox && AboutBox->isVisible(); };
    app.windowHooks.siteLink = [](const QString& site) {
        if (AboutBox)
            AboutBox->setLink(site);
    };
}
