// The grids' row buttons, the row menu, focus between the grids and the properties of a row.
#include "mainwindow/MainActivity.h"
#include "programming/TrackPropertiesWindow.h"

#include "controls/UnitZdkComponents.h"
#include "core/AppUnit.h"
#include "air/AirCommands.h"
#include "core/Guarded.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/RowGlyphs.h"
#include "mainwindow/TrackTable.h"
#include "platform/sys/Clock.h"
#include "programming/TrackScheduleWindow.h"

#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>

using zmain::RowGlyph;

namespace {

// Creates a button on the grid's row panel, hidden at first. The caller sets its click handler
// and, where needed, its place.
TzdDBSpeedButton* rowButton(TzdGrid* grid, const char* name, RowGlyph glyph, const QString& hint)
{
    auto* b = new TzdDBSpeedButton(grid->Panel());
    b->setObjectName(QString::fromLatin1(name));
    b->Glyph = zmain::rowGlyph(glyph);
    b->Hint = hint;
    b->Visible = false;
    return b;
}

}  // namespace

void TMainActivityForm::buildRowButtons()
{
    zdDBSpeedButtonPlay = rowButton(zdGridPlaylist, "zdDBSpeedButtonPlay", RowGlyph::Play, QStringLiteral("Трек - в эфир!"));
    zdDBSpeedButtonPlay->Align = TzdPanelControl::alLeft;
    zdDBSpeedButtonPlay->BoundsRect = QRect(3, 0, 45, 25);
    zdDBSpeedButtonPlay->OnClick = [this](QObject*) {
        guarded("zdDBSpeedButtonPlayMouseUp", [&] {
            // By key the button plays, as its left half does; a release on the right half opens
            // the row menu at the mouse.
            const int x = std::max(0, zdDBSpeedButtonPlay->ClickX);
            const int width = zdDBSpeedButtonPlay->ClickX < 0 ? 2 : zdDBSpeedButtonPlay->ClickWidth;
            // The down and up handlers run as a pair on release. A true result from the second
            // asks for the row menu.
            commands().zdDBSpeedButtonPlayMouseDown();
            if (commands().zdDBSpeedButtonPlayMouseUp(x, width)) {
                // The menu commands take their table from this text, so name the playlist before
                // the menu opens; the focus may be on neither grid.
                tablenameMenuItem->setText(FDTablePlaylist->TableName());
                TracksPopupMenu->popup(QCursor::pos());
            }
        });
    };
    buttonPlaylistProt = rowButton(zdGridPlaylist, "buttonPlaylistProt", RowGlyph::Lock, QStringLiteral("Защищён от удаления"));
    buttonPlaylistProps = rowButton(zdGridPlaylist, "buttonPlaylistProps", RowGlyph::Props, QStringLiteral("Свойства трека"));
    buttonTrackProt = rowButton(zdGridTracks, "buttonTrackProt", RowGlyph::Lock, QStringLiteral("Защищён от удаления"));
    DBImage1 = rowButton(zdGridTracks, "DBImage1", RowGlyph::Error, QStringLiteral("Ошибка в файле"));
    buttonTrackSchedule = rowButton(zdGridTracks, "buttonTrackSchedule", RowGlyph::Schedule, QStringLiteral("Расписание трека"));
    buttonTrackProps = rowButton(zdGridTracks, "buttonTrackProps", RowGlyph::Props, QStringLiteral("Свойства трека"));
    // These four share one handler that tells them apart by sender. DBImage1 has no case of its
    // own there, so the error mark opens the properties of the library track.
    for (TzdDBSpeedButton* b : {buttonPlaylistProps, DBImage1, buttonTrackSchedule, buttonTrackProps})
        b->OnClick = [this](QObject* s) { guarded("buttonTrackPropsClick", [&] { buttonTrackPropsClick(s); }); };
    for (TzdDBSpeedButton* b : {buttonPlaylistProt, buttonTrackProt})
        b->OnClick = [this](QObject* s) { guarded("buttonTrackProtClick", [&] { buttonTrackProtClick(s); }); };
}

