/*
 * Gives the pages their shared services: dialogs and hints, delayed steps, logging, settings
 * writes and the choice of a picture. Page code reaches dialogs through one replaceable interface,
 * which falls back to Qt's own boxes when nothing was set. Settings writes go to the ini file
 * owned by App, and a failed one is both logged and shown to the user. Without App, logging and
 * settings writes quietly do nothing.
 */
#include "settings/WorkFrame.h"

#include "core/AppUnit.h"
#include "core/WebUnit.h"

#include <QBuffer>
#include <QCursor>
#include <QImage>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QToolTip>

namespace {

// The program's own: message boxes, tool-tip hints and the file dialog.
class QtPageDialogs : public IPageDialogs {
public:
    // No is the default button, so a stray Enter does not confirm; closing the box also counts as
    // no.
    bool askYesNo(QWidget* page, const QString& text, const QString& caption) override
    {
        return QMessageBox::question(page, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    void message(QWidget* page, const QString& text, const QString& caption, bool error) override
    {
        // Not modal: the air and its timers go on while it is open.
        auto* box = new QMessageBox(error ? QMessageBox::Warning : QMessageBox::Information, caption, text,
                                    QMessageBox::Ok, page ? page->window() : nullptr);
        box->setObjectName(QStringLiteral("pageMessage"));
        // Nobody keeps a pointer to the box after show(), so it frees itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (App)
            App->closeOnEscMessage(box);
        box->show();
    }
    void hint(QWidget* at, const QString& text, int ms, const QString& title) override
    {
        // Escaping comes before the line breaks are put in; the other way round the <br> tags
        // would be shown as text.
        QString html = text.toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        if (!title.isEmpty())
            html = QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>") + html;
        // The hint hangs from the middle of the widget's lower edge. A null or hidden widget has
        // no useful place on screen, so the mouse position is used instead.
        const QPoint pos = at && at->isVisible() ? at->mapToGlobal(QPoint(at->width() / 2, at->height())) : QCursor::pos();
        QToolTip::showText(pos, html, at, {}, ms);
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

IPageDialogs* g_dialogs = nullptr;

}  // namespace

IPageDialogs& pageDialogs() { return g_dialogs ? *g_dialogs : qtDialogs(); }

// The pointer is kept but not owned: the object must outlive its use here, and null brings the
// built-in dialogs back.
void setPageDialogs(IPageDialogs* dialogs) { g_dialogs = dialogs; }

// Runs step once after ms milliseconds, a negative delay counting as 0. The name in what only
// labels the log line if the step throws.
void TWorkFrame::later(int ms, const QString& what, std::function<void()> step)
{
    // The page is the timer's context: freeing the page drops the step.
    QTimer::singleShot(std::max(0, ms), Qt::PreciseTimer, this, [what, step = std::move(step)] {
        // Exceptions end here, because Qt does not support letting them pass through its event
        // loop.
        try {
            step();
        } catch (const std::exception& e) {
            log(what + QStringLiteral(": err: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            log(what + QStringLiteral(": err"));
        }
    });
}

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

// Like its three siblings below, this asks lastWriteOk straight after its own write, before
// another write can replace the result. With no ini file the value is dropped without a message.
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

// Returns the chosen picture re-encoded as BMP, whatever format the file had. An empty array means
// that the user cancelled or that the picture could not be loaded; in the second case the message
// was already shown here, so the caller need not report it.
QByteArray TWorkFrame::chooseRowPicture(const QString& title, const QString& caption)
{
    const QString file =
        dialogs().openFileName(this, title, QStringLiteral("Все картинки (*.gif *.jpg *.jpeg *.png);;Все файлы (*)"));
    if (file.isEmpty())
        return {};
    QString error;
    // With no WebDataModule the image stays null and takes the same path as an unreadable file,
    // with an empty reason.
    const QImage bmp = WebDataModule ? WebDataModule->getBmpOfFile(file, error) : QImage();
    if (bmp.isNull()) {
        dialogs().message(this, QStringLiteral("Ошибка. ") + error + QStringLiteral("\r\n\r\nРазрешены png, jpg, bmp (max 1500px)"),
                          caption, true);
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bmp.save(&buffer, "BMP");
    return bytes;
}
