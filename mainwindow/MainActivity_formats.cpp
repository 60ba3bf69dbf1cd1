// The formats panel beside the library: counts per format tag, tags given by dropping library rows
// on a category, highlighting a category's tracks, and the links to the schedules and rotation.
#include "mainwindow/MainActivity.h"

#include "controls/UnitZdkComponents.h"
#include "core/AppUnit.h"
#include "mainwindow/FormatsPanelView.h"
#include "core/Guarded.h"
#include "mainwindow/MainShell.h"
#include "programming/TrackScheduleWindow.h"
#include "programming/UnitFrameTracks.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using zmain::TFormatsPanelCore;

namespace {

const QColor kDropWorking(0xEA, 0x85, 0x15);  // while a drop is written

}  // namespace

void TMainActivityForm::buildFormatsPanel(QWidget* central)
{
    formatsRollOutPanel = new TFormatsRollOutPanel(central);
    formatsRollOutPanel->setProperty("floatsOverGrid", true);  // rolls out over the library's right end
    // The counts are read again each time the panel is about to roll out, so they need not be kept
    // up to date while it is collapsed.
    formatsRollOutPanel->OnBeforeExpand = [this] {
        guarded("formatsRollOutPanelBeforeExpand", [&] { formatsRollOutPanelBeforeExpand(formatsRollOutPanel); });
    };
    for (TCategoryPanel* c : formatsRollOutPanel->categories) {
        c->OnClick = [this](TCategoryPanel* s) { guarded("CategoryPanel4Click", [&] { CategoryPanel4Click(s); }); };
        c->OnExpand = [this](TCategoryPanel* s) { guarded("CategoryPanel4Expand", [&] { CategoryPanel4Expand(s); }); };
        c->OnDragOver = [this](TCategoryPanel* s, const QMimeData* mime) {
            return CategoryPanel4DragOver(s, TzdGrid::DragSource(mime));
        };
        c->OnDragDrop = [this](TCategoryPanel* s, const QMimeData* mime) {
            guarded("CategoryPanel4DragDrop", [&] { CategoryPanel4DragDrop(s, TzdGrid::DragSource(mime)); });
        };
        // The category's link kind decides where its link leads: the schedule editor, or the
        // rotation settings on the tracks page. A category of kind None gets no handler.
        switch (c->category().link) {
        case zmain::FormatLink::Schedule:
            c->OnLink = [this](TCategoryPanel* s) { guarded("sLabel4LinkClick", [&] { sLabel4LinkClick(s); }); };
            break;
        case zmain::FormatLink::Rotation:
            c->OnLink = [this](TCategoryPanel* s) { guarded("sHTMLLabel4LinkClick", [&] { sHTMLLabel4LinkClick(s); }); };
            break;
        case zmain::FormatLink::None:
            break;
        }
        if (c->settingsButton)
            connect(c->settingsButton, &QToolButton::clicked, this,
                    [this, c] { guarded("sSpeedButton7Click", [&] { sSpeedButton7Click(c); }); });
    }
}

void TMainActivityForm::formatsRollOutPanelBeforeExpand(QObject*)
{
    // The panel can be asked to fill while the window is still being set up; until inited is set
    // there is nothing to show.
    if (!inited)
        return;
    // All categories are hidden first and only those returned by fill() for the current type come
    // back. Without this, categories of the previously shown type would stay on the panel.
    for (TCategoryPanel* c : formatsRollOutPanel->categories)
        c->setVisible(false);
    const QColor back = darkTheme ? QColor(Qt::black) : QColor(Qt::white);
    for (const zmain::CategoryLook& look : TFormatsPanelCore::fill(App->FDConnectionTracks, currentType)) {
        // look.index is the category's position in the panel's list, so the order of that list and
        // the indexes given by fill() have to agree.
        TCategoryPanel* c = formatsRollOutPanel->categories.at(look.index);
        c->setLook(look);
        c->setColor(back);
        c->setVisible(true);
    }
    formatsRollOutPanel->update();
}

bool TMainActivityForm::CategoryPanel4DragOver(TCategoryPanel*, QObject* Source)
{
    // Only library rows can be tagged. The null test keeps a drag with no source grid from being
    // compared with the grid pointer at all.
    return Source && Source == zdGridTracks;
}