// Builds the row menu shared by both grids. The items are made once, and TracksPopupMenuPopup
// decides before each showing which of them are visible and enabled.
void TMainActivityForm::buildTracksPopupMenu()
{
    TracksPopupMenu = new QMenu(this);
    TracksPopupMenu->setObjectName(QStringLiteral("TracksPopupMenu"));
    auto item = [this](QMenu* menu, const char* name, const QString& caption, std::function<void()> run) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        // The lambda keeps the bare name pointer, which works because the callers pass string
        // literals. A new item needs a literal too, not a temporary buffer.
        connect(a, &QAction::triggered, this, [name, run] { guarded(name, run); });
        return a;
    };
    using Stop = TAirCommands::StopItem;
    // Returns a handler with its stop kind stored by value, so the four stop items differ only in
    // that argument.
    const auto stopItem = [this](Stop which) { return [this, which] { commands().N4Click(which); }; };
    B2 = item(TracksPopupMenu, "B2", QStringLiteral("В эфир этот трек немедленно!"),
              [this] { commands().B2Click(tablenameMenuItem->text(), FDTableTracks->CurrentId()); });
    N5 = item(TracksPopupMenu, "N5", QStringLiteral("Перейти на следующий"), [this] { PLAYNEXT1Click(); });
    N5->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    N5->setShortcutVisibleInContextMenu(true);
    B1 = item(TracksPopupMenu, "B1", QStringLiteral("Играть этот трек следующим"), [this] {
        // Only rows that are marked selected and have a real id are passed on. The size of the
        // whole SelectedRows list goes along as a separate argument, so the two counts can differ.
        QList<int> ids;  // the library's selection in record order
        for (const TSelectedRow& r : zdGridTracks->SelectedRows)
            if (r.selected && r.id > 0)
                ids << r.id;
        commands().B1Click(tablenameMenuItem->text(), int(zdGridTracks->SelectedRows.size()), ids,
                           FDTableTracks->CurrentId());
    });
    QMenu* stop = TracksPopupMenu->addMenu(QStringLiteral("Стоп, пауза, подложка"));
    N3 = stop->menuAction();
    N3->setObjectName(QStringLiteral("N3"));
    item(stop, "N4", QStringLiteral("На паузу - после этого трека"), stopItem(Stop::PauseAfterRow));
    item(stop, "Y1", QStringLiteral("На паузу - немедленно"), stopItem(Stop::PauseNowRow));
    item(stop, "N26", QStringLiteral("Полный стоп - после этого трека"), stopItem(Stop::StopAfterRow));
    item(stop, "N27", QStringLiteral("Полный стоп - немедленно"), stopItem(Stop::StopNowRow));
    stop->addSeparator();
    // The handler reads N29 when it is clicked, not when it is built, so using the member before
    // it is assigned does no harm. T1 and N31 below rely on the same.
    N29 = item(stop, "N29", QStringLiteral("Уходить через джингл"), [this] { x1Click(N29); });
    N29->setCheckable(true);
    TracksPopupMenu->addSeparator();
    // This item is never shown. Its text carries the name of the table the menu was opened for,
    // and the commands read it from there.
    tablenameMenuItem = TracksPopupMenu->addAction(QStringLiteral("Таблица"));
    tablenameMenuItem->setObjectName(QStringLiteral("tablenameMenuItem"));
    tablenameMenuItem->setVisible(false);
    tablenameMenuItem->setEnabled(false);
    T1 = item(TracksPopupMenu, "T1", QStringLiteral("Отменить / Снять отмену"), [this] { T1Click(T1); });
    N31 = item(TracksPopupMenu, "N31", QStringLiteral("Удалить"), [this] { T1Click(N31); });
    D1 = item(TracksPopupMenu, "D1", QStringLiteral("Восстановить из корзины"), [this] { D1Click(); });
    N1 = item(TracksPopupMenu, "N1", QStringLiteral("Снять точный выход"),
              [this] { commands().N1Click(tablenameMenuItem->text()); });
    N1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    N1->setShortcutVisibleInContextMenu(true);
    // Ctrl+T also works on a focused grid with the menu closed (the toast of a block's exact
    // exit tells the operator to press it).
    for (TzdGrid* grid : {zdGridPlaylist, zdGridTracks}) {
        // WidgetShortcut limits the key to the grid that has the focus itself, so each grid has
        // its own shortcut object.
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), grid, nullptr, nullptr, Qt::WidgetShortcut);
        key->setObjectName(QStringLiteral("N1Shortcut"));
        // The table comes from the grid and not from tablenameMenuItem, whose text may still name
        // the table of the last opened menu.
        connect(key, &QShortcut::activated, this,
                [this, grid] { guarded("N1", [&] { commands().N1Click(tableOf(grid)); }); });
    }
    QMenu* props = TracksPopupMenu->addMenu(QStringLiteral("Свойства трека"));
    N20 = props->menuAction();
    N20->setObjectName(QStringLiteral("N20"));
    N22 = item(props, "N22", QStringLiteral("Редактировать"), [this] { openTrackProps(nullptr, 0); });
    // Passing the schedule button as sender selects the schedule branch of buttonTrackPropsClick,
    // so the menu item and the row button act alike.
    N21 = item(props, "N21", QStringLiteral("Расписание трека"), [this] { buttonTrackPropsClick(buttonTrackSchedule); });
    A1 = item(props, "A1", QStringLiteral("Формат трека"), [this] { A1Click(); });
    item(props, "N18", QStringLiteral("Папка трека"), [] {})->setEnabled(false);
    // aboutToShow fires before the menu appears, so the items are already set when it is drawn.
    connect(TracksPopupMenu, &QMenu::aboutToShow, this, [this] { guarded("TracksPopupMenuPopup", [&] { TracksPopupMenuPopup(); }); });
    zdGridPlaylist->PopupMenu = TracksPopupMenu;
    zdGridTracks->PopupMenu = TracksPopupMenu;
}

