// Adding tracks: the "+" button and its menus, the add-file dialog with its countdown, files
// dropped on the library, special tracks and spoken announcements. The database side is
// TTrackImport's.
#include "mainwindow/MainActivity.h"

#include "controls/ExplorerDrop.h"
#include "controls/UnitZdkComponents.h"
#include "controls/ZdKeys.h"
#include "core/AppUnit.h"
#include "mainwindow/CreateTTSannouncementUnit.h"
#include "core/Guarded.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/TrackTable.h"
#include "platform/sys/Clock.h"

#include <QCursor>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QToolTip>
#include <QTreeView>

namespace {

// OpenDialog1Tick takes one off this per call and rejects the dialog at zero; every folder the
// operator enters sets the count back to the full 300.
constexpr int kDialogCountdown = 300;  // seconds a forgotten add-file dialog stays open
constexpr int kDateColumn = 3;         // the file dialog's detail view: name, size, type, date

}  // namespace

// Creates the widgets, menus, shortcuts and drop target that lead to an import. The scheduler is
// dereferenced here and zdGridTracks becomes the drop target, so both must exist before the call.
// buildBody later takes FAB out of the row it is put into here.
void TMainActivityForm::buildAddTracks(QWidget* central, QBoxLayout* buttons)
{
    // The window itself is the importer's view: the importer reports through ITrackImportUi, whose
    // methods stand at the end of the file.
    trackImport_ = std::make_unique<TTrackImport>(static_cast<ITrackImportUi&>(*this), *scheduler_, App->FDConnectionTracks);

    FAB = new QPushButton(QStringLiteral("+"), central);
    FAB->setProperty("floatsOverGrid", true);  // a floating button, meant to lie over the library
    FAB->setObjectName(QStringLiteral("FAB"));
    FAB->setToolTip(QStringLiteral("Добавить в базу новый трек"));
    FAB->setAccessibleName(FAB->toolTip());
    FAB->setAutoDefault(true);
    buttons->addWidget(FAB);
    // The button hands itself over as sender. That is what allows a type menu to open; N6 and
    // Ctrl+O pass null and go straight to the file dialog.
    connect(FAB, &QPushButton::clicked, this, [this] { guarded("sFloatButtons1Items1Click", [&] { sFloatButtons1Items1Click(FAB); }); });

    // One action serves both menus. The text after the tab is only shown in the menu's shortcut
    // column; the key itself is bound by the QShortcut objects below, so the two have to be
    // changed together.
    N6 = new QAction(QStringLiteral("Добавить mp3-файл\tCtrl+O"), this);
    N6->setObjectName(QStringLiteral("N6"));
    connect(N6, &QAction::triggered, this, [this] { guarded("N6Click", [&] { N6Click(); }); });
    FABpopupMenu5 = new QMenu(this);
    FABpopupMenu5->setObjectName(QStringLiteral("FABpopupMenu5"));
    FABpopupMenu5->setAccessibleName(QStringLiteral("Добавить спецтрек"));
    // Each entry holds the address of the member that is to receive the action. L1Click later
    // compares its sender with these members to find out which special track is wanted.
    const struct {
        QAction** action;
        const char* name;
        const char* caption;
    } specials[] = {{&L1, "L1", "Добавить входящую трансляцию Line In"},
                    {&L11, "L11", "Добавить входящую интернет-трансляцию"},
                    {&L2, "L2", "Добавить тишину"}};
    for (const auto& s : specials) {
        QAction* a = FABpopupMenu5->addAction(QString::fromUtf8(s.caption));
        a->setObjectName(QString::fromLatin1(s.name));
        // All three items share one handler, so each lambda keeps its own copy of the action
        // pointer and passes it on as the sender.
        connect(a, &QAction::triggered, this, [this, a] { guarded("L1Click", [&] { L1Click(a); }); });
        *s.action = a;
    }
    FABpopupMenu5->addSeparator();
    FABpopupMenu5->addAction(N6);
    FABpopupMenu3 = new QMenu(this);
    FABpopupMenu3->setObjectName(QStringLiteral("FABpopupMenu3"));
    FABpopupMenu3->setAccessibleName(QStringLiteral("Добавить рекламу"));
    MenuItem2 = FABpopupMenu3->addAction(QStringLiteral("Создать объявление с Цифровым диктором"));
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    connect(MenuItem2, &QAction::triggered, this, [this] { guarded("MenuItem2Click", [&] { MenuItem2Click(); }); });
    FABpopupMenu3->addSeparator();
    FABpopupMenu3->addAction(N6);

    // Ctrl+O for the whole window, bound once; the Cyrillic letter on that key under a Russian layout.
    for (int key : {int(Qt::Key_O), int(zctl::cyrillicOnKey('O'))}) {
        auto* sc = new QShortcut(QKeySequence(int(Qt::ControlModifier) | key), this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, [this] { guarded("FormShortCut", [&] { FormShortCut(); }); });
    }

    // F2 finds the row on air from anywhere in the window, not only from a focused grid.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    f2->setContext(Qt::WindowShortcut);
    connect(f2, &QShortcut::activated, this, [this] { guarded("VK_F2proc", [&] { VK_F2proc(false, true); }); });

    ExplorerDrop1 = new TExplorerDrop(this);
    // A folder is refused here, and OnFolderNotAllowed below then tells the operator to drop the
    // files themselves.
    ExplorerDrop1->AllowFolders = false;
    ExplorerDrop1->SetDestinationControl(zdGridTracks);
    ExplorerDrop1->SetEnabled(true);
    ExplorerDrop1->OnDropped = [this](QObject* Sender, const QStringList& Files, int, int, int) {
        guarded("ExplorerDrop1Dropped", [&] { ExplorerDrop1Dropped(Sender, Files); });
    };
    ExplorerDrop1->OnFolderNotAllowed = [this](const QString& name) {
        App->Log(QStringLiteral("ExplorerDrop1: папка не принята: ") + name);
        mytoast(QStringLiteral("Папки не добавляются, перетащите сами файлы: ") + name);
    };
}

