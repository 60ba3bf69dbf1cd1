// The data module's window side: the work frames, the program's cursors and colours, the
// station logo pictures, the Esc message and the application's input events. Only the
// program's windows link this; the logic never calls it.
#include "core/AppUnit.h"
#include "pagekit/AppWindowSide.h"

#include "core/Resources.h"
#include "platform/sys/Desktop.h"
#include "pagekit/WorkFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace {

// The application's input events go to App: activity and the main window's return.
class TAppEventWatch : public QObject {
public:
    // The application object is also the parent, so the filter is deleted with it and app_ stays
    // valid for the filter's whole life.
    explicit TAppEventWatch(TApp* app) : QObject(app), app_(app) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        app_->ApplicationEvents1Message(watched, event);
        // False lets the event go on to its receiver; the filter only observes.
        return false;
    }

private:
    TApp* app_;
};

// A filter on the application sees an input event for the native QWindow as well as for the
// widget, so both kinds are asked. A receiver that is neither counts as active.
bool windowIsActive(QObject* receiver)
{
    if (auto* w = qobject_cast<QWidget*>(receiver))
        return w->isActiveWindow();
    if (auto* win = qobject_cast<QWindow*>(receiver))
        return win->isActive();
    return true;
}

void loadCursors(QMap<int, QCursor>& cursors)
{
    cursors.clear();
    // The category panels' drag cursor is drawn, not read from a file.
    cursors.insert(-23, categoryDragCursor());
    // Without the cursor files the program runs with the standard cursors.
    const QString arrow = zorvaneResource(QStringLiteral("img/arrow.cur"));
    // The drawn cursor is already in the map here, so it exists even without the files.
    if (arrow.isEmpty())
        return;
    const QString folder = QFileInfo(arrow).absolutePath() + QLatin1Char('/');
    static const char* const files[] = {"arrow.cur",     "drag.cur",      "drag_multi.cur", "dragCopy.cur",
                                        "dragCopy_multi.cur", "hand.cur", "arrowRed.cur", "arrowPlus.cur",
                                        "arrowMinus.cur", "arrowX.cur",   "arrowCopy.cur", "arrowSelect.cur"};
    // The numbers follow the order of the list, from 5 for arrow.cur to 16 for arrowSelect.cur, so
    // inserting a name in the middle would renumber the rest. A picture that fails to load leaves
    // its number without an entry, and lookups by value() then yield the standard arrow.
    for (int i = 0; i < 12; ++i) {
        const QPixmap pm(folder + QString::fromLatin1(files[i]));
        if (!pm.isNull())
            cursors.insert(5 + i, QCursor(pm, 0, 0));
    }
}

}  // namespace

QCursor categoryDragCursor()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPolygonF arrow({QPointF(1, 1), QPointF(1, 19), QPointF(6, 14), QPointF(10, 22), QPointF(13, 21),
                           QPointF(9, 13), QPointF(16, 13)});
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    // the copy mark
    p.setBrush(Qt::white);
    p.drawRect(QRectF(17.5, 17.5, 12, 12));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(23.5, 20), QPointF(23.5, 27));
    p.drawLine(QPointF(20, 23.5), QPointF(27, 23.5));
    // Painting has to end before the pixmap is handed to the cursor.
    p.end();
    // The hot spot (1, 1) is the tip of the arrow polygon.
    return QCursor(pm, 1, 1);
}

// Makes the window state on first use, also from const members. windowSide_ must be assigned
// before attachWindows is called, because that method calls back here and would otherwise recurse
// without end.
TAppWindowSide& TApp::windowSide() const
{
    if (!windowSide_) {
        windowSide_ = std::make_shared<TAppWindowSide>();
        windowSide_->colors[9] = QColor(Qt::black);
        const_cast<TApp*>(this)->attachWindows();
    }
    return *windowSide_;
}