void TMainActivityForm::TracksPopupMenuPopup()
{
    // A focused grid decides the table. Without one the text stays as the opener left it, which is
    // what the play button relies on.
    if (TzdGrid* grid = focusedGrid())
        tablenameMenuItem->setText(grid == zdGridPlaylist ? FDTablePlaylist->TableName() : FDTableTracks->TableName());
    const bool playlist = tablenameMenuItem->text() == FDTablePlaylist->TableName();
    const TTrackTable* table = playlist ? FDTablePlaylist : FDTableTracks;
    // The choice depends on the table, its current row, the present time and whether player 1 or 2
    // is playing; the lines below only copy the result to the items.
    const zmain::MenuLook m = zmain::tracksMenuLook(playlist, table->Current(), zsys::Clock::nowDays(),
                                                    App->bassIsPlay(1) || App->bassIsPlay(2));
    N5->setVisible(m.N5);
    B1->setVisible(m.B1);
    B1->setEnabled(m.B1Enabled);
    B2->setVisible(m.B2);
    B2->setEnabled(m.B2Enabled);
    N3->setVisible(m.N3);
    // The tick is read from the settings at each opening and counts as on when the key is absent.
    N29->setChecked(App->Ini->readBool(QStringLiteral("air"), QStringLiteral("alwaysJingleSilence"), true));
    T1->setVisible(m.T1);
    N31->setVisible(m.N31);
    D1->setVisible(m.D1);
    N1->setVisible(m.N1);
    N1->setEnabled(m.N1Enabled);
    N20->setVisible(m.N20);
}

// Focus follows the mouse only from one grid to the other. When a search field or another control
// has it, other->hasFocus() is false and typing is not interrupted.
void TMainActivityForm::zdGridTracksMouseEnter(TzdGrid* Sender)
{
    TzdGrid* other = Sender == zdGridPlaylist ? zdGridTracks : zdGridPlaylist;
    if (Sender->AutoFocus && !Sender->hasFocus() && Sender->isEnabled() && Sender->isVisible() && other->hasFocus())
        Sender->setFocus(Qt::MouseFocusReason);
}

void TMainActivityForm::zdGridTracksClick(TzdGrid* Sender)
{
    if (shell_->core.display.workPanelOpen)
        SpeedButtonPrefsClick(App->CurrentMenuBtn);
    // Before anything was played, a click on an aired row must not offer to start from it.
    const bool airedRow = Sender == zdGridPlaylist && FDTablePlaylist->Current().protectedFlag == 10;
    // Set anew on each click, so choosing another row enables the button again. It is off only
    // when a row with protectedFlag 10 is clicked while playedOnce is false.
    NextFloatButton->setEnabled(!(airedRow && !playedOnce));
}

void TMainActivityForm::zdGridPlaylistMouseUp(TzdGrid* Sender, Qt::MouseButton Button, int X)
{
    if (Sender != zdGridPlaylist)
        return;
    const zmain::TrackRow& r = FDTablePlaylist->Current();
    // Type -1 is the end row of the playlist. A release on it with any mouse button starts the air
    // generator, and the return keeps the menu check below from running.
    if (r.type == -1) {
        App->Log(QStringLiteral("ручной вызов генератора эфира по клику на конец"));
        core_->generateAir(true);
        return;
    }
    // A click on the time of a fixed row opens the row menu (to drop the exact time).
    if (Button == Qt::LeftButton && X >= 49 && X < 49 + 72 && r.deviation < 1)
        TracksPopupMenu->popup(QCursor::pos());
}

