/*
 * Lists the program's windows and knows how to bring each one up, hand it to a visitor and put it
 * away again. Most entries hold a function that opens the window through the main window's own
 * handlers or creates it, lets the event loop run, calls the visitor and closes the window. The
 * three menu-section entries hold no function, only the section, whose pages visitPages walks by
 * pressing their buttons. App and the main window must exist before a visit, and visits run one
 * after another, because they share the windows and App's current page.
 */
#include "mainwindow/WindowCatalog.h"

#include "core/AppUnit.h"
#include "web/QuestionnareUnit.h"
#include "web/WebServiceUi.h"
#include "mainwindow/About.h"
#include "mainwindow/ClockUnit.h"
#include "mainwindow/CreateTTSannouncementUnit.h"
#include "mainwindow/FxUnit.h"
#include "mainwindow/MainActivity.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/UpdateDialog.h"
#include "mainwindow/onAirUnit.h"
#include "mainwindow/statusbarLogViewer.h"
#include "programming/ClockDialogUnit.h"
#include "programming/ScheduleXLSparser.h"
#include "programming/TrackPropertiesWindow.h"
#include "programming/TrackScheduleWindow.h"
#include "programming/UnitFrameTracks.h"
#include "programming/UnitFrameTracksRotator2.h"
#include "settings/AudioDevicesDialogUnit.h"
#include "settings/DevReader.h"
#include "settings/MidiUnit.h"
#include "pagekit/WorkFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPropertyAnimation>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QPointer>