void TMainActivityForm::CategoryPanel4DragDrop(TCategoryPanel* Sender, QObject* Source)
{
    if (!CategoryPanel4DragOver(Sender, Source))
        return;
    // The colour before the drop is carried by value into the timer below, which puts it back once
    // the working colour has been seen.
    const QColor was = Sender->color();
    Sender->setColor(kDropWorking);
    QList<int> ids;
    for (const TSelectedRow& r : zdGridTracks->DraggedRows)
        if (r.selected && r.id > 0)
            ids << r.id;
    const zmain::CategoryDrop result = TFormatsPanelCore::drop(App->FDConnectionTracks, Sender->category(), currentType, ids);
    if (!result.toast.isEmpty())
        mytoast(result.toast);
    refreshTracks(QStringLiteral("tracks"));
    // The panel may be gone by the time the timer fires 250 ms later, so it is held by a QPointer
    // and tested before use. The refill waits for the same moment because it sets the colour of
    // the categories it shows, which would end the working colour early.
    QPointer<TCategoryPanel> category(Sender);
    QTimer::singleShot(250, this, [this, category, was] {
        guarded("CategoryPanel4DragDrop", [&] {
            if (!category)
                return;
            category->setColor(was);
            formatsRollOutPanelBeforeExpand(formatsRollOutPanel);
            // The beds menu depends on this one tag, so drops on other categories leave it alone.
            if (category->category().format == QStringLiteral("ПОД"))
                fillBedsMenu();
        });
    });
}

void TMainActivityForm::CategoryPanel4Expand(TCategoryPanel* Sender)
{
    // One category open at a time.
    for (TCategoryPanel* c : formatsRollOutPanel->categories)
        if (c != Sender && c->isVisible())
            c->setExpanded(false);
}

void TMainActivityForm::CategoryPanel4Click(TCategoryPanel* Sender)
{
    // Works through the search box, so the operator sees the text and can drop it there. The
    // sender is passed on because SearchBox2ButtonClick takes a null one as a request to clear.
    SearchBox2->setText(TFormatsPanelCore::highlightText(Sender->category(), currentType));
    SearchBox2ButtonClick(Sender);
}

namespace {

// The schedule editor's link changes, told to the main window.
class MainWindowScheduleNotice : public TScheduleLinkNotice {
public:
    // Keeps a reference to the form, which owns the notice through scheduleNotice_, so the notice
    // does not outlive what it refers to.
    explicit MainWindowScheduleNotice(TMainActivityForm& form) : form_(form) {}
    void refreshTracks(const QString& tablename) override { form_.refreshTracks(tablename); }
    void formatScheduleChanged(const QString&, int) override
    {
        // A collapsed panel is left alone, since it fills itself again before it next rolls out.
        if (!form_.formatsRollOutPanel->collapsed())
            form_.formatsRollOutPanelBeforeExpand(form_.formatsRollOutPanel);
    }

private:
    TMainActivityForm& form_;
};

}  // namespace

TTrackScheduleWindowForm* TMainActivityForm::scheduleWindow()
{
    // The window is made on first use. The notice has to exist before it, as the window's
    // constructor receives a plain pointer to it; the same notice is reused if the window has to
    // be made again.
    if (!TrackScheduleWindow) {
        if (!scheduleNotice_)
            scheduleNotice_ = std::make_unique<MainWindowScheduleNotice>(*this);
        TrackScheduleWindow = new TTrackScheduleWindowForm(nullptr, scheduleNotice_.get());
    }
    return TrackScheduleWindow;
}

void TMainActivityForm::sLabel4LinkClick(TCategoryPanel* Sender)
{
    TTrackScheduleWindowForm* w = scheduleWindow();
    w->show();
    w->openOrCreateSchedule4format(Sender->category().format);
}

void TMainActivityForm::sSpeedButton7Click(TCategoryPanel* Sender) { sLabel4LinkClick(Sender); }

void TMainActivityForm::sHTMLLabel4LinkClick(TCategoryPanel*)
{
    // The tracks page has to be opened first, because the frame searched for below is part of it.
    // If no such frame is found, the page stays open and the button press is skipped.
    SpeedButtonPrefsClick(shell().speedButtonTracks);
    if (auto* frame = findChild<TFrameTracks*>())
        frame->TracksSpeedButtonRotator2->click();
}