void TMainActivityForm::FormShortCut()
{
    App->Log(QStringLiteral("FormShortCut открыть файл"));
    sFloatButtons1Items1Click(nullptr);
}

void TMainActivityForm::N6Click() { sFloatButtons1Items1Click(nullptr); }

// Either opens the menu of the current type or asks for the file dialog. OpenDialog1Tag carries
// the dialog's state: 0 is no dialog, 2 is requested but not yet shown, 1 is open.
void TMainActivityForm::sFloatButtons1Items1Click(QObject* Sender)
{
    // Only types 5 and 3 have a menu, and only for a press of the button itself. A null sender
    // skips this branch, which is also how N6, chosen inside such a menu, avoids opening the menu
    // again.
    if (Sender && (currentType == 5 || currentType == 3)) {
        QMenu* menu = currentType == 5 ? FABpopupMenu5 : FABpopupMenu3;
        // At the mouse, a little lower; from the keyboard under the button.
        const QPoint at = FAB && !FAB->underMouse() ? FAB->mapToGlobal(QPoint(0, FAB->height()))
                                                    : QCursor::pos() + QPoint(0, 25);
        menu->popup(at);
        return;
    }
    // A second request while a dialog is pending or open is logged and dropped, so there is one
    // dialog at a time.
    if (OpenDialog1Tag > 0) {
        App->Log(QStringLiteral("sFloatButtons1Items1Click imm ret"));
        return;
    }
    // Set before the timer is started: a second click that arrives before the event loop opens the
    // dialog is then already refused above.
    OpenDialog1Tag = 2;
    // The click returns first; the dialog opens from the event loop.
    QTimer::singleShot(0, this, [this] { guarded("OpenDialog1", [&] { openAddFileDialog(); }); });
}