namespace zwin {

// The path the Excel import entry hands over in place of a file dialog. It is read when the import
// window asks for a file, so it must be set before that visit; left empty, the entry does not wait
// for the calendar to appear.
QString sampleMediaPlan;

namespace {

// Lets queued layout and show steps run, so the window is seen as a user sees it.
void settle()
{
    // Handling one event often queues others, such as a layout after a show, so one pass is not
    // enough. Each pass stops taking events after 20 ms.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the event loop until cond holds (a slide or a load ends); ms only ends a hung wait.
void waitUntil(const std::function<bool()>& cond, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested first, so one that already holds costs nothing. A timeout is not
    // reported: callers carry on with whatever state there is, and must test again anything they
    // rely on.
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

qint64 firstTrack(const char* where)
{
    // Picks the row with the longest title, and the smallest id among equals, so the same data
    // gives the same track on each run. The condition is joined into the statement as text, not
    // bound, so it has to be a literal like those passed in this file.
    return App->FDConnectionTracks
        .scalar(QStringLiteral("select id from tracks where ") + QString::fromUtf8(where) +
                    QStringLiteral(" order by length(title) desc, id limit 1"),
                0)
        .toLongLong();
}

// A window the entry made: visited, then closed and deleted.
void visitOwned(QWidget* w, const Visit& visit)
{
    // The visitor or close() may already have destroyed the window; the guard then turns null and
    // it is not deleted twice.
    QPointer<QWidget> guard(w);
    w->show();
    settle();
    visit(w);
    if (guard) {
        guard->close();
        delete guard.data();
    }
    settle();
}

// A window of the main window that it keeps for reuse: visited, then hidden.
void visitKept(QWidget* w, const Visit& visit)
{
    settle();
    if (!w)
        return;
    // The window is only closed here, not deleted, since the main window still holds its pointer.
    // A null window means the handler opened nothing, and the entry ends without a visit.
    visit(w);
    w->close();
    settle();
}

// Returns the window still open and filled with a track of type 3; each caller has to close it.
TTrackScheduleWindowForm* scheduleOfAnAdvert(TMainActivityForm& form)
{
    TTrackScheduleWindowForm* w = form.scheduleWindow();
    w->show();
    w->fillData(int(firstTrack("type=3")), QStringLiteral("tracks"));
    settle();
    return w;
}

// The schedule window's own modal dialog, visited where it opens.
void visitScheduleModal(TMainActivityForm& form, const Visit& visit,
                        const std::function<void(TTrackScheduleWindowForm&)>& openIt)
{
    TTrackScheduleWindowForm* w = scheduleOfAnAdvert(form);
    auto old = w->OnModal;
    // Takes the place of the window's own way of running a dialog: show() returns at once, so the
    // visitor is called from here with the dialog on screen, and no modal loop waits for a user.
    w->OnModal = [&](QDialog* d) {
        d->show();
        settle();
        visit(d);
        d->hide();
    };
    openIt(*w);
    // The handler above holds visit by reference, so it must not stay installed after this
    // function returns.
    w->OnModal = old;
    w->close();
    settle();
}

TFrameTracksRotator2* rotatorPage(TMainActivityForm& form)
{
    TFrameTracksRotator2* page = nullptr;
    // The name filter makes visitPages press a single button. The page stays open afterwards, so
    // the pointer is still good for the caller; it is null when the button is missing or the page
    // has another class.
    visitPages(form, MenuSection::Tracks, [&](const QString&) {
        if (!page)
            page = qobject_cast<TFrameTracksRotator2*>(App->CurrentWorkFrame.data());
    }, QStringLiteral("TracksSpeedButtonRotator2"));
    return page;
}

std::vector<WindowEntry> makeCatalog()
{
    // Nothing opens while the list is built. The functions capture nothing and get the main window
    // as an argument, so the catalogue does not depend on any window existing yet.
    std::vector<WindowEntry> c;
    c.push_back({QStringLiteral("Главное окно"), QStringLiteral("TMainActivityForm"), MenuSection::None, true,
                 [](TMainActivityForm& f, const Visit& v) {
                     settle();
                     v(&f);
                 }});
    c.push_back({QStringLiteral("Профиль"), QStringLiteral("TFrameProfile"), MenuSection::Profile, true, {}});
    c.push_back({QStringLiteral("Настройки"), QStringLiteral("TFrameOptions"), MenuSection::Options, true, {}});
    c.push_back({QStringLiteral("Треки и эфир"), QStringLiteral("TFrameTracks"), MenuSection::Tracks, true, {}});
    c.push_back({QStringLiteral("Джингл-машина"), QStringLiteral("TFxForm"), MenuSection::None, true,
                 [](TMainActivityForm& f, const Visit& v) {
                     f.sSpeedButtonFXClick(nullptr);
                     // FxForm is read only after the handler above has run, so a form created by
                     // that click is the one visited.
                     visitKept(FxForm, v);
                 }});
    c.push_back({QStringLiteral("On Air"), QStringLiteral("TonAirForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     f.sBitBtn1Click(nullptr);
                     visitKept(f.onAirForm, v);
                 }});
    c.push_back({QStringLiteral("Часы и Дата"), QStringLiteral("TClockForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     f.sTitleBar1Items0Click(nullptr);
                     visitKept(f.ClockForm, v);
                 }});
    c.push_back({QStringLiteral("Последние подсказки"), QStringLiteral("TstatusbarLogForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     f.shell().openStatusbarLog();
                     visitKept(f.shell().statusbarLogForm, v);
                 }});
    c.push_back({QStringLiteral("Добавить трек"), QStringLiteral("QFileDialog"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     f.sFloatButtons1Items1Click(nullptr);
                     settle();
                     // Found by object name among the main window's children, after settle() has
                     // let it open. Without a match there is no visit; reject() ends the dialog as
                     // Cancel does, with no file chosen.
                     if (QPointer<QFileDialog> d = f.findChild<QFileDialog*>(QStringLiteral("OpenDialog1"))) {
                         v(d);
                         d->reject();
                         settle();
                     }
                 }});
    c.push_back({QStringLiteral("Свойства трека"), QStringLiteral("TTrackPropertiesWindowForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     // The head below is a toggle: it is clicked only while unchecked, since a
                     // click on an open one would fold the panel.
                     QPointer<QWidget> w = TTrackPropertiesWindowForm::open(int(firstTrack("type=1")),
                                                                            QStringLiteral("tracks"), &f);
                     // With the song's formats open: the widest panel.
                     if (auto* head = w->findChild<QAbstractButton*>(QStringLiteral("CategoryPanel0")); head && !head->isChecked())
                         head->click();
                     visitOwned(w, v);
                 }});
    c.push_back({QStringLiteral("Свойства трека (wav)"), QStringLiteral("TTrackPropertiesWindowForm"), MenuSection::None,
                 false, [](TMainActivityForm& f, const Visit& v) {
                     // The same window as in the entry before, but on a track chosen by its file
                     // ending instead of its type.
                     QPointer<QWidget> w = TTrackPropertiesWindowForm::open(
                         int(firstTrack("filename like '%.wav'")), QStringLiteral("tracks"), &f);
                     visitOwned(w, v);
                 }});
    c.push_back({QStringLiteral("Расписание выходов"), QStringLiteral("TTrackScheduleWindowForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     TTrackScheduleWindowForm* w = scheduleOfAnAdvert(f);
                     visitKept(w, v);
                 }});
    c.push_back({QStringLiteral("Изменить выход ролика"), QStringLiteral("TScheduleItemDialogForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     visitScheduleModal(f, v, [](TTrackScheduleWindowForm& w) { w.openRuleDialogAtCell(w.days.colOfDay(w.logic.leftDay), 30);
                      });
                 }});
    c.push_back({QStringLiteral("Настройка рекламных окон"), QStringLiteral("TScheduleWelcomeForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     visitScheduleModal(f, v, [](TTrackScheduleWindowForm& w) { w.openScheduleWelcomeForm(); });
                 }});
    c.push_back({QStringLiteral("Распознавание расписания из Excel"), QStringLiteral("TScheduleXLSForm"), MenuSection::None,
                 false, [](TMainActivityForm& f, const Visit& v) {
                     TTrackScheduleWindowForm* w = scheduleOfAnAdvert(f);
                     w->OnModal = [&](QDialog* d) {
                         // The handler gets each dialog the schedule window raises; one of another
                         // class is left alone, without a visit.
                         auto* x = qobject_cast<TScheduleXLSForm*>(d);
                         if (!x)
                             return;
                         x->OnOpenFile = [](const QString&) { return sampleMediaPlan; };
                         x->show();
                         settle();
                         // Recognised as a user would: the campaign starts on the first day offered.
                         waitUntil([x] { return x->calendarPanel->isVisible() || sampleMediaPlan.isEmpty(); });
                         // The calendar must stand still before a day is picked, or the list's
                         // slide could begin during this one.
                         waitUntil([x] { return x->calendarSlide->state() == QAbstractAnimation::Stopped; });
                         // Tested again because the wait above also ends on a timeout or without a
                         // sample file. The signal is emitted by hand with the date already
                         // selected, which has the effect of a click on that day.
                         if (x->calendarPanel->isVisible())
                             emit x->CalendarView1->clicked(x->CalendarView1->selectedDate());
                         waitUntil([x] { return x->listSlide->state() == QAbstractAnimation::Stopped; });
                         settle();
                         v(d);
                         x->hide();
                     };
                     w->importXLS();
                     // Dropped before the window is closed and kept for reuse, because the handler
                     // refers to this call's visitor.
                     w->OnModal = nullptr;
                     w->close();
                     settle();
                 }});
    c.push_back({QStringLiteral("Часы ротатора"), QStringLiteral("TClockDialogForm"), MenuSection::None, true,
                 [](TMainActivityForm& f, const Visit& v) {
                     TFrameTracksRotator2* page = rotatorPage(f);
                     if (!page)
                         return;
                     auto* d = new TClockDialogForm(page);
                     // Times are fractions of a day: 7 / 24.0 is about 0.2917, or 07:00, and 8 /
                     // 24.0 is 08:00. The .0 matters, as 7 / 24 in integers is 0.
                     d->setData(7 / 24.0, 8 / 24.0, QStringLiteral("Утреннее шоу «Доброе утро, страна»"));
                     visitOwned(d, v);
                     // rotatorPage left the tracks section open, so its button is pressed once
                     // more. By now visitOwned has deleted the dialog, which was created on that
                     // page.
                     f.shell().SpeedButtonPrefsClick(f.shell().speedButtonTracks);
                 }});
    c.push_back({QStringLiteral("Создать объявление"), QStringLiteral("TCreateTTSannouncementForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) { visitOwned(new TCreateTTSannouncementForm(&f), v); }});
    c.push_back({QStringLiteral("Анкета станции"), QStringLiteral("TQuestionnareForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) { visitOwned(new TQuestionnareForm(&f), v); }});
    c.push_back({QStringLiteral("Аудиоустройства"), QStringLiteral("TAudioDevicesDialogForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) { visitOwned(new TAudioDevicesDialogForm(&f), v); }});
    c.push_back({QStringLiteral("Обновление"), QStringLiteral("TUpdateDialog"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) {
                     // Sample texts with three captions, so each answer has its button. The dialog
                     // only records an answer and nobody reads it here, so pressing a button
                     // installs nothing.
                     TUpdatePrompt p;
                     p.caption = QStringLiteral("Обновление Зорвейн");
                     p.title = QStringLiteral("Доступна новая версия 2.14.7");
                     p.text = QStringLiteral("Установить обновление сейчас? Эфир не прервётся.");
                     p.buttons = {QStringLiteral("Обновить"), QStringLiteral("Повторить"), QStringLiteral("Пропустить")};
                     p.expanderCaption = QStringLiteral("Что нового?");
                     p.expandedText = QStringLiteral("Исправления и улучшения.");
                     visitOwned(new TUpdateDialog(p, &f), v);
                 }});
    c.push_back({QStringLiteral("О программе"), QStringLiteral("TAboutBox"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) { visitOwned(new TAboutBox(&f), v); }});
    c.push_back({QStringLiteral("MIDI"), QStringLiteral("TMidiForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) { visitOwned(new TMidiForm(&f), v); }});
    c.push_back({QStringLiteral("HID (разработка)"), QStringLiteral("TDevReaderForm"), MenuSection::None, false,
                 [](TMainActivityForm& f, const Visit& v) { visitOwned(new TDevReaderForm(&f), v); }});
    return c;
}

}  // namespace

const std::vector<WindowEntry>& windowCatalog()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference
    // and pointers to its entries.
    static const std::vector<WindowEntry> catalog = makeCatalog();
    return catalog;
}

void visitPages(TMainActivityForm& form, MenuSection section, const std::function<void(const QString& name)>& visit,
                const QString& only)
{
    TMainShell& shell = form.shell();
    // The section's button is pressed only when the section is not already showing with its work
    // panel open; otherwise the pages are walked as they stand.
    if (!(shell.core.display.workPanelOpen && shell.core.display.menuFrame == section))
        shell.SpeedButtonPrefsClick(shell.buttonOf(section));
    waitUntil([&shell] { return !shell.sliding(); });
    settle();
    QWidget* menu = App->CurrentMenuFrame.data();
    if (!menu)
        return;
    // The list is taken once, before any page opens. The visitor must therefore leave the section
    // open: destroying the menu would leave the loop with dead buttons.
    const auto buttons = menu->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons) {
        // The pageClass property marks the buttons that open a page, and other buttons in the menu
        // are never pressed. An empty only lets all marked ones through.
        if (!b->property("pageClass").isValid() || (!only.isEmpty() && b->objectName() != only))
            continue;
        b->click();
        waitUntil([&shell] { return !shell.sliding(); });
        // A page that loads after it shows (the rotator's clocks) is looked at once loaded.
        waitUntil([] { return !App->CurrentWorkFrame || App->CurrentWorkFrame->inited; });
        // The rotator folds its clocks in after loading them: looked at once they lie still.
        waitUntil([] {
            // For a page of any other class the cast gives null and the wait ends at once.
            auto* rotator = qobject_cast<TFrameTracksRotator2*>(App->CurrentWorkFrame.data());
            return !rotator || !rotator->animating();
        });
        settle();
        // The visitor gets just the button's caption; it reads the page itself from
        // App->CurrentWorkFrame, as rotatorPage does. A button that opened no page is passed over.
        if (App->CurrentWorkFrame)
            visit(b->text());
    }
}

}  // namespace zwin
