// Row commands of the row menu and the protection marks: protect, cancel, trash, restore, empty
// the trash, and the short animation of rows flying into the trash.
#include "mainwindow/MainActivity.h"

#include "controls/UnitZdkComponents.h"
#include "core/AppUnit.h"
#include "mainwindow/FormatsPanelView.h"
#include "core/Guarded.h"
#include "air/QtStepScheduler.h"
#include "air/TrackClipboard.h"
#include "mainwindow/TrackTable.h"
#include "platform/sys/Sqlite.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

// Changes the marks, folders and sort order of track rows by running SQL on the shared track
// connection and then refreshing the grids. The menu commands read their target table from the
// text of tablenameMenuItem, so it must be set before they run, while the protection button works
// from the focused grid. A library track enters the trash by getting type 6, D1Click gives it
// another type, and N19Click deletes the tracks still there. currentType holds the folder on view,
// which decides where the trash animation starts and whether emptying the trash reloads the
// library.
void TMainActivityForm::buttonTrackProtClick(QObject* Sender)
{
    auto* grid = qobject_cast<TzdGrid*>(Sender);
    if (!grid)
        grid = focusedGrid();
    if (!grid)
        return;
    const auto* button = qobject_cast<TzdPanelControl*>(Sender);
    // A row button carries its row id in Tag; for any other sender the current row of the grid is
    // used. An id of 0 or less means there is no row to mark.
    const qint64 id = button ? button->Tag : grid->DataSource()->CurrentId();
    if (id <= 0)
        return;
    const QString table = tableOf(grid);
    // The toggle is decided in SQL from the stored value: 2 or 10 becomes 0, and 0 becomes 2.
    // T1Click deletes playlist rows only with protected<2, so the value 2 is what keeps them.
    auto q = App->FDConnectionTracks.query(QStringLiteral("update ") + table +
                                           QStringLiteral(" set protected=(CASE WHEN protected>0 THEN 0 ELSE 2 END) where id=?"));
    q.bind(1, id);
    q.exec();
    refreshTracks(table);
    blinkCurrentRow(table, false);
}

void TMainActivityForm::T1Click(QObject* Sender)
{
    const QString table = tablenameMenuItem->text();
    TzdGrid* grid = getTableByName(table);
    const QVector<int> ids = commandIds(grid);
    if (ids.isEmpty())
        return;
    const QString list = zmain::sqlIdList(ids);
    // T1 and N31 share this handler and only the sender tells them apart: N31 removes, any other
    // sender flips the hidden mark.
    const bool remove = Sender == N31;
    const bool tracks = grid == zdGridTracks;
    auto& db = App->FDConnectionTracks;
    int changed = 0;
    {
        // The selected rows and the playlist rows made from them change in one transaction, so
        // both updates are committed together.
        zsys::SqlTransaction tr(db);
        // 1-hidden turns 0 into 1 and 1 into 0, so one command both cancels and restores. Rows
        // with onAir=1 or protected=10 are left out, so fewer rows may change than were selected.
        if (!remove)
            db.exec(QStringLiteral("update ") + table + QStringLiteral(" set hidden=1-hidden where id in (") + list +
                    QStringLiteral(") and onAir<>1 and protected<>10"));
        else if (tracks)
            db.exec(QStringLiteral("update tracks set type=6 where id in (") + list + QStringLiteral(") and onAir<>1 and protected<>10"));
        else
            db.exec(QStringLiteral("delete from playlist where id in (") + list + QStringLiteral(") and onAir<>1 and protected<2"));
        // Read the count before the next statement, because SQLite reports the changes of the
        // latest one and the playlist update would replace it.
        changed = db.changes();
        // Playlist rows point back to their library track by originalId. Removal sets hidden to 1
        // however often it runs, while cancelling flips it.
        if (tracks)
            db.exec(QStringLiteral("update playlist set hidden=") + (remove ? QStringLiteral("1") : QStringLiteral("1-hidden")) +
                    QStringLiteral(" where originalId in (") + list + QStringLiteral(") and protected<2 and onAir<>1"));
        tr.commit();
    }
    refreshTracks(QStringLiteral("all"));
    if (tracks)
        sanitizeTracks();
    core_->sanitizePlaylist(true);
    // The animation needs rows that really changed: if the whole selection was on air, changed is
    // 0 and nothing flies.
    if (changed > 0 && remove)
        FlyEaseFlyingPanel();
}

