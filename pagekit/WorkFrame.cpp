/*
 * Gives work pages their common services: dialogs and timed hints, delayed steps, checked settings
 * writes and the choice of a row picture. Pages reach the dialogs through pageDialogs, which
 * returns the replacement set by setPageDialogs or else the Qt implementation here. Hints share a
 * single popup that is rebuilt when the window it belongs to changes. Settings writes look up the
 * file each time, and a failed one is both logged and shown. Delayed steps are bound to the page
 * and keep their exceptions from reaching the event loop.
 */
#include "pagekit/WorkFrame.h"

#include "core/AppUnit.h"
#include "core/WebModulePort.h"
#include "pagekit/PictureFile.h"

#include <QBuffer>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace {

// A page's timed hint. Not QToolTip: a tool tip goes at the next key press or focus change, so a
// refusal answered to Enter or Space vanished before anyone saw it. This one stays its time; a
// click on it, or the next hint, puts it away.
class PageHint : public QLabel {
public:
    explicit PageHint(QWidget* owner) : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("pageHint"));
        // Showing the hint must not take the keyboard focus away from the control that caused it.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setTextFormat(Qt::RichText);
        setPalette(QToolTip::palette());
        setFont(QToolTip::font());
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setAutoFillBackground(true);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setMargin(4);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
    }
    // Shows html with its top edge centred under anchor (global), kept on the screen.
    void showUnder(QPoint anchor, const QString& html, int ms)
    {
        setText(html);
        // The label has to take the size of the new text before width and height are used to place
        // it.
        adjustSize();
        QPoint pos(anchor.x() - width() / 2, anchor.y() + 2);
        if (QScreen* screen = QGuiApplication::screenAt(anchor)) {
            const QRect room = screen->availableGeometry();
            // The inner max keeps the upper bound from falling below the lower one, which clamp
            // does not allow, when the hint is wider than the screen. A hint 300 wide at anchor x
            // 100 would start at -50 and is moved to the screen's left edge.
            pos.setX(std::clamp(pos.x(), room.left(), std::max(room.left(), room.right() - width())));
            if (pos.y() + height() > room.bottom())
                pos.setY(anchor.y() - height() - 24);
        }
        move(pos);
        show();
        raise();
        // Restarts a running countdown, so a new text gets its full time, at least half a second.
        timer_.start(std::max(500, ms));
    }

protected:
    void mousePressEvent(QMouseEvent*) override { hide(); }

private:
    QTimer timer_;
};

// One hint at a time, owned by the window it speaks of (it goes with that window).
void showPageHint(QWidget* at, QPoint anchor, const QString& html, int ms)
{
    // A QPointer, because the popup is deleted together with its owner window and must then read
    // as null.
    static QPointer<PageHint> popup;
    QWidget* owner = at ? at->window() : nullptr;
    // A hint for another window needs a new popup, since the owner is given at construction.
    // Without a control the owner is null and the popup has no parent.
    if (popup && popup->parentWidget() != owner)
        delete popup.data();
    if (!popup)
        popup = new PageHint(owner);
    popup->showUnder(anchor, html, ms);
}

QString hintHtml(const QString& text, const QString& title)
{
    // Escaping comes before the breaks are inserted, or the break tags would be shown as text.
    // Lines are separated by a CR LF pair.
    QString html = text.toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    if (!title.isEmpty())
        html = QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>") + html;
    return html;
}