void TApp::attachWindows()
{
    TAppWindowSide& w = windowSide();
    // When attachWindows is called first, windowSide() runs it a second time from inside. The
    // inner call installs the hooks and the outer one stops here, so the event filter is not
    // installed twice.
    if (w.hooksSet)
        return;
    w.hooksSet = true;
    if (qApp)
        qApp->installEventFilter(new TAppEventWatch(this));
    // The controls drag with the program's cursors and log their failures to its log.
    zctl::setControlHooks({[this](int no) { return cursors().value(no); }, [this](const QString& line) { Log(line); }});
    // The open page is left first, while the rest of the program still stands, and then the MIDI
    // window is freed. If that window was never made or is already gone, the pointer is null and
    // the delete does nothing.
    windowHooks.closing = [this] {
        inoutCurrentWorkrame();
        if (windowSide_)
            delete windowSide_->midiForm.data();
    };
    windowHooks.showDesktop = [] { zsys::showDesktop(); };
    windowHooks.fatal = [](const QString& text) {
        // On the offscreen platform nobody could dismiss a modal box, and the program would hang
        // in it.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("Зорвейн"), text);
    };
}

QMap<int, QCursor>& TApp::cursors()
{
    TAppWindowSide& w = windowSide();
    if (!w.cursorsLoaded) {
        // Set before loading, so missing cursor files are not searched for again on each call.
        w.cursorsLoaded = true;
        loadCursors(w.cursors);
    }
    return w.cursors;
}

QList<QImage>& TApp::logoImageList() { return windowSide().logos; }

QColor TApp::tracktypeColors(int type) const
{
    // Types -1 to 8 map to indexes 0 to 9; anything else is white. For example, type 3 reads index
    // 4, which is #FFA6FF in the light theme.
    if (type < -1 || type > 8)
        return QColor(Qt::white);
    TAppWindowSide& w = windowSide();
    // Filled once the settings are read, and again by each updatePrefsUI.
    if (!w.colorsFilled && Ini)
        const_cast<TApp*>(this)->updatePrefsUI();
    return w.colors[type + 1];
}

void TApp::updatePrefsUI()
{
    static const char* const light[] = {"#0000AA", "#C0C0C0", "#FFFFFF", "#AAFFAA", "#FFA6FF",
                                        "#BABA74", "#FFFFB9", "#EEEEEE", "#68FBD7"};
    static const char* const dark[] = {"#303030", "#808080", "#000000", "#1D611D", "#732173",
                                       "#4D4D17", "#424224", "#404040", "#19453A"};
    TAppWindowSide& w = windowSide();
    // Without settings the light colours are used.
    const bool isDark = Ini && Ini->readBool(QStringLiteral("ui"), QStringLiteral("dark"), false);
    for (int i = 0; i < 9; ++i)
        w.colors[i] = QColor(QString::fromLatin1(isDark ? dark[i] : light[i]));
    w.colorsFilled = true;
    // type 8 keeps the colour it had (black from the start)
}

void TApp::setWorkArea(QWidget* panelMain, QWidget* container)
{
    TAppWindowSide& w = windowSide();
    w.panelMain = panelMain;
    w.container = container;
}

// Opens a page or closes the current one. A class name with a button other than the selected one
// opens that page; an empty class name, or a second click on the selected button, takes the
// closing path at the end.
void TApp::OpenFrame(const QString& frameClass, const std::function<TWorkFrame*()>& create, QAbstractButton* SelectBtn)
{
    TAppWindowSide& w = windowSide();
    if (!frameClass.isEmpty() && SelectBtn != CurrentWorkBtn) {
        setSkinSection(CurrentWorkBtn, QStringLiteral("LBTN"));
        CurrentWorkBtn = SelectBtn;
        setSkinSection(SelectBtn, QStringLiteral("SELBTN"));
        // The page can already be open while its button is not the selected one, as after
        // TMenuFrame::leaveOpenPage. Then only the selection moves, and the page keeps its state.
        if (CurrentWorkFrame && QString::fromLatin1(CurrentWorkFrame->metaObject()->className()) == frameClass)
            return;
        // The old page is left before the new one is created, so whatever it stores on leaving is
        // there for the new page to read. The old object is deleted only once its successor is in
        // place.
        inoutCurrentWorkrame();
        TWorkFrame* old = CurrentWorkFrame;
        TWorkFrame* frame = create ? create() : nullptr;
        CurrentWorkFrame = frame;
        // The host: the panel over the window's body, holding the container.
        if (w.panelMain && w.container) {
            w.container->show();
            w.panelMain->show();
            w.panelMain->raise();
            if (frame) {
                frame->setParent(w.container);
                // A move under a styled parent keeps the palette the frame was made with; it
                // takes the window's (the theme's) now.
                frame->setPalette(QPalette());
                w.container->layout()->addWidget(frame);
                frame->show();
            }
        }
        // Runs after the frame has its final parent and palette, and also when no work area has
        // been set.
        if (frame)
            frame->init();
        delete old;
        return;
    }
    // The page is left while it is still shown and its button still selected; only then are both
    // cleared and the work area hidden.
    inoutCurrentWorkrame();
    setSkinSection(CurrentWorkBtn, QStringLiteral("LBTN"));
    CurrentWorkBtn = nullptr;
    delete CurrentWorkFrame.data();
    CurrentWorkFrame = nullptr;
    if (w.container)
        w.container->hide();
    if (w.panelMain) {
        w.panelMain->hide();
        w.panelMain->lower();
    }
}

