#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <functional>

namespace zsys {
class IniFile;
}

// What a page asks of the person in front of it: questions, messages, timed hints and file
// choices, in one place. The program shows them as message boxes and the window shell's hints;
// tests answer and record them. Main thread only.
class IPageDialogs {
public:
    virtual ~IPageDialogs() = default;
    // A Yes/No question; only Yes goes on.
    virtual bool askYesNo(QWidget* page, const QString& text, const QString& caption) = 0;
    virtual void message(QWidget* page, const QString& text, const QString& caption, bool error) = 0;
    // A hint beside a control (nullptr: at the mouse) that goes after ms; title may be empty.
    virtual void hint(QWidget* at, const QString& text, int ms, const QString& title = {}) = 0;
    // The same under an area of at (a row's button painted inside a grid, say).
    virtual void hintAt(QWidget* at, const QRect& area, const QString& text, int ms)
    {
        (void)area;
        hint(at, text, ms);
    }
    // A file to open; empty when the person cancelled.
    virtual QString openFileName(QWidget* page, const QString& title, const QString& filter) = 0;
    // A folder, browsing from startFolder; empty when the person cancelled.
    virtual QString folderName(QWidget* page, const QString& title, const QString& startFolder)
    {
        (void)page, (void)title, (void)startFolder;
        return {};
    }
};

// The dialogs the pages use now; setPageDialogs(nullptr) brings back the program's own.
IPageDialogs& pageDialogs();
void setPageDialogs(IPageDialogs* dialogs);

// A work page shown in the main window's container panel: settings pages, profile pages and
// library pages.
//
// The protocol: init clears inited, fills the controls from the settings file (each key read
// where it is used, with that place's default), starts what the page needs and sets inited last.
// Change handlers write their key at once, but only while inited is set, so filling the controls
// writes nothing. Inout writes nothing: it clears inited and stops what the page started, and may
// be called more than once.
class TWorkFrame : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void init() { inited = true; }
    virtual void Inout() { inited = false; }
    bool inited = false;

    // While one lives, the page is changing its own controls and the change handlers ignore it.
    class SelfChange {
    public:
        explicit SelfChange(TWorkFrame* page) : page_(page) { ++page_->selfChange_; }
        ~SelfChange()
        {
            if (page_)
                --page_->selfChange_;
        }
        SelfChange(const SelfChange&) = delete;
        SelfChange& operator=(const SelfChange&) = delete;

    private:
        QPointer<TWorkFrame> page_;
    };
    bool selfChange() const { return selfChange_ > 0; }

    // A step that runs ms later on the main thread while this page lives; a freed page's step
    // never runs, and a failing step is logged under what.
    void later(int ms, const QString& what, std::function<void()> step);

    // The settings file, or nullptr before the core has one.
    static zsys::IniFile* ini();
    // Writes go through here so that a write that did not reach the disk is said, not hidden.
    void writeBool(const QString& section, const QString& key, bool value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeFloat(const QString& section, const QString& key, double value);
    static void log(const QString& line);

protected:
    IPageDialogs& dialogs() const { return pageDialogs(); }
    // A row's picture: chosen in the open dialog, made small by the web module, as BMP bytes.
    // Empty when the person cancelled or the file was refused (which is said, under caption).
    QByteArray chooseRowPicture(const QString& title, const QString& caption);

private:
    void reportFailedWrite(const QString& section, const QString& key);
    int selfChange_ = 0;
};

// The look of a side-menu button: "SELBTN" while its page or section is shown, "LBTN" otherwise.
// The style sheet of the window picks it up through the property.
inline void setSkinSection(QAbstractButton* button, const QString& section)
{
    if (!button || button->property("skinSection").toString() == section)
        return;
    button->setProperty("skinSection", section);
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}