// Opens the properties of the current row of a grid, or of the focused grid when null is passed,
// as the menu items do. It does nothing without a grid, a data source or a positive id. A value of
// 1 also opens the formats.
void TMainActivityForm::openTrackProps(TzdGrid* grid, int value)
{
    if (!grid)
        grid = focusedGrid();
    if (!grid || !grid->DataSource() || grid->DataSource()->CurrentId() <= 0)
        return;
    const int id = grid->DataSource()->CurrentId();
    App->Log(QStringLiteral("openTrackProps: id=") + QString::number(id) + (value == 1 ? QStringLiteral(", форматы") : QString()));
    auto* w = TTrackPropertiesWindowForm::open(id, grid == zdGridPlaylist ? QStringLiteral("playlist") : QStringLiteral("tracks"), this);
    if (value == 1)
        w->openFormats();
}

// The main window as the track properties windows see it.
class TMainTrackPropsHost : public TTrackPropsHost {
public:
    explicit TMainTrackPropsHost(TMainActivityForm& f) : f_(f) {}
    void refreshTracks(const QString& t) override { f_.refreshTracks(t); }
    void sanitizePlaylist() override { f_.core().sanitizePlaylist(false); }
    bool searchInTracks(int id) override { return f_.searchInTracks(id); }
    void locatePlaylistRow(int id) override { f_.locatePlaylistRow(id, false); }
    void blinkCurrentRow(const QString& t, bool longBlink) override { f_.blinkCurrentRow(t, longBlink); }
    int currentPlayerNo() override { return f_.currentPlayerNo; }
    bool darkTheme() override { return f_.darkTheme; }

private:
    TMainActivityForm& f_;
};

// The form owns the host through propsHost_ and registers only a raw pointer, so the host stays
// valid no longer than the form keeps it.
void TMainActivityForm::registerTrackPropsHost()
{
    propsHost_ = std::make_unique<TMainTrackPropsHost>(*this);
    zprog::setTrackPropsHost(propsHost_.get());
}

void TMainActivityForm::buttonTrackPropsClick(QObject* Sender)
{
    if (Sender == buttonPlaylistProps) {
        openTrackProps(zdGridPlaylist, 0);
        return;
    }
    // Any sender other than the schedule button, null included, opens the properties of the
    // library row.
    if (Sender != buttonTrackSchedule) {
        openTrackProps(zdGridTracks, 0);
        return;
    }
    const zmain::TrackRow& r = FDTableTracks->Current();
    if (r.id <= 0)
        return;
    // Tracks of these two formats get only a message, because their schedule is edited through the
    // format group. Returning here keeps the schedule window closed for them.
    if (r.format == QStringLiteral("РЕК") || r.format == QStringLiteral("ЧАС")) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Расписание трека"),
                                    QStringLiteral("Его расписание редактируется через группу Форматы"), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("scheduleByFormatMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        return;
    }
    TTrackScheduleWindowForm* w = scheduleWindow();
    w->show();
    w->fillData(r.id, QStringLiteral("tracks"));
}

// Opens the properties from the player panels. sButtonPropMaster takes the current playlist row
// after VK_F2proc; any other sender, null included, means the track loaded in player 0.
void TMainActivityForm::sButtonPropPreviewClick(QObject* Sender)
{
    if (Sender && Sender->objectName() == QStringLiteral("sButtonPropMaster")) {
        VK_F2proc(false, true);
        openTrackProps(zdGridPlaylist, 0);
        return;
    }
    const int id = App->bassPlayers[0].ID;
    if (id <= 0)
        return;
    // openTrackProps works on the current row, so the cursor must first move to the previewed
    // track, in the table it was started from. If the track is no longer found, nothing opens,
    // since the current row would belong to another one.
    if (!lastDisplay_.previewFromTracks) {
        if (FDTablePlaylist->Locate(id))
            openTrackProps(zdGridPlaylist, 0);
    } else if (searchInTracks(id)) {
        openTrackProps(zdGridTracks, 0);
    }
}