// The program's own: message boxes, timed hints and the file dialog.
class QtPageDialogs : public IPageDialogs {
public:
    bool askYesNo(QWidget* page, const QString& text, const QString& caption) override
    {
        // Blocks until answered. No is the default button, and any result other than Yes counts as
        // a refusal.
        return QMessageBox::question(page, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    void message(QWidget* page, const QString& text, const QString& caption, bool error) override
    {
        // Not modal: the air and its timers go on while it is open.
        auto* box = new QMessageBox(error ? QMessageBox::Warning : QMessageBox::Information, caption, text,
                                    QMessageBox::Ok, page ? page->window() : nullptr);
        box->setObjectName(QStringLiteral("pageMessage"));
        // The caller does not wait for the box and keeps no pointer to it, so the box frees itself
        // when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (App)
            App->closeOnEscMessage(box);
        box->show();
    }
    void hint(QWidget* at, const QString& text, int ms, const QString& title) override
    {
        // The anchor is the middle of the control's lower edge: (40, 24) for a control of 80 x 24,
        // mapped to the screen. A hidden control has no useful place, so the mouse position serves
        // instead.
        const QPoint pos = at && at->isVisible() ? at->mapToGlobal(QPoint(at->width() / 2, at->height())) : QCursor::pos();
        showPageHint(at, pos, hintHtml(text, title), ms);
    }
    void hintAt(QWidget* at, const QRect& area, const QString& text, int ms) override
    {
        if (!at || !at->isVisible()) {
            hint(at, text, ms, {});
            return;
        }
        // area is in the coordinates of at, not of the screen.
        showPageHint(at, at->mapToGlobal(QPoint(area.center().x(), area.bottom())), hintHtml(text, {}), ms);
    }
    QString openFileName(QWidget* page, const QString& title, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(page, title, QString(), filter);
    }
    QString folderName(QWidget* page, const QString& title, const QString& startFolder) override
    {
        return QFileDialog::getExistingDirectory(page, title, startFolder);
    }
};

QtPageDialogs& qtDialogs()
{
    static QtPageDialogs d;
    return d;
}

// Not owned: whoever sets it keeps the object alive until another, or nullptr, is set.
IPageDialogs* g_dialogs = nullptr;

}  // namespace

// Chosen anew on each call, so a replacement takes effect at the next dialog.
IPageDialogs& pageDialogs() { return g_dialogs ? *g_dialogs : qtDialogs(); }

void setPageDialogs(IPageDialogs* dialogs) { g_dialogs = dialogs; }

void TWorkFrame::later(int ms, const QString& what, std::function<void()> step)
{
    // The page is the timer's context: freeing the page drops the step.
    QTimer::singleShot(std::max(0, ms), Qt::PreciseTimer, this, [what, step = std::move(step)] {
        try {
            step();
        } catch (const std::exception& e) {
            log(what + QStringLiteral(": err: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            log(what + QStringLiteral(": err"));
        }
    });
}

// The pointer is borrowed from App, which owns the file. Callers have to allow for null.
zsys::IniFile* TWorkFrame::ini() { return App ? App->Ini.get() : nullptr; }

void TWorkFrame::log(const QString& line)
{
    if (App)
        App->Log(line);
}

void TWorkFrame::reportFailedWrite(const QString& section, const QString& key)
{
    log(QStringLiteral("настройка не записана: ") + section + QLatin1Char('/') + key);
    dialogs().message(this,
                      QStringLiteral("Настройка не сохранена: файл настроек недоступен для записи (") + section +
                          QLatin1Char('/') + key + QStringLiteral(")."),
                      QStringLiteral("Настройки"), true);
}

// Without a settings file the call does nothing. lastWriteOk is asked straight after the write
// because it tells of the latest one; the other write methods follow the same pattern.
void TWorkFrame::writeBool(const QString& section, const QString& key, bool value)
{
    if (auto* f = ini()) {
        f->writeBool(section, key, value);
        if (!f->lastWriteOk())
            reportFailedWrite(section, key);
    }
}

void TWorkFrame::writeInteger(const QString& section, const QString& key, int value)
{
    if (auto* f = ini()) {
        f->writeInteger(section, key, value);
        if (!f->lastWriteOk())
            reportFailedWrite(section, key);
    }
}

void TWorkFrame::writeString(const QString& section, const QString& key, const QString& value)
{
    if (auto* f = ini()) {
        f->writeString(section, key, value);
        if (!f->lastWriteOk())
            reportFailedWrite(section, key);
    }
}

void TWorkFrame::writeFloat(const QString& section, const QString& key, double value)
{
    if (auto* f = ini()) {
        f->writeFloat(section, key, value);
        if (!f->lastWriteOk())
            reportFailedWrite(section, key);
    }
}

// Returns the bytes of a BMP file. Cancelling gives an empty array without a message, while a
// refused file gives one after a message.
QByteArray TWorkFrame::chooseRowPicture(const QString& title, const QString& caption)
{
    const QString file =
        dialogs().openFileName(this, title, QStringLiteral("Все картинки (*.gif *.jpg *.jpeg *.png);;Все файлы (*)"));
    if (file.isEmpty())
        return {};
    QString error;
    // Without the web module the file is not read at all; the null picture leads to the same
    // refusal, with no reason in it.
    const QImage bmp = webModule() ? pictureOfFile(file, error) : QImage();
    if (bmp.isNull()) {
        dialogs().message(this, QStringLiteral("Ошибка. ") + error + QStringLiteral("\r\n\r\nРазрешены png, jpg, bmp (max 1500px)"),
                          caption, true);
        return {};
    }
    QByteArray bytes;
    // The buffer writes into bytes itself, so the array holds the picture once save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bmp.save(&buffer, "BMP");
    return bytes;
}