void TMainActivityForm::openAddFileDialog()
{
    // The window may have closed between the click and this call. The tag goes back to 0, or later
    // requests would be dropped.
    if (closed_) {
        OpenDialog1Tag = 0;
        return;
    }
    // The slot is fixed now and captured by the finished handler, so the folder is stored under
    // the type the dialog was opened for.
    const int slot = zmain::folderSlot(currentType);
    auto* d = new QFileDialog(this, QStringLiteral("Добавить трек"), FABfolders[size_t(slot)]);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("OpenDialog1"));
    d->setAccessibleName(d->windowTitle());
    // Needed by the rest of the file: the tree view, the name field and the file system model are
    // looked up as children of the dialog, and a native dialog has none of them.
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setFileMode(QFileDialog::ExistingFiles);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setNameFilters({QStringLiteral("mp3 (*.mp3)"), QStringLiteral("all (*)")});
    d->setDefaultSuffix(QStringLiteral("mp3"));
    d->setFilter(d->filter() | QDir::Hidden);
    d->setViewMode(QFileDialog::Detail);
    d->setLabelText(QFileDialog::Accept, QStringLiteral("Добавить"));
    d->setLabelText(QFileDialog::FileName, QStringLiteral("Трек"));
    d->setLabelText(QFileDialog::FileType, QStringLiteral("Тип файла"));
    d->setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    d->setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    d->resize(900, 560);
    connect(d, &QFileDialog::directoryEntered, this, [this] { guarded("OpenDialog1Show", [&] { OpenDialog1Show(); }); });
    // Qt emits finished for acceptance and rejection alike, so the folder is remembered after a
    // cancel or a time-out too.
    connect(d, &QDialog::finished, this, [this, slot, d](int result) {
        guarded("OpenDialog1", [&] {
            FABfolders[size_t(slot)] = d->directory().absolutePath();
            // Kept at once: a program stopped from outside never reaches its closing steps.
            App->Ini->writeString(QStringLiteral("main"), QStringLiteral("FABfolder") + QString::number(slot), FABfolders[size_t(slot)]);
            OpenDialog1Closed(result);
        });
    });
    if (auto* model = d->findChild<QFileSystemModel*>())
        connect(model, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
            // The model reads folders in the background and may report one that is no longer
            // shown, so the path is compared with the dialog's present folder.
            guarded("OpenDialog1Show", [&] {
                if (OpenDialog1 && QDir(path) == OpenDialog1->directory())
                    markRecentFiles();
            });
        });
    // Set before open(), so that handlers that run while the dialog opens already find it. open()
    // returns at once; the outcome comes through the finished signal.
    OpenDialog1 = d;
    d->open();
    // Two calls on purpose: the first only turns the tag from 2 to 1, the second starts the
    // countdown, sizes the columns and looks for new files.
    OpenDialog1Show();  // the first show
    OpenDialog1Show();  // and its first folder
}

// Called for the opening and again for each folder entered. While the tag is 2 it only moves the
// state on.
void TMainActivityForm::OpenDialog1Show()
{
    if (!OpenDialog1)
        return;
    if (OpenDialog1Tag == 2) {
        OpenDialog1Tag = 1;
        return;
    }
    // A folder was shown: the countdown starts again and the newest files are sought.
    OpenDialog1Countdown = kDialogCountdown;
    showDialogCountdown();
    // The new folder has not been searched yet; without this reset markRecentFiles would return at
    // once after the first folder.
    recentMarked_ = false;
    const bool sortNew = App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("sortNewFiles"), true);
    if (auto* tree = OpenDialog1->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Room for long names and a whole date and time.
        tree->header()->resizeSection(0, 400);
        tree->header()->resizeSection(kDateColumn, 170);
        if (sortNew)
            tree->sortByColumn(kDateColumn, Qt::DescendingOrder);
    }
    // A folder the model already knows may bring no directoryLoaded signal, so a try is made after
    // half a second as well. Whichever call first finds rows does the work, and recentMarked_
    // stops the other. The dialog is the timer's context, so the call is dropped if the dialog is
    // gone by then.
    QTimer::singleShot(500, OpenDialog1, [this] { guarded("OpenDialog1Show", [&] { markRecentFiles(); }); });
}