// Returns nullopt when the dialog is cancelled and an empty string when it is confirmed blank, so
// a caller can tell the two apart. When OnAskText is set it answers instead and no dialog opens.
std::optional<QString> TMainActivityForm::askText(const QString& title, const QString& label, const QString& value)
{
    if (OnAskText)
        return OnAskText(title, label, value);
    bool ok = false;
    const QString text = QInputDialog::getText(this, title, label, QLineEdit::Normal, value, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void TMainActivityForm::D1Click()
{
    const QString table = tablenameMenuItem->text();
    TzdGrid* grid = getTableByName(table);
    const QVector<int> ids = commandIds(grid);
    if (ids.isEmpty())
        return;
    const QString prompt = QStringLiteral("Введите номер папки трека\r\n1 - Песни .. 6 - Личное");
    const std::optional<QString> answer = askText(QStringLiteral("Восстановить трек"), prompt, QStringLiteral("6"));
    if (!answer || answer->isEmpty())
        return;
    // A whole number only (no sign, no blanks); anything else changes nothing.
    bool whole = !answer->isEmpty();
    // isDigit alone also accepts the digits of other scripts, so the character must be ASCII as
    // well.
    for (QChar c : *answer)
        whole = whole && c.isDigit() && c.unicode() < 128;
    // At most nine digits keep toInt in range: 999999999 fits an int, while a ten-digit number may
    // not.
    if (!whole || answer->size() > 9) {
        mytoast(QStringLiteral("«") + *answer + QStringLiteral("» - не номер папки. Ничего не изменено"));
        return;
    }
    // Numbers outside the range go to its nearest end: 0 becomes 1 and 42 becomes 6. Type 6 is the
    // trash itself, so folder 6 of the prompt is stored as 7; without that step the row would stay
    // in the trash.
    int type = std::clamp(answer->toInt(), 1, 6);
    if (type == 6)
        type = 7;
    const QString sql = QStringLiteral("update ") + table + QStringLiteral(" set type=") + QString::number(type) +
                        QStringLiteral(" where id in (") + zmain::sqlIdList(ids) + QStringLiteral(")");
    App->Log(QStringLiteral("D1Click: sql=") + sql);
    App->FDConnectionTracks.exec(sql);
    currentType = type;
    sSpeedButton6Click(nullptr);
    refreshTracks(table);
    if (grid == zdGridTracks)
        sanitizeTracks();
}

void TMainActivityForm::N19Click()
{
    auto& db = App->FDConnectionTracks;
    // Count before deleting, since afterwards the number for the log is gone. An empty trash ends
    // here with no log line and no refresh.
    const qint64 n = db.scalar(QStringLiteral("select count(*) from tracks where type=6"), 0).toLongLong();
    if (n <= 0)
        return;
    App->Log(QStringLiteral("Очищено из корзины ") + QString::number(n));
    db.exec(QStringLiteral("delete from tracks where type=6"));
    refreshTracks(QString());
    // With the trash on view the library grid still holds the deleted rows, so it is reloaded.
    if (currentType == 6)
        refreshTracks(QStringLiteral("tracks"));
}

void TMainActivityForm::A1Click()
{
    TzdGrid* grid = focusedGrid();
    // Gives r a row to refer to when no grid has the focus, so r.format can be logged without a
    // check. It is declared before r and so outlives it.
    const zmain::TrackRow none{};
    const zmain::TrackRow& r = grid == zdGridPlaylist ? FDTablePlaylist->Current() : grid ? FDTableTracks->Current() : none;
    const int type = grid ? r.type : 0;
    App->Log(QStringLiteral("A1Click: typpe=") + QString::number(type) + QStringLiteral(", format=") + r.format);
    // Without a focused grid type is 0 and this branch runs too, but openTrackProps then finds no
    // grid either and opens nothing.
    if (type <= 1) {
        openTrackProps(nullptr, 1);
        return;
    }
    formatsRollOutPanel->setCollapsed(true);
    // The panel folds now and unfolds 500 ms later, while the message is already up. With this as
    // the context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(500, this, [this] { guarded("A1Click", [&] { formatsRollOutPanel->setCollapsed(false); }); });
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Формат трека"),
                                QStringLiteral("Чтобы изменить формат трека, перетащите его на нужный раздел панели ФОРМАТЫ, "
                                               "ГРУППЫ, ТИПЫ"),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("formatByDragMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// Schedules the whole flight up front: 60 moves 10 ms apart, the hiding of the label at 610 ms,
// then four colour changes of the trash tab. The label is created once and reused.
void TMainActivityForm::FlyEaseFlyingPanel()
{
    if (easeFlyingPanel && easeFlyingPanel->isVisible())
        return;
    QToolButton* trash = typeTabs[5];
    if (!easeFlyingPanel) {
        easeFlyingPanel = new QLabel(centralWidget());
        easeFlyingPanel->setObjectName(QStringLiteral("easeFlyingPanel"));
        easeFlyingPanel->setFixedSize(25, 25);
        easeFlyingPanel->setStyleSheet(QStringLiteral("background: #d32f2f; color: white;"));
        easeFlyingPanel->setAlignment(Qt::AlignCenter);
        easeFlyingPanel->setText(QStringLiteral("✕"));
        easeFlyingPanel->hide();
    }
    QWidget* within = centralWidget();
    // The middle of the window is the start when no tab carries the current type.
    int startX = within->width() / 2;
    for (QToolButton* b : typeTabs)
        if (b->property("Tag").toInt() == currentType)
            startX = b->mapTo(within, QPoint(0, 0)).x();
    const QPoint trashAt = trash->mapTo(within, QPoint(0, 0));
    // The distance to the middle of the trash tab is split into 60 steps. From startX 100 to a tab
    // at 380 that is 40 wide: (380 + 20 - 100) / 60 = 5, so frame 1 is at 105 and frame 60 at 400.
    const double step = (trashAt.x() + trash->width() / 2.0 - startX) / 60.0;
    // The scheduled calls may run after the label is gone; QPointer then reads as null and they do
    // nothing.
    QPointer<QLabel> panel = easeFlyingPanel;
    panel->move(startX, trashAt.y());
    panel->show();  // visible from the first frame: a second deletion starts no second flight
    panel->raise();
    for (int frame = 1; frame <= 60; ++frame)
        scheduler_->after(10 * frame, [panel, startX, step, frame, y = trashAt.y()] {
            if (panel)
                panel->move(startX + int(std::floor(frame * step)), y);
        });
    scheduler_->after(610, [panel] {
        if (panel)
            panel->hide();
    });
    QPointer<QToolButton> button = trash;
    // Even k paints the tab red and odd k clears it, at 610, 1060, 1510 and 1960 ms. The last one
    // is odd, so the tab ends with its own style sheet empty.
    for (int k = 0; k < 4; ++k)
        scheduler_->after(610 + 450 * k, [button, k] {
            if (button)
                button->setStyleSheet(k % 2 == 0 ? QStringLiteral("color: red;") : QString());
        });
}

void TMainActivityForm::buildEditing(QHBoxLayout* searchBar)
{
    PopupMenuTrash = new QMenu(this);
    PopupMenuTrash->setObjectName(QStringLiteral("PopupMenuTrash"));
    QAction* empty = PopupMenuTrash->addAction(QStringLiteral("Очистить корзину"));
    empty->setObjectName(QStringLiteral("N19"));
    connect(empty, &QAction::triggered, this, [this] { guarded("N19Click", [&] { N19Click(); }); });
    typeTabs[5]->setMenu(PopupMenuTrash);
    // A click on the tab itself still works as before; only the arrow beside it opens the menu.
    typeTabs[5]->setPopupMode(QToolButton::MenuButtonPopup);

    auto* label = new QLabel(QStringLiteral("Сортировка"), centralWidget());
    label->setObjectName(QStringLiteral("sortLabel"));
    searchBar->addSpacing(6);
    searchBar->addWidget(label);
    auto box = [&](const char* name, const QString& caption) {
        auto* b = new QCheckBox(caption, centralWidget());
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(caption);
        b->setToolTip(caption);
        b->setMinimumWidth(b->sizeHint().width());  // the search box gives way, never the caption
        // clicked comes from the user's clicks and not from setChecked, so the changes the handler
        // makes to the other boxes do not call it again.
        connect(b, &QCheckBox::clicked, this, [this, b] { guarded("sortByABCcheckBoxClick", [&] { sortByABCcheckBoxClick(b); }); });
        searchBar->addWidget(b);
        return b;
    };
    sortByABCcheckBox = box("sortByABCcheckBox", QStringLiteral("По алфавиту"));
    sortByDurationCheckBox = box("sortByDurationCheckBox", QStringLiteral("По длительности"));
    sortByDateCheckBox = box("sortByDateCheckBox", QStringLiteral("По дате"));
    sortByDateCheckBox->setChecked(true);  // shown ticked; the library starts in id order until a box is clicked
    // Tag is a busy mark for sortByABCcheckBoxClick: 0 when idle, -1 while it is unticking boxes.
    sortByDateCheckBox->setProperty("Tag", 0);
    searchPanel->installEventFilter(this);  // fitSortBar on its resizes
}

// A narrow bar (the side panel open, a small window) gets short sort captions without their label;
// where even those do not fit, the sort boxes step aside (the order stays as chosen). Nothing in the
// bar overlaps or is cut.
void TMainActivityForm::fitSortBar()
{
    static const struct {
        QCheckBox* TMainActivityForm::*box;
        const char* full;
        const char* brief;
    } captions[] = {
        {&TMainActivityForm::sortByABCcheckBox, "По алфавиту", "А–Я"},
        {&TMainActivityForm::sortByDurationCheckBox, "По длительности", "Длит."},
        {&TMainActivityForm::sortByDateCheckBox, "По дате", "Дата"},
    };
    QLayout* bar = searchPanel->layout();
    auto* label = searchPanel->findChild<QLabel*>(QStringLiteral("sortLabel"));
    // Each call starts again from the full captions, so a bar that has grown wider gets them back.
    // Level 1 uses the short ones, level 2 hides the boxes, and the first level that fits ends the
    // loop.
    for (int level = 0; level < 3; ++level) {
        if (label)
            label->setVisible(level == 0);
        for (const auto& c : captions) {
            QCheckBox* b = this->*c.box;
            const QString text = QString::fromUtf8(level == 0 ? c.full : c.brief);
            if (b->text() != text) {
                b->setText(text);
                // The old minimum width was measured for the other caption; left in place, it
                // would keep a short caption as wide as the full one.
                b->setMinimumWidth(b->sizeHint().width());
            }
            b->setVisible(level < 2);
        }
        // The layout caches its sizes, so they are dropped before the new minimum is compared with
        // the panel.
        bar->invalidate();
        if (bar->minimumSize().width() <= searchPanel->width())
            break;
    }
}

void TMainActivityForm::sortByABCcheckBoxClick(QCheckBox* Sender)
{
    if (sortByDateCheckBox->property("Tag").toInt() == -1)
        return;
    // Ticking one box clears the other two. Unticking clears nothing else, so no box is left
    // ticked and the order below falls back to id.
    if (Sender && Sender->isChecked()) {
        sortByDateCheckBox->setProperty("Tag", -1);
        for (QCheckBox* b : {sortByABCcheckBox, sortByDurationCheckBox, sortByDateCheckBox})
            if (b != Sender)
                b->setChecked(false);
        sortByDateCheckBox->setProperty("Tag", 0);
    }
    // Remember the current row before the refresh, so that the cursor can return to it in the new
    // order.
    const int id = FDTableTracks->CurrentId();
    // Title order is switched off first, so it cannot stay on from an earlier choice when date or
    // duration is picked. The id at the end of those orders keeps rows with equal values in a
    // fixed sequence.
    FDTableTracks->SetTitleOrder(false);
    if (sortByDateCheckBox->isChecked())
        FDTableTracks->SetOrder(QStringLiteral("updated desc, id"));
    else if (sortByDurationCheckBox->isChecked())
        FDTableTracks->SetOrder(QStringLiteral("duration, id"));
    else {
        FDTableTracks->SetOrder(QStringLiteral("id"));
        FDTableTracks->SetTitleOrder(sortByABCcheckBox->isChecked());
    }
    FDTableTracks->Refresh();
    if (id > 0)
        FDTableTracks->Locate(id);
}
