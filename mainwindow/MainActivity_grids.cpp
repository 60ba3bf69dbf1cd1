// The playlist and the library: two painted grids over rows read into memory, the type tabs,
// the search box, refresh and finding rows.
#include "mainwindow/MainActivity.h"

#include "controls/UnitZdkComponents.h"
#include "controls/ZdColor.h"
#include "core/AppUnit.h"
#include "mainwindow/FormatsPanelView.h"
#include "core/Guarded.h"
#include "air/PlaylistInserter.h"
#include "mainwindow/RowGlyphs.h"
#include "mainwindow/TrackTable.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

using zmain::RowLook;

namespace {

// Sizes are in pixels, since the row layout below is in fixed pixels too and a point size would
// grow out of its cells on another screen density. DejaVu Sans stands in where Rubik is missing or
// lacks a character.
QFont rowFont(int pixelSize, bool bold = false, bool underline = false)
{
    QFont f(QStringLiteral("Rubik"));
    f.setFamilies({QStringLiteral("Rubik"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

// What a row's texts stand on: the row's colour, and over its left part the on-air bar.
struct RowInk {
    // The ground under the texts: the type's colour, or the highlight when the row is current or
    // selected.
    QColor back;
    QColor bar;  // invalid: no bar
    // Measured from the row's left edge, in the same coordinates as the text rectangles.
    int barWidth = 0;
};

// Every text takes the colour nearest to its own that reads on what lies under it; where the
// on-air bar ends inside a text, each part is inked for its own ground.
void drawText(QPainter* p, const RowInk& ink, const QRect& r, const QString& text, const QColor& c, const QFont& f,
              int flags = Qt::AlignVCenter | Qt::AlignLeft)
{
    // The font has to be set before the metrics are read, or the text would be shortened by the
    // measure of whatever font was used last.
    p->setFont(f);
    const QString shown = p->fontMetrics().elidedText(text, Qt::ElideRight, r.width());
    auto pass = [&](const QColor& back, const QRect& clip) {
        p->save();
        p->setClipRect(clip, Qt::IntersectClip);
        p->setPen(zctl::readableOn(c, back));
        p->drawText(r, flags, shown);
        p->restore();
    };
    // Example: a text at 49, 90 wide, has right() at 138. With the bar ending at 100 the first
    // pass covers 49 to 99 (51 pixels) and the second starts at 100 with 138 + 1 - 100 = 39,
    // together the full 90. The 1 is needed because right() is the last pixel inside. A bar
    // reaching past 138 takes one pass only.
    if (ink.bar.isValid() && ink.barWidth > r.left()) {
        pass(ink.bar, QRect(r.left(), r.top(), ink.barWidth - r.left(), r.height()));
        if (ink.barWidth <= r.right())
            pass(ink.back, QRect(ink.barWidth, r.top(), r.right() + 1 - ink.barWidth, r.height()));
    } else {
        pass(ink.back, r);
    }
}

// Works out what the texts will stand on, from the same RowBackground that the background painter
// uses; a new background kind has to be handled in both places. Selection goes before the current
// row. An invalid highlight colour, as set in the dark steps of blinkCurrentRow, lets the row's
// own colours through.
RowInk inkOf(const zmain::RowBackground& b, TzdGrid* grid, bool current)
{
    RowInk ink;
    ink.back = App->tracktypeColors(b.colourType);
    const bool selected = grid->IsRowSelected();
    const QColor highlight = selected ? grid->ColorSelected() : grid->ColorCurrent();
    if ((current || selected) && highlight.isValid()) {
        ink.back = highlight;  // the highlight covers the bar too
        return ink;
    }
    // A preview hatch gets no bar here: its texts are inked for the row's colour, which lies under
    // the hatch.
    if (b.kind == zmain::RowBackground::OnAirBar) {
        ink.bar = zctl::fromTColor(0x4444FF);
        ink.barWidth = b.barWidth;
    }
    return ink;
}

// The search box's button: a magnifier that searches (glyph 40) or a cross that drops the search (31).
void showSearchGlyph(QAction* button, int glyph)
{
    const bool search = glyph == 40;
    // The property is the search box's state, not just a picture: SearchBox2ButtonClick reads it
    // to choose between searching and clearing. Changing the icon without it would make the button
    // do the opposite of what it shows.
    button->setProperty("glyph", glyph);
    button->setIcon(QIcon(zmain::rowGlyph(search ? zmain::RowGlyph::Search : zmain::RowGlyph::ClearSearch)));
    button->setText(search ? QStringLiteral("Искать") : QStringLiteral("Сбросить поиск"));
}

}  // namespace

// Builds the two tables, their grids and everything under them. The tables come first because the
// grids take them as data sources. Both grids share the same handlers, which tell them apart by
// the grid passed in, so a change in such a handler touches the playlist and the library alike.
void TMainActivityForm::buildGrids(QWidget* central, QVBoxLayout* layout)
{
    FDTablePlaylist = new TTrackTable(QStringLiteral("playlist"), App->FDConnectionTracks, false, this);
    // zdGridTracksDragDrop finds its target by counting rows in this same order. If one order
    // changes the other has to follow, or a drop would land on a different row than the one under
    // the pointer.
    FDTablePlaylist->SetOrder(QStringLiteral("startdatetime,id"));
    FDTableTracks = new TTrackTable(QStringLiteral("tracks"), App->FDConnectionTracks, true, this);
    zdGridPlaylist = new TzdGrid(central);
    zdGridPlaylist->setObjectName(QStringLiteral("zdGridPlaylist"));
    zdGridPlaylist->setAccessibleName(QStringLiteral("Плейлист"));
    zdGridPlaylist->SetPanelHeight(28);
    zdGridPlaylist->CursorBottomPadding = 3;
    zdGridPlaylist->setMinimumHeight(50);
    zdGridTracks = new TzdGrid(central);
    zdGridTracks->setObjectName(QStringLiteral("zdGridTracks"));
    zdGridTracks->setAccessibleName(QStringLiteral("Библиотека треков"));
    zdGridTracks->SetPanelHeight(20);
    zdGridTracks->SetExtraTopPanelHeight(20);
    for (auto [grid, table] : {std::pair{zdGridPlaylist, FDTablePlaylist}, {zdGridTracks, FDTableTracks}}) {
        grid->SetDataSource(table);
        grid->SetPanelWidth(0);  // the rows fill the grid's width
        grid->SetColor(Qt::white);
        grid->SetShowFocus(false);
        grid->DragCursorNo = grid->DragMultiCursorNo = grid->DragCopyCursorNo = grid->DragCopyMultiCursorNo = 0;
        grid->OnPaintPanel = [this](TzdGrid* g, bool s, QRect r) { zdGridTracksPaintPanel(g, s, r); };
        grid->OnPaintPanelBackground = [this](TzdGrid* g, bool s, QRect r, QColor c) {
            return zdGridTracksPaintPanelBackground(g, s, r, c);
        };
        grid->OnEnter = [](TzdGrid* g) { g->lastFocused = zsys::toDays(zsys::Clock::now()); };
        grid->OnGetRowText = [table](TzdGrid*, int recNo) { return table->Row(recNo).title; };
    }
    for (TzdGrid* grid : {zdGridPlaylist, zdGridTracks}) {
        grid->OnMouseEnter = [this](TzdGrid* g) { guarded("zdGridTracksMouseEnter", [&] { zdGridTracksMouseEnter(g); }); };
        grid->OnClick = [this](TzdGrid* g) { guarded("zdGridTracksClick", [&] { zdGridTracksClick(g); }); };
        grid->OnDblClick = [this](TzdGrid*) { guarded("zdGridTracksDblClick", [&] { openTrackProps(nullptr, 0); }); };
        grid->OnMouseUp = [this](TzdGrid* g, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int) {
            guarded("zdGridPlaylistMouseUp", [&] { zdGridPlaylistMouseUp(g, b, x); });
        };
    }
    for (TzdGrid* grid : {zdGridPlaylist, zdGridTracks}) {
        grid->OnKeyDown = [this, grid](QObject*, int& key, Qt::KeyboardModifiers mods) {
            guarded("zdGridTracksKeyDown", [&] { zdGridTracksKeyDown(grid, key, mods); });
        };
        grid->OnDragOver = [this](TzdGrid* g, QObject* source, int, int row, TDragState, bool& accept) {
            guarded("zdGridTracksDragOver", [&] { zdGridTracksDragOver(g, source, row, accept); });
        };
        grid->OnDragDrop = [this](TzdGrid* g, QObject* source, int, int row) {
            guarded("zdGridTracksDragDrop", [&] { zdGridTracksDragDrop(g, source, row); });
        };
    }
    // Tells the follower that the operator has moved in the playlist. The resize handler below
    // asks it whether that hold is still on, followAirRow gets its scrolling decision from it, and
    // VK_F2proc hands the view back to the air row.
    zdGridPlaylist->OnUserMove = [this](TzdGrid*) { airFollow_.userMoved(zsys::Clock::nowDays()); };
    // A grid that grew or shrank (the window laid out, the splitter moved) centres its current
    // row again, unless the operator is at work in it: never the row on air on the last line.
    zdGridPlaylist->OnResize = [this](TzdGrid* g) {
        if (inited && !airFollow_.holding(zsys::Clock::nowDays()))
            g->CenterOnRecno();
    };
    buildRowButtons();
    buildTracksPopupMenu();
    // The remembered start follows the current row, painted or not.
    connect(FDTablePlaylist, &TzdDataSource::CurrentChanged, this, [this] { zdGridPlaylistPaintCurrent(zdGridPlaylist); });
    // This is how a search reaches the grid: SearchBox2ButtonClick only passes the text to App,
    // and the library is read again when App reports the change.
    connect(App, &TApp::tracksSearchChanged, this, [this] { guarded("refreshTracks", [&] { refreshTracks(QStringLiteral("tracks")); }); });

    layout->addWidget(zdGridPlaylist, 3);
    searchPanel = new QWidget(central);
    searchPanel->setObjectName(QStringLiteral("searchPanel"));
    auto* bottom = new QHBoxLayout(searchPanel);
    bottom->setContentsMargins(2, 1, 2, 1);
    bottom->setSpacing(4);
    SearchBox2 = new QLineEdit(central);
    SearchBox2->setObjectName(QStringLiteral("SearchBox2"));
    SearchBox2->setPlaceholderText(QStringLiteral("Поиск"));
    SearchBox2->setAccessibleName(QStringLiteral("Поиск"));
    // 240 pixels where there is room; on a narrow window the search box gives way to the tabs.
    SearchBox2->setMinimumWidth(100);
    SearchBox2->setMaximumWidth(240);
    SearchBox2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SearchBox2Button = SearchBox2->addAction(QIcon(), QLineEdit::TrailingPosition);
    showSearchGlyph(SearchBox2Button, 40);
    connect(SearchBox2Button, &QAction::triggered, this, [this] { guarded("SearchBox2ButtonClick", [&] { SearchBox2ButtonClick(SearchBox2Button); }); });
    connect(SearchBox2, &QLineEdit::returnPressed, this, [this] {
        guarded("SearchBox2KeyPress", [&] {
            // Enter means search, whatever the button shows. With the cross left from an earlier
            // search, the click handler would drop the search instead of looking for the new text.
            showSearchGlyph(SearchBox2Button, 40);
            SearchBox2ButtonClick(SearchBox2);
        });
    });
    bottom->addWidget(SearchBox2);
    // The tag is the value of the tracks' type column, which sSpeedButton6Click filters by, and
    // deleteRows moves tracks into the bin by writing 6. The table needs at least as many entries
    // as typeTabs, since the loop below indexes it by that size.
    static const struct {
        const char* name;
        int tag;
        const char* caption;
        const char* hint;
    } tabs[] = {
        {"sSpeedButton6", 1, "музыка", ""},          {"sSpeedButton5", 2, "джинглы", ""},
        {"sSpeedButton4", 3, "реклама", ""},         {"sSpeedButton3", 4, "передачи", ""},
        {"sSpeedButton2", 5, "спецтреки", ""},       {"sSpeedButton12", 6, "корзина", "Корзина для удалённых треков"},
        {"sSpeedButton8", 7, "личное", "Треки с флешки, подборки для передач, разовые проигрывания, неформат"},
    };
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (size_t i = 0; i < typeTabs.size(); ++i) {
        auto* b = new QToolButton(central);
        b->setObjectName(QString::fromLatin1(tabs[i].name));
        b->setText(QString::fromUtf8(tabs[i].caption));
        b->setToolTip(QString::fromUtf8(tabs[i].hint));
        b->setAccessibleName(b->text());
        b->setCheckable(true);
        b->setProperty("Tag", tabs[i].tag);
        // Only the first tab is reached with the Tab key; the others take the focus from a click
        // or from the arrow keys in eventFilter.
        b->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        group->addButton(b);
        connect(b, &QToolButton::clicked, this, [this, b] { guarded("sSpeedButton6Click", [&] { sSpeedButton6Click(b); }); });
        typeTabs[i] = b;
        bottom->addWidget(b);
    }
    buildEditing(bottom);
    bottom->addStretch(1);
    // The formats panel floats over the library's right side (placed with the body).
    buildFormatsPanel(central);
    layout->addWidget(zdGridTracks, 2);
    layout->addWidget(searchPanel);
    setTabOrder(zdGridPlaylist, zdGridTracks);
    setTabOrder(zdGridTracks, SearchBox2);
    setTabOrder(SearchBox2, typeTabs[0]);
    for (QToolButton* b : typeTabs)
        b->installEventFilter(this);
}

bool TMainActivityForm::eventFilter(QObject* o, QEvent* e)
{
    // Arrows move along the type tabs; the tab row is one Tab stop.
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // For an object that is not a tab the search ends at the array's size, and the test below
        // then lets the key through.
        const int at = int(std::find(typeTabs.begin(), typeTabs.end(), o) - typeTabs.begin());
        if (at < int(typeTabs.size()) && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            const int n = int(typeTabs.size());
            // Wraps round at both ends. With 7 tabs, Left from the first gives (0 + 6) % 7 = 6,
            // the last one, and Right from the last gives 7 % 7 = 0. Adding n - 1 instead of
            // subtracting 1 keeps the index from going negative.
            QToolButton* next = typeTabs[size_t((at + (key == Qt::Key_Right ? 1 : n - 1)) % n)];
            next->click();
            next->setFocus();  // a click gives the library the focus; the arrows stay on the tabs
            return true;
        }
    }
    if (o == searchPanel && e->type() == QEvent::Resize)
        guarded("fitSortBar", [&] { fitSortBar(); });
    stripEvent(o, e);
    return QMainWindow::eventFilter(o, e);
}

void TMainActivityForm::zdGridTracksPaintPanel(TzdGrid* zdGrid, bool Selected, QRect CurrentRect)
{
    QPainter* p = zdGrid->Canvas();
    if (!p)
        return;
    const int w = CurrentRect.width(), h = CurrentRect.height();
    if (zdGrid == zdGridPlaylist) {
        // RecNo stands for the row being painted here, so it changes from call to call; the
        // current row is told by Selected.
        const zmain::TrackRow& r = FDTablePlaylist->Row(zdGrid->RecNo);
        const RowLook L = zmain::playlistRowLook(r, Selected, zsys::toDays(zsys::Clock::now()), lastDisplay_.countdownPrev);
        const RowInk ink = inkOf(rowBackgroundOf(zdGrid, r, w), zdGrid, Selected);
        if (L.airedStripe)
            p->fillRect(QRect(0, 0, 5, h), QBrush(zctl::fromTColor(0x000080), Qt::BDiagPattern));
        // The cells on the left have fixed places, while those on the right are counted back from
        // the width, so only the title stretches with the window.
        if (!L.deviationText.isEmpty())
            drawText(p, ink, QRect(6, 0, 40, h), L.deviationText, zctl::fromTColor(0x008080), rowFont(9), Qt::AlignCenter | Qt::TextWordWrap);
        if (L.timeVisible)
            drawText(p, ink, QRect(49, 0, 90, h), L.timeText, L.timeColor, rowFont(L.timeSize + 3, L.timeBold, L.timeUnderline),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap);
        // The title gets what is left between the two sides. At a width of 800 it is 800 - 144 -
        // 214 = 442 wide and ends at 586, just before the protection button at 592. On a very
        // narrow grid the width stops at 0 instead of turning negative.
        drawText(p, ink, QRect(144, 0, std::max(0, w - 144 - 214), h), L.title, L.titleColor, rowFont(13, L.titleBold, L.titleUnderline));
        // The corners are inclusive, so the mark is a square of h - 9 pixels: 19 by 19 in a row 28
        // high. Rows of 12 pixels or less have no room for it.
        if (L.decroMark && h > 12)
            p->drawPixmap(QRect(QPoint(115, 4), QPoint(h + 105, h - 6)), zmain::rowGlyph(zmain::RowGlyph::Dtmf));
        // The row buttons are single objects set up anew for the row being painted. Whatever
        // depends on the row, such as visibility, hint or tag, has to be assigned on each pass,
        // even when it is false or empty, or the value of the row painted before would show.
        zdDBSpeedButtonPlay->Visible = L.playVisible;
        zdDBSpeedButtonPlay->Hint = L.playHint;
        buttonPlaylistProt->Visible = L.protVisible;
        // The tag carries the row's id, so that the button can be traced back to the row it was
        // painted for.
        buttonPlaylistProt->Tag = r.id;
        buttonPlaylistProt->BoundsRect = QRect(w - 208, 4, 20, 20);
        buttonPlaylistProps->Visible = L.propsVisible;
        buttonPlaylistProps->BoundsRect = QRect(w - 24, 4, 20, 20);
        if (L.durationVisible)
            // The on-air countdown may carry a note ("[обрыв]"): room for it, right-aligned.
            drawText(p, ink, QRect(w - 184, 0, 108, h), L.durationText, Qt::black, rowFont(12), Qt::AlignVCenter | Qt::AlignRight);
        // The speech mark takes the top of the tag's cell, clear of the row's edge; the tag then
        // sits below it.
        const int tagTop = L.speech != zmain::SpeechMark::None ? 14 : 0;
        if (!L.formatText.isEmpty())
            drawText(p, ink, QRect(w - 72, tagTop, 46, h - tagTop), L.formatText, zctl::fromTColor(0xFF8080), rowFont(10));
        if (L.speech != zmain::SpeechMark::None)
            drawText(p, ink, QRect(w - 72, 2, 48, 12), QStringLiteral("диктор"),
                     L.speech == zmain::SpeechMark::Ready ? zctl::fromTColor(0x008000) : zctl::fromTColor(0x00FFFF), rowFont(10));
        return;
    }
    const zmain::TrackRow& r = FDTableTracks->Row(zdGrid->RecNo);
    const RowLook L = zmain::libraryRowLook(r, Selected);
    const RowInk ink = inkOf(rowBackgroundOf(zdGrid, r, w), zdGrid, Selected);
    // The title ends at w - 360, 8 pixels before the duration cell. All the cells after it are
    // counted from the right edge, so moving one means checking its neighbours' offsets.
    drawText(p, ink, QRect(5, 0, std::max(0, w - 5 - 360), h), L.title, Qt::black, rowFont(12));
    if (L.durationVisible)
        drawText(p, ink, QRect(w - 352, 0, 66, h), L.durationText, Qt::black, rowFont(11), Qt::AlignCenter);
    if (!L.bpmText.isEmpty())
        drawText(p, ink, QRect(w - 283, 0, 37, h), L.bpmText, Qt::gray, rowFont(8));  // clear of the format summary
    // The summary and the plain format tag share one cell. The summary goes first, and the tag
    // appears only when there is no summary.
    if (!L.formatSummary.isEmpty())
        drawText(p, ink, QRect(w - 245, 0, 110, h), L.formatSummary, Qt::gray, rowFont(9));
    else if (!L.formatText.isEmpty())
        drawText(p, ink, QRect(w - 245, 0, 110, h), L.formatText, zctl::fromTColor(0xFF4848), rowFont(11));
    buttonTrackProt->Visible = L.protVisible;
    buttonTrackProt->Tag = r.id;
    buttonTrackProt->BoundsRect = QRect(w - 126, 1, 18, 18);
    DBImage1->Visible = L.state != zmain::StateIcon::None;
    DBImage1->Hint = L.stateHint;
    // With no state to show, the choice falls through to the last glyph, which does no harm since
    // the image is hidden two lines above.
    DBImage1->Glyph = zmain::rowGlyph(L.state == zmain::StateIcon::Error    ? zmain::RowGlyph::Error
                                      : L.state == zmain::StateIcon::Unread ? zmain::RowGlyph::Unread
                                                                            : zmain::RowGlyph::Unchecked);
    DBImage1->BoundsRect = QRect(w - 106, 1, 18, 18);
    buttonTrackSchedule->Visible = L.scheduleVisible;
    buttonTrackSchedule->BoundsRect = QRect(w - 85, 1, 18, 18);
    buttonTrackProps->Visible = L.propsVisible;
    buttonTrackProps->BoundsRect = QRect(w - 63, 1, 18, 18);
    if (L.speech != zmain::SpeechMark::None)
        drawText(p, ink, QRect(w - 39, 0, 38, h), QStringLiteral("диктор"),
                 L.speech == zmain::SpeechMark::Ready ? zctl::fromTColor(0x008000) : zctl::fromTColor(0x00FFFF), rowFont(10));
}

// Called by the background painter and by the text painter, so that both work from the same rule
// for the bar, the hatch and the type colour.
zmain::RowBackground TMainActivityForm::rowBackgroundOf(TzdGrid* zdGrid, const zmain::TrackRow& r, int width)
{
    zmain::PreviewState preview;
    preview.id = App->bassPlayers[0].ID;
    // Player 0 is the one used for previews. The test for 0 comes first so that a row without an
    // id does not match a player that has no track either, and the player is asked only for the
    // row whose id matches.
    preview.playing = r.id != 0 && r.id == preview.id && App->bassIsPlay(0);
    preview.fromTracks = lastDisplay_.previewFromTracks;
    preview.hatchPhase = lastDisplay_.blinkPhase;
    return zmain::rowBackground(r, zdGrid == zdGridPlaylist, width, lastDisplay_.pRedGauge, cursorBlinker_, preview);
}

QColor TMainActivityForm::zdGridTracksPaintPanelBackground(TzdGrid* zdGrid, bool, QRect CurrentRect, QColor)
{
    const bool playlist = zdGrid == zdGridPlaylist;
    const zmain::TrackRow& r = (playlist ? FDTablePlaylist : FDTableTracks)->Row(zdGrid->RecNo);
    const zmain::RowBackground b = rowBackgroundOf(zdGrid, r, CurrentRect.width());
    QPainter* p = zdGrid->Canvas();
    // Painting starts at 0,0: the canvas is taken in the row's own coordinates, and only the size
    // of CurrentRect is used. zdGridTracksPaintPanel places its texts the same way.
    const QRect all(0, 0, CurrentRect.width(), CurrentRect.height());
    switch (b.kind) {
    case zmain::RowBackground::OnAirBar:
        // Flips between 0 and 1 with each painting of the row on air, and goes into rowBackground
        // through rowBackgroundOf. The repaint itself is thus the clock of the blinking: without
        // repaints it stands still.
        cursorBlinker_ = 1 - cursorBlinker_;
        if (p) {
            p->fillRect(all, App->tracktypeColors(b.colourType));
            p->fillRect(QRect(0, 0, b.barWidth, all.height()), zctl::fromTColor(0x4444FF));
        }
        // An invalid colour goes back because the row has been filled here. In the TypeColour case
        // nothing is painted and the colour is returned instead.
        return QColor();
    case zmain::RowBackground::PreviewHatch:
        // The hatch lies over the row's own colour, so its texts keep their ground.
        if (p) {
            p->fillRect(all, App->tracktypeColors(b.colourType));
            p->fillRect(all, QBrush(zctl::fromTColor(0x4444FF), b.forwardHatch ? Qt::FDiagPattern : Qt::BDiagPattern));
        }
        return QColor();
    case zmain::RowBackground::TypeColour:
        break;
    }
    return App->tracktypeColors(b.colourType);
}

void TMainActivityForm::zdGridPlaylistPaintCurrent(TzdGrid*)
{
    // An empty playlist leaves the remembered start as it was, so Locate2lastCurrentStartdattetime
    // can still find the place once rows are back.
    if (FDTablePlaylist->RecordCount() > 0)
        lastCurrentStartdattetime = FDTablePlaylist->Current().startdatetime;
}

TzdGrid* TMainActivityForm::getTableByName(const QString& tablename)
{
    // A name other than the playlist's gives the library grid, so the result does not depend on
    // the name being known.
    return tablename == FDTablePlaylist->TableName() ? zdGridPlaylist : zdGridTracks;
}

void TMainActivityForm::refreshTracks(const QString& tablename)
{
    // Callers on other threads wait here until the window's thread has done the refresh, so they
    // must not hold a lock which that thread may need. The thread test is also what prevents a
    // hang: a blocking queued call made from the window's own thread would wait for itself.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, tablename] { guarded("refreshTracks", [&] { refreshTracks(tablename); }); },
                                  Qt::BlockingQueuedConnection);
        return;
    }
    // "all" stands for both tables, and an empty name for the grid with the focus. The names are
    // then looked for inside the string, so a list such as "playlist,tracks" refreshes both.
    QString t = tablename == QStringLiteral("all") ? QStringLiteral("playlist,tracks") : tablename;
    if (t.isEmpty()) {
        if (TzdGrid* grid = focusedGrid())
            t = grid == zdGridPlaylist ? QStringLiteral("playlist") : QStringLiteral("tracks");
        else {
            App->Log(QStringLiteral("refreshTracks: ни одна таблица не в фокусе"));
            return;
        }
    }
    if (t.contains(QStringLiteral("playlist"))) {
        FDTablePlaylist->Refresh();
        // Comes after the refresh so that it works on the rows just read.
        updateNextTrack();
    }
    if (t.contains(QStringLiteral("tracks")))
        FDTableTracks->Refresh();
}

void TMainActivityForm::sSpeedButton6Click(QObject* Sender)
{
    // Called two ways. A tab as sender sets the type and saves it. A null sender means currentType
    // has already been set by the caller, as in searchInTracks, and only the matching tab is
    // checked. setChecked() does not emit clicked, so this does not call the method again.
    if (auto* b = qobject_cast<QToolButton*>(Sender)) {
        currentType = b->property("Tag").toInt();
        App->Ini->writeInteger(QStringLiteral("ui"), QStringLiteral("currentType"), currentType);
    } else {
        for (QToolButton* b : typeTabs)
            if (b->property("Tag").toInt() == currentType) {
                b->setChecked(true);
                break;
            }
    }
    formatsRollOutPanel->setCollapsed(true);
    SearchBox2->clear();
    showSearchGlyph(SearchBox2Button, 40);
    // A search belongs to the type it was made in, so the box, its glyph and the terms held by App
    // are reset together before the new filter is read.
    App->searchArr.clear();
    App->searchField = QStringLiteral("title");
    QString where = QStringLiteral("type=?");
    QVariantList binds{currentType};
    // Type 7 shows the tracks that belong to nobody (userId 0) and those of the presenter set in
    // the settings. With no presenter set, the id is 0 and both conditions pick the same tracks.
    // The values in binds have to follow the order of the question marks.
    if (currentType == 7) {
        where += QStringLiteral(" and (userId=0 or userId=?)");
        binds << App->Ini->readInteger(QStringLiteral("main"), QStringLiteral("deejayId"), 0);
    }
    core_->inserter().currentType = currentType;  // rows copied into the library take the shown type
    FDTableTracks->SetFilter(where, binds);
    FDTableTracks->Refresh();
    // A hidden window does not move the focus, so choosing a type before it is shown leaves the
    // focus where it was.
    if (isVisible())
        zdGridTracks->setFocus();
}

void TMainActivityForm::SearchBox2ButtonClick(QObject* Sender)
{
    const QString text = SearchBox2->text().trimmed();
    // A search needs the magnifier, a sender and some text. Anything else clears: the cross, a
    // null sender as passed by searchInTracks, or an empty box. The glyph changes to the cross
    // here, so the next press of the button drops the search.
    if (SearchBox2Button->property("glyph").toInt() == 40 && Sender && !text.isEmpty()) {
        showSearchGlyph(SearchBox2Button, 31);
        App->doSearch(text);
        return;
    }
    showSearchGlyph(SearchBox2Button, 40);
    SearchBox2->clear();
    App->doSearch(QString());
    zdGridTracks->setFocus();
}

bool TMainActivityForm::searchInTracks(int ID)
{
    // The search is dropped first, since the wanted row may be one that it filters out.
    SearchBox2ButtonClick(nullptr);
    bool found = FDTableTracks->Locate(ID);
    App->Log(QStringLiteral("searchInTracks: ID=") + QString::number(ID) + QStringLiteral(", result=") +
             (found ? QStringLiteral("-1") : QStringLiteral("0")));
    if (found)
        return true;
    // Not among the rows of the shown type, so the track's type is read from the database, its tab
    // is opened and the row is looked for again. An id that is not in the library, such as 0,
    // gives false and leaves the shown type alone.
    auto q = App->FDConnectionTracks.query(QStringLiteral("select type from tracks where id=?"));
    q.bind(1, ID);
    if (!q.next())
        return false;
    currentType = int(q.integer(QStringLiteral("type")));
    sSpeedButton6Click(nullptr);
    return FDTableTracks->Locate(ID);
}

// Brings the playlist to the row on air. If there is none, or after a restart, it goes by the
// clock: the last shown row before the next start, else that next row itself, else the end of the
// list.
void TMainActivityForm::VK_F2proc(bool fromRestart, bool andFocus)
{
    airFollow_.backToAir();
    bool found = false;
    if (!fromRestart) {
        for (int r = 1; r <= FDTablePlaylist->RecordCount() && !found; ++r)
            if (FDTablePlaylist->Row(r).onAir == 1) {
                FDTablePlaylist->MoveTo(r);
                found = true;
            }
    }
    if (!found) {
        auto next = App->FDConnectionTracks.query(
            QStringLiteral("select id,startdatetime,title from playlist where hidden=0 and startdatetime>now() "
                           "order by startdatetime,id limit 1"));
        if (!next.next()) {
            FDTablePlaylist->Last();
        } else {
            // Example: with rows at 12:00, 12:04 and 12:08 and the time 12:05, the next row is
            // 12:08 and the one before it 12:04, so the cursor goes to 12:04. The next row's id
            // stays as the fallback when no row comes before it.
            int id = int(next.integer(QStringLiteral("id")));
            auto before = App->FDConnectionTracks.query(
                QStringLiteral("select id,startdatetime,title from playlist where hidden=0 and protected<10 and "
                               "startdatetime<:STARTDATETIME order by startdatetime DESC limit 1"));
            before.bind(QStringLiteral(":STARTDATETIME"), next.value(QStringLiteral("startdatetime")));
            if (before.next())
                id = int(before.integer(QStringLiteral("id")));
            FDTablePlaylist->Locate(id);
        }
    }
    // Done after the current row is settled, since that is the row it centres.
    zdGridPlaylist->CenterOnRecno();
    if (andFocus)
        zdGridPlaylist->setFocus();
}

void TMainActivityForm::followAirRow()
{
    if (!inited || !FDTablePlaylist || !zdGridPlaylist->isVisible())
        return;
    // Rows count from 1, so 0 can stand for no row on air, and it is passed to the follower as
    // such.
    int onAir = 0;
    for (int r = 1; r <= FDTablePlaylist->RecordCount() && onAir == 0; ++r)
        if (FDTablePlaylist->Row(r).onAir == 1)
            onAir = r;
    const int top = airFollow_.topFor(zsys::Clock::nowDays(), onAir, zdGridPlaylist->TopRecNo(), zdGridPlaylist->FRowCount,
                                      FDTablePlaylist->RecordCount());
    // A top of 0 means the view stays as it is, and the current row is not touched either.
    if (top == 0)
        return;
    FDTablePlaylist->MoveTo(onAir);
    // Set after the move, so that the follower's choice has the last word on which rows are shown.
    zdGridPlaylist->SetTopRecNo(top);
}

void TMainActivityForm::Locate2lastCurrentStartdattetime(double t)
{
    // 0 means the start remembered from the last current row. deleteRows passes its own saved
    // value instead, as the remembered one may have changed by then.
    if (t == 0)
        t = lastCurrentStartdattetime;
    const int at = FDTablePlaylist->FindStart(t);
    // The row with this very start is taken if it is still there and not hidden. Otherwise the
    // nearest shown row in either direction is used: for 10:00 with rows at 9:58 and 10:03, that
    // is 9:58. After a delete the cursor therefore stays near the removed row.
    if (at > 0 && FDTablePlaylist->Row(at).hidden == 0) {
        FDTablePlaylist->MoveTo(at);
        return;
    }
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select id,startdatetime,title from playlist where hidden=0  order by abs(startdatetime-:DATETIME) limit 1"));
    q.bind(QStringLiteral(":DATETIME"), t);
    if (q.next())
        FDTablePlaylist->Locate(int(q.integer(QStringLiteral("id"))));
}

void TMainActivityForm::blinkCurrentRow(const QString& table, bool longBlink)
{
    TzdGrid* grid = getTableByName(table.isEmpty() ? QStringLiteral("tracks") : table);
    // Begins without a highlight, then odd steps set the colour and even ones clear it: on at 100,
    // off at 200, on at 300, off at 400. The number of steps has to stay even, or the row would be
    // left coloured. The grid is held by a QPointer because it may be gone before the last step.
    grid->SetColorCurrent(QColor());
    const int steps = longBlink ? 8 : 4;
    for (int step = 1; step <= steps; ++step)
        scheduler_->after(100 * step, [grid = QPointer<TzdGrid>(grid), step] {
            if (grid)
                grid->SetColorCurrent(step % 2 ? zctl::fromTColor(0xFFC084) : QColor());
        });
}

// Can be asked before the grids are built; it then gives 0, meaning no row.
int TMainActivityForm::playlistCurrentId() { return FDTablePlaylist ? FDTablePlaylist->CurrentId() : 0; }

// Goes with keepPlaylistRowOnScreen: the line is taken before the rows change and handed back
// afterwards, so the row does not jump on the screen.
int TMainActivityForm::playlistRowOnScreen() { return zdGridPlaylist->PanelIndex(); }

void TMainActivityForm::keepPlaylistRowOnScreen(int id, int rowOnScreen)
{
    if (FDTablePlaylist->Locate(id))
        zdGridPlaylist->SetTopRecNo(FDTablePlaylist->RecNo() - rowOnScreen);
}

void TMainActivityForm::locatePlaylistRow(int id, bool andNext)
{
    // The step to the next row is taken only if the id was found; otherwise it would start from an
    // unrelated row.
    if (FDTablePlaylist->Locate(id) && andNext)
        FDTablePlaylist->MoveBy(1);
}

// The grid that holds the keyboard focus, itself or through one of its row controls.
TzdGrid* TMainActivityForm::focusedGrid() const
{
    // The window's own focus child: the window need not be the active one (a dialog may be up).
    const QWidget* focus = focusWidget();
    // The pointers are tested because this can run before the grids exist. No match gives null,
    // which refreshTracks takes as nothing to refresh.
    for (TzdGrid* grid : {zdGridPlaylist, zdGridTracks})
        if (grid && focus && (focus == grid || grid->isAncestorOf(focus)))
            return grid;
    return nullptr;
}