// Does nothing when no page is open, so callers need not check.
void TApp::inoutCurrentWorkrame()
{
    if (CurrentWorkFrame)
        CurrentWorkFrame->Inout();
}

void TApp::soon()
{
    // Not modal: the air and its timers go on while the message is open.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Сообщение от разработчиков"),
                                QStringLiteral("Эта возможность появится в следующей версии"), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("soonMessage"));
    // show() returns at once and nobody keeps the pointer, so the box frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    closeOnEscMessage(box);
    box->show();
}

// Averages a random value with each channel of Mix, which pulls the result towards that colour. A
// channel of 255 gives 127 to 255, and a channel of 0 gives 0 to 127.
QColor TApp::GenerateRandomColor(const QColor& Mix)
{
    // QColor holds RGB values already; a palette role would have been resolved by the caller.
    auto* rnd = QRandomGenerator::global();
    const auto mixed = [rnd](int channel) { return (int(rnd->bounded(256)) + channel) / 2; };
    return QColor(mixed(Mix.red()), mixed(Mix.green()), mixed(Mix.blue()));
}

void TApp::closeOnEscMessage(QWidget* window)
{
    if (!window)
        return;
    // The window is the connection's context object, so Qt drops the connection when the window is
    // destroyed and the captured pointer is not used afterwards.
    connect(this, &TApp::escMessage, window, [this, window] {
        Log(QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(" ZRV_ESC_MSG"));
        window->close();
    });
}

void TApp::ApplicationEvents1Message(QObject* receiver, QEvent* event)
{
    // Called from an event filter, and Qt does not support exceptions passing through its event
    // delivery, so they are logged here.
    try {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowStateChange) {
            auto* w = qobject_cast<QWidget*>(receiver);
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            const IMainForm* form = mainForm();
            // Only the main window going from minimized to not minimized counts as a restore. The
            // event carries the old state and the widget already has the new one. The cast is
            // needed because the interface part of the object can lie at another address than its
            // QWidget part.
            if (w && w->isWindow() && form && dynamic_cast<const IMainForm*>(w) == form &&
                change->oldState().testFlag(Qt::WindowMinimized) && !w->isMinimized())
                ApplicationEvents1Restore();
            return;
        }
        Qt::MouseButton button = Qt::NoButton;
        Qt::KeyboardModifiers modifiers;
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            modifiers = static_cast<QKeyEvent*>(event)->modifiers();
        } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            button = static_cast<QMouseEvent*>(event)->button();
        } else if (type != QEvent::Wheel) {
            // Mouse moves, button releases, timers and paints end here and do not count as
            // activity. A wheel turn goes on with no button and no modifiers.
            return;
        }
        noteActivity(zapp::activityCode(type, button, modifiers, windowIsActive(receiver)));
    } catch (const std::exception& e) {
        Log(QStringLiteral("ApplicationEvents1Message: ") + QString::fromUtf8(e.what()));
    }
}