// Preselects the new files of the shown folder: collects names and times from the model, lets
// zmain::recentFiles pick, removes those already in the library, then selects the rest and writes
// them into the name field. One name goes in bare, several in quotes, as in "a.mp3" "b.mp3".
void TMainActivityForm::markRecentFiles()
{
    if (!OpenDialog1 || recentMarked_ || !App->Ini->readBool(QStringLiteral("ui"), QStringLiteral("sortNewFiles"), true))
        return;
    auto* model = OpenDialog1->findChild<QFileSystemModel*>();
    auto* tree = OpenDialog1->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!model || !tree || !tree->selectionModel())
        return;
    const QModelIndex root = model->index(OpenDialog1->directory().absolutePath());
    const int rows = model->rowCount(root);
    if (rows == 0)
        return;  // not read yet: the loaded folder comes back here
    // Set only once there are rows. An empty or unread folder leaves it false, so the later signal
    // can still do the work.
    recentMarked_ = true;
    std::vector<zmain::FileStamp> files;
    for (int r = 0; r < rows; ++r) {
        const QModelIndex i = model->index(r, 0, root);
        // Folders are left out, and so are entries the model shows as disabled, because the
        // operator could not choose those either.
        if (!model->isDir(i) && (model->flags(i) & Qt::ItemIsEnabled))
            files.push_back({model->fileName(i), model->lastModified(i)});
    }
    QStringList recent = zmain::recentFiles(std::move(files), zsys::Clock::now());
    // A file the library already has is not offered again: one click would add it twice.
    auto known = App->FDConnectionTracks.query(QStringLiteral("select id from tracks where filename=:FILENAME and hidden=0 limit 1"));
    // One prepared query serves all names: it is reset, bound to the full path and run again. A
    // row with hidden set to 1 does not count, so a file whose only row is hidden is still
    // offered.
    recent.removeIf([&](const QString& name) {
        known.reset();
        known.bind(QStringLiteral(":FILENAME"), OpenDialog1->directory().absoluteFilePath(name));
        return known.next();
    });
    if (recent.isEmpty())
        return;
    // The ranges are gathered first and applied in one step; the Rows flag widens each one from
    // the name column to the whole line.
    QItemSelection sel;
    for (const QString& name : recent) {
        const QModelIndex i = model->index(OpenDialog1->directory().absoluteFilePath(name));
        sel.select(i, i);
    }
    tree->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current item to the first file and leaves the selection just made as it
    // is.
    tree->selectionModel()->setCurrentIndex(model->index(OpenDialog1->directory().absoluteFilePath(recent.first())),
                                            QItemSelectionModel::NoUpdate);
    // The name field shows them too: what it holds is what "Добавить" takes.
    if (auto* edit = OpenDialog1->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(recent.size() == 1 ? recent.first() : QLatin1Char('"') + recent.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
}

// The count is in seconds, so this has to be called once a second. From 300, the first 299 calls
// redraw the gauge and the 300th reaches 0 and closes the dialog.
void TMainActivityForm::OpenDialog1Tick()
{
    if (OpenDialog1Tag <= 0 || !OpenDialog1)
        return;
    if (--OpenDialog1Countdown > 0) {
        showDialogCountdown();
        return;
    }
    shell_->spinner->hide();
    App->Log(QStringLiteral("OpenDialog1: диалог закрыт по времени"));
    // Goes through the same finished signal as a cancel, so the folder is stored and
    // OpenDialog1Closed resets the state.
    OpenDialog1->reject();
}

void TMainActivityForm::showDialogCountdown()
{
    TSpinnerGauge* spinner = shell_->spinner;
    spinner->setRange(0, kDialogCountdown);
    spinner->setValue(std::max(0, OpenDialog1Countdown));
    spinner->show();
}

// Puts the state back before the import starts. If the import fails, the tag is already 0 and the
// "+" button works again.
void TMainActivityForm::OpenDialog1Closed(int result)
{
    shell_->spinner->setValue(0);
    shell_->spinner->hide();
    OpenDialog1Tag = 0;
    // The names must be read while the pointer is still set. Anything but acceptance gives an
    // empty list, and no import follows.
    const QStringList files = OpenDialog1 && result == QDialog::Accepted ? OpenDialog1->selectedFiles() : QStringList();
    OpenDialog1 = nullptr;
    if (!files.isEmpty())
        importTrackFiles(files);
}

// The common way in for the dialog and for dropped files: both go into the type that is current at
// this moment.
void TMainActivityForm::importTrackFiles(const QStringList& Files)
{
    trackImport_->importTrackFiles(Files, currentType,
                                   App->Ini->readInteger(QStringLiteral("main"), QStringLiteral("deejayId"), 0));
}

void TMainActivityForm::ExplorerDrop1Dropped(QObject*, const QStringList& Files) { importTrackFiles(Files); }

void TMainActivityForm::L1Click(QAction* Sender)
{
    using Special = TTrackImport::Special;
    // The kind follows from which action was chosen; a sender other than L11 and L2 counts as Line
    // In.
    const Special kind = Sender == L11 ? Special::Stream : Sender == L2 ? Special::Silence : Special::LineIn;
    QString filename = kind == Special::LineIn ? QStringLiteral("linein") : QStringLiteral("silence");
    if (kind == Special::Stream) {
        // The address comes from the settings and is checked before a title is asked for, so the
        // operator does not type one in vain. For this kind it replaces the "silence" set above.
        filename = App->Ini->readString(QStringLiteral("audio"), QStringLiteral("inputMp3Stream"), QString()).trimmed();
        const QString problem = TTrackImport::streamProblem(filename);
        if (!problem.isEmpty()) {
            App->Log(QStringLiteral("L1Click: ") + problem);
            mytoast(problem);
            return;
        }
    }
    const std::optional<QString> title = askText(QStringLiteral("Создание спецтрека"), QStringLiteral("Введите название"),
                                                 TTrackImport::defaultTitle(kind, zsys::Clock::now().date()));
    // No value means the question was cancelled. A title of blanks is treated in the same way, and
    // nothing is inserted.
    if (!title || title->trimmed().isEmpty())
        return;
    const double level = App->Ini->readFloat(QStringLiteral("audio"), QStringLiteral("streaminLevel"), 0.8);
    const int id = trackImport_->insertSpecialTrack(kind, filename, title->trimmed(), currentType, level);
    // The table must be read again first, since locateTrack can only find a row that is already in
    // it.
    refreshTracks(QStringLiteral("tracks"));
    locateTrack(id);
    zdGridTracks->UnselectAll();
}

// Opens the announcement form without waiting for it; MenuItem2Closed does the rest. The template
// is looked up first, so without one the form does not open at all.
void TMainActivityForm::MenuItem2Click()
{
    const int count = trackImport_->trackCount();
    const std::optional<TTrackImport::Template> tpl = trackImport_->announcementTemplate();
    if (!tpl) {
        mytoast(QStringLiteral("Нет шаблона формата \"Объявление\" без речи"));
        return;
    }
    if (!CreateTTSannouncementForm) {
        CreateTTSannouncementForm = new TCreateTTSannouncementForm(this);
        CreateTTSannouncementForm->setWindowModality(Qt::ApplicationModal);
    }
    auto* f = CreateTTSannouncementForm;
    // The form is already open: going on would overwrite the title being typed.
    if (f->isVisible())
        return;
    // The form is kept between uses, so the mark from last time has to be cleared; MenuItem2Closed
    // reads this field and not the dialog's result.
    f->applied = false;
    // With 41 tracks on 5 March 2025 the title becomes "Объявление #41 05.03.2025".
    f->titleEdit->setText(QStringLiteral("Объявление #") + QString::number(count) + QStringLiteral(" ") +
                          zsys::Clock::now().date().toString(QStringLiteral("dd.MM.yyyy")));
    if (f->textMemo->toPlainText().isEmpty())
        f->textMemo->setPlainText(QStringLiteral("Текст объявления"));
    // Drops the connection of the previous opening. Otherwise each reopening would add one more
    // call of MenuItem2Closed, the earlier ones with an old template id.
    f->disconnect(this);
    // Copied out because tpl is a local and is gone by the time the form closes.
    const int templateId = tpl->id;
    connect(f, &QDialog::finished, this, [this, templateId] { guarded("MenuItem2Click", [&] { MenuItem2Closed(templateId); }); });
    f->open();
    f->titleEdit->setFocus();
}

void TMainActivityForm::MenuItem2Closed(int templateId)
{
    auto* f = CreateTTSannouncementForm;
    f->disconnect(this);
    const QString text = f->textMemo->toPlainText();
    if (!f->applied || text.trimmed().isEmpty())
        return;
    // An id of 0 or less is taken as no track made, and the grid stays as it was.
    const int id = trackImport_->createAnnouncement(templateId, f->titleEdit->text(), text);
    if (id <= 0)
        return;
    refreshTracks(QStringLiteral("tracks"));
    locateTrack(id);
    // Speech not built yet: the background checks make it soon.
    CheckTracksTimer.setInterval(500);
}

// ---- ITrackImportUi

void TMainActivityForm::importNotice(bool shown)
{
    if (shown) {
        setWraningExplanation(QStringLiteral("проверка новых файлов"));
        // The same handler is called both ways: with the window as sender when the notice is
        // shown, with null when it is taken away.
        WraningTimerTimer(this);
        shell_->spinner->show();
    } else {
        WraningTimerTimer(nullptr);
        shell_->spinner->hide();
    }
}

// The gauge runs down, since it is given what is left: 3 left of 10 stands at 3 in a range of 0 to
// 10.
void TMainActivityForm::importProgress(int left, int total, const QString& status, const QString& notice)
{
    shell_->spinner->setRange(0, total);
    shell_->spinner->setValue(left);
    updateStatusBar(status);
    shell_->wraningLabel->setText(notice);
}

// Shown without waiting for an answer, so the import is not held up. The box deletes itself when
// closed.
void TMainActivityForm::importMessage(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Добавление треков"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("importMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// Goes through searchInTracks and centres the grid only if that succeeds; locateTrack below looks
// only in the table as it stands.
void TMainActivityForm::showTrack(int id)
{
    if (searchInTracks(id))
        zdGridTracks->CenterOnRecno();
}

void TMainActivityForm::locateTrack(int id)
{
    if (FDTableTracks->Locate(id))
        zdGridTracks->CenterOnRecno();
}

void TMainActivityForm::hintAtTrash(const QString& text, int ms)
{
    QWidget* at = typeTabs[5];
    QToolTip::showText(at->mapToGlobal(QPoint(0, at->height())), text, at, {}, ms);
}

void TMainActivityForm::hintAtSpinner(const QString& text, int ms)
{
    // The spinner is hidden when no work is shown, so the hint then hangs on the status bar
    // instead.
    QWidget* at = shell_->spinner->isVisible() ? static_cast<QWidget*>(shell_->spinner) : shell_->sStatusBar1;
    QToolTip::showText(at->mapToGlobal(QPoint(0, 0)), text, at, {}, ms);
}

void TMainActivityForm::newTracksToCheck(int checkPaceMs)
{
    CheckTracksTimer.setInterval(checkPaceMs);
    sanitizeTracks();
}

void TMainActivityForm::log(const QString& line) { App->Log(line); }
