/*
 * Lays out a settings page for the jingle effects beside the hot-key notes, switches and pedal
 * help. Effect rows live in a table model; a data source on top of it tracks the current row and
 * feeds the grid. Row buttons write straight to the model through setField, while the title is
 * typed in one edit shared by all rows, which remembers the id of the row it was filled from. A
 * move of the current row or a data change runs showCurrent, which posts the typed title before it
 * refills the edit. init reloads the switches and the table, and Inout posts a title still
 * pending.
 */
#include "settings/UnitFrameOptionsKeys.h"

#include "core/AppUnit.h"
#include "settings/FxLibrary.h"
#include "settings/MidiUnit.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The row controls are placed for this height: the icon spans 4 to 60 and the lower buttons 32 to
// 58, so a smaller value would cut them off.
constexpr int kRowHeight = 64;

// Runs the help box modally and returns true when the search button closed it; Close and Escape
// give false. A null page gives a box without a parent.
bool showPedalHelp(QWidget* page)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Зорвейн - настройки"),
                    QStringLiteral("<b>Переключение треков с помощью педали</b><br><br>Поддерживается любая USB-педаль "
                                   "с настраиваемым откликом, например FS1_P производства PCsensor. Установите её софт "
                                   "и настройте в нём комбинацию Ctrl+Tab"),
                    QMessageBox::Close, page ? page->window() : nullptr);
    // The main text is written with HTML tags, so the format is set outright instead of being left
    // to Qt's detection.
    box.setTextFormat(Qt::RichText);
    auto* find = box.addButton(QStringLiteral("Найти в Китае"), QMessageBox::YesRole);
    find->setToolTip(QStringLiteral("На Алиэкспрессе за 10$"));
    find->setAccessibleDescription(QStringLiteral("На Алиэкспрессе за 10$"));
    box.setInformativeText(QStringLiteral("Поддержка других USB-геймпадов - по запросу"));
    box.setDetailedText(QStringLiteral("Зачем это нужно?\n\nОсвобождает руки во время ток-шоу и интерактива, оставляя "
                                       "максимум внимания слушателю и речи. Можно переключаться на другие программы и "
                                       "пролистывать браузер, не стараясь быстро вернуться в эфир к моменту ручного "
                                       "микса."));
    // Escape and the window's close button count as Close, so dismissing the box cannot start the
    // search.
    box.setEscapeButton(QMessageBox::Close);
    box.exec();
    // With a button added by text, exec returns an opaque value, so the clicked button itself is
    // compared.
    return box.clickedButton() == find;
}
}  // namespace

// Both hooks are empty by default, and sHTMLLabel1Click then uses the real dialog and the
// desktop's browser. They are static, so one setting holds for all instances of the page.
std::function<bool(QWidget*)> TFrameOptionsKeys::pedalHelpHook;
std::function<bool(const QUrl&)> TFrameOptionsKeys::openUrlHook;

QUrl TFrameOptionsKeys::pedalSearchUrl()
{
    // The query is already percent-encoded, with %20 for the spaces between the words; new words
    // must be encoded the same way.
    return QUrl(QStringLiteral("https://aliexpress.ru/wholesale?SearchText=PCsensor%20FS1_P%20foot%20switch"));
}

TFrameOptionsKeys::TFrameOptionsKeys(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TFrameOptionsKeys"));
    setAccessibleName(QStringLiteral("FX, клавиши, педали"));
    // App is dereferenced here, so it has to exist before the page is constructed.
    model_ = new zset::FxTableModel(App->FDConnectionFx, this);
    // Model errors are reported in this one place, which is why the handlers below call setField
    // without looking at a result.
    model_->onError = [this](const QString& e) {
        log(QStringLiteral("TFrameOptionsKeys fx: ") + e);
        dialogs().message(this, QStringLiteral("База данных FX: ") + e, QStringLiteral("FX"), true);
    };
    source_ = new TzdModelSource(model_, zset::FxTableModel::colId, Qt::DisplayRole, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->addWidget(zpage::heading(this, QStringLiteral("FX, клавиши, педали")));
    // Kept as a member because resizeEvent turns the direction when the page gets too narrow.
    columns_ = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* columns = columns_;
    outer->addLayout(columns, 1);

    // The jingle machine's effects.
    auto* left = new QVBoxLayout();
    // Stretch 3 against the 2 of the key column shares the width about 60 to 40, as far as the
    // minimum sizes allow.
    columns->addLayout(left, 3);
    auto* bar = new QHBoxLayout();
    auto* barCaption = new QLabel(QStringLiteral("Джингл-машина"), this);
    QFont bold = barCaption->font();
    bold.setBold(true);
    barCaption->setFont(bold);
    bar->addWidget(barCaption);
    saveButton = zpage::button(this, QStringLiteral("saveButton"), QStringLiteral("Сохранить"));
    addButton = zpage::button(this, QStringLiteral("addButton"), QStringLiteral("Добавить"));
    deleteButton = zpage::button(this, QStringLiteral("deleteButton"), QStringLiteral("Удалить"));
    for (auto* b : {saveButton, addButton, deleteButton})
        bar->addWidget(b);
    bar->addStretch(1);
    sBitBtn2 = zpage::button(this, QStringLiteral("sBitBtn2"), QStringLiteral("Сброс"), QStringLiteral("Сброс по умолчанию"));
    bar->addWidget(sBitBtn2);
    left->addLayout(bar);
    auto* midiBar = new QHBoxLayout();
    sSlider1 = zpage::switchBox(this, QStringLiteral("sSlider1"), QStringLiteral("Midi-контроллер"));
    midiBar->addWidget(sSlider1);
    sBitBtn1 = zpage::button(this, QStringLiteral("sBitBtn1"), QStringLiteral("назначить клавиши"));
    midiBar->addWidget(sBitBtn1);
    midiBar->addStretch(1);
    left->addLayout(midiBar);

    auto* titleRow = new QHBoxLayout();
    auto* titleLabel = new QLabel(QStringLiteral("&Название"), this);
    sDBEditFio = zpage::field(this, QStringLiteral("sDBEditFio"), titleLabel);
    titleRow->addWidget(titleLabel);
    titleRow->addWidget(sDBEditFio, 1);
    left->addLayout(titleRow);

    sDBCtrlGridFx = new TzdGrid(this);
    sDBCtrlGridFx->setObjectName(QStringLiteral("sDBCtrlGridFx"));
    sDBCtrlGridFx->setAccessibleName(QStringLiteral("Джингл-машина"));
    sDBCtrlGridFx->FRowCount = 6;
    sDBCtrlGridFx->SetPanelHeight(kRowHeight);
    sDBCtrlGridFx->SetPanelWidth(0);  // the rows fill the grid's width
    // Leaves room for the rightmost row button, which ends at 510 + 110 = 620. resizeEvent also
    // reads this minimum to decide whether both columns fit.
    sDBCtrlGridFx->setMinimumWidth(640);
    // Six full rows stay visible: 64 * 6 + 4 = 388 pixels.
    sDBCtrlGridFx->setMinimumHeight(kRowHeight * 6 + 4);
    sDBCtrlGridFx->SetDataSource(source_);
    // One set of controls serves all rows: paintRow gives them the glyph and captions of the row
    // being painted. Their click handlers get no row number and act on the current row, so the
    // clicked row must be current by then.
    DBImage1 = new TzdDBSpeedButton(sDBCtrlGridFx->Panel());
    DBImage1->BoundsRect = QRect(4, 4, 56, 56);
    DBImage1->Hint = QStringLiteral("Выберите иконку эффекта");
    DBImage1->OnClick = [this](QObject*) { DBImage1Click(); };
    sDBEditUsername = new TzdDBSpeedButton(sDBCtrlGridFx->Panel());
    sDBEditUsername->BoundsRect = QRect(70, 32, 330, 26);
    sDBEditUsername->Hint = QStringLiteral("Файл");
    sDBEditUsername->Flat = false;
    sDBEditUsername->OnClick = [this](QObject*) { sDBEditUsernameClick(); };
    sDBCheckBoxActive = new TzdDBSpeedButton(sDBCtrlGridFx->Panel());
    sDBCheckBoxActive->BoundsRect = QRect(410, 32, 90, 26);
    sDBCheckBoxActive->Hint = QStringLiteral("активен");
    // Writes the opposite of the flag stored in the model, not of the button's own state, which
    // paintRow resets.
    sDBCheckBoxActive->OnClick = [this](QObject*) {
        const int r = currentRow();
        if (r >= 0)
            model_->setField(r, zset::FxTableModel::colActive, !model_->row(r).active);
    };
    zdDBBitBtn2 = new TzdDBBitBtn(sDBCtrlGridFx->Panel());
    zdDBBitBtn2->BoundsRect = QRect(510, 32, 110, 26);
    zdDBBitBtn2->Caption = QStringLiteral("Прослушать");
    zdDBBitBtn2->OnClick = [this](QObject*) { zdDBBitBtn2Click(); };
    sDBCtrlGridFx->OnPaintPanel = [this](TzdGrid* g, bool selected, QRect r) { paintRow(g, selected, r); };
    // The grid counts rows from 1 and the model from 0, so recNo 1 reads row(0); numbers outside
    // the table give an empty text. An active row titled Gong with the file /fx/gong.mp3 reads
    // "Gong, gong.mp3, активен".
    sDBCtrlGridFx->OnGetRowText = [this](TzdGrid*, int recNo) {
        if (recNo < 1 || recNo > model_->rowCount())
            return QString();
        const auto& row = model_->row(recNo - 1);
        return row.title + QStringLiteral(", ") + QFileInfo(row.filename).fileName() +
               (row.active ? QStringLiteral(", активен") : QStringLiteral(", выключен"));
    };
    left->addWidget(sDBCtrlGridFx, 1);

    // Hot keys, switches and the pedal.
    auto* right = new QVBoxLayout();
    columns->addLayout(right, 2);
    right->addWidget(zpage::note(this, QStringLiteral("Микс на следующий трек: TAB или Ctrl+TAB")));
    right->addWidget(zpage::note(this, QStringLiteral("Вернуться к эфирному треку:  F2")));
    right->addWidget(zpage::note(this, QStringLiteral("Поиск:  F3")));
    right->addWidget(zpage::note(this, QStringLiteral("Обновить экраны с треками:  F5")));
    right->addWidget(zpage::note(this, QStringLiteral("Показать эфирный трек в базе:  F8")));
    right->addSpacing(8);
    sSlider4 = zpage::switchBox(this, QStringLiteral("sSlider4"), QStringLiteral("Только Ctrl+TAB"),
                                QStringLiteral("Надо перезапуститься"));
    right->addWidget(sSlider4);
    sSlider5 = zpage::switchBox(this, QStringLiteral("sSlider5"),
                                QStringLiteral("Ловить Ctrl+TAB, даже если окно программы неактивно"),
                                QStringLiteral("Надо перегрузить программу. \nТребуется KeyHookDll. \nВнимание! Программа "
                                               "может заблокироваться антивирусом. Внесите в доверенные."));
    sSlider5->hide();
    right->addWidget(sSlider5);
    auto* pedal = new QHBoxLayout();
    pedalSwitch = zpage::switchBox(this, QStringLiteral("pedalSwitch"), QStringLiteral("Использовать педаль"));
    // Fixed on and not clickable; it is not added to switches_, so no setting stands behind it.
    pedalSwitch->setChecked(true);
    pedalSwitch->setEnabled(false);
    pedal->addWidget(pedalSwitch);
    sHTMLLabel1 = zpage::button(this, QStringLiteral("sHTMLLabel1"), QStringLiteral("Какую?"));
    sHTMLLabel1->setFlat(true);
    pedal->addWidget(sHTMLLabel1);
    pedal->addStretch(1);
    right->addLayout(pedal);
    right->addStretch(1);
    // resizeEvent needs the smallest width of this column.
    rightColumn_ = right;

    const QString ui = QStringLiteral("ui");
    // The switches have to be registered before init calls fill on them.
    switches_.add(sSlider1, ui, QStringLiteral("midi"), false);
    switches_.add(sSlider4, ui, QStringLiteral("tabCtrl"), true);
    switches_.add(sSlider5, ui, QStringLiteral("globalTabHook"), false);
    // The button follows the switch also while the page fills it.
    connect(sSlider1, &QCheckBox::toggled, this, [this] { sSlider1SliderChange(); });
    connect(sBitBtn1, &QPushButton::clicked, this, &TFrameOptionsKeys::sBitBtn1Click);
    connect(sBitBtn2, &QPushButton::clicked, this, &TFrameOptionsKeys::sBitBtn2Click);
    connect(sHTMLLabel1, &QPushButton::clicked, this, &TFrameOptionsKeys::sHTMLLabel1Click);
    connect(saveButton, &QPushButton::clicked, this, &TFrameOptionsKeys::saveClick);
    connect(addButton, &QPushButton::clicked, this, &TFrameOptionsKeys::addClick);
    connect(deleteButton, &QPushButton::clicked, this, &TFrameOptionsKeys::sDBBtnDeleteClick);
    // Comes on Enter and when the edit loses the focus, so clicking into another control that
    // takes the focus also posts the title.
    connect(sDBEditFio, &QLineEdit::editingFinished, this, [this] { postTitle(); });
    // Both signals end in showCurrent: a move changes which row the edit shows, and a data change
    // may alter the title or the number of rows.
    connect(source_, &TzdDataSource::CurrentChanged, this, [this] { showCurrent(); });
    connect(source_, &TzdDataSource::DataChanged, this, [this] { showCurrent(); });
    // No toggled signal has come yet, so the button gets its first state here.
    sSlider1SliderChange();
}

TFrameOptionsKeys::~TFrameOptionsKeys() = default;

void TFrameOptionsKeys::init()
{
    // Stays false until the page is filled, so that a half-filled page does not count as ready.
    inited = false;
    {
        // Marks the filling as the page's own change, to tell it from a click by the user.
        SelfChange self(this);
        switches_.fill();
    }
    // A check box set to the state it already has emits no toggled, so the button is brought in
    // line by hand.
    sSlider1SliderChange();
    // A failed reload is shown to the user but does not stop the opening: showCurrent goes on with
    // whatever rows the model has.
    if (!model_->reload())
        dialogs().message(this, QStringLiteral("База данных FX не открывается: ") + model_->lastError(),
                          QStringLiteral("FX"), true);
    showCurrent();
    inited = true;
}

void TFrameOptionsKeys::Inout()
{
    inited = false;
    try {
        // The page may be left while the edit still holds unposted text. An exception is logged
        // and swallowed, so it cannot stop the change of pages.
        postTitle();
    } catch (const std::exception& e) {
        log(QStringLiteral("TFrameOptionsKeys.Inout: ") + QString::fromUtf8(e.what()));
    }
}

// Turns the source's record number, counted from 1, into a model row counted from 0, or -1 when
// there is none. With 5 rows, record 3 gives 2, while 0 and 6 give -1. Callers must test for -1
// before they use model_->row.
int TFrameOptionsKeys::currentRow() const
{
    const int recNo = source_->RecNo();
    return recNo >= 1 && recNo <= model_->rowCount() ? recNo - 1 : -1;
}

void TFrameOptionsKeys::showCurrent()
{
    // Leaving a row posts what was typed for it.
    postTitle();
    // Read after the post, because writing a title may itself change the model or the position.
    const int r = currentRow();
    SelfChange self(this);
    sDBEditFio->setText(r >= 0 ? model_->row(r).title : QString());
    // Text and id must change together: postTitle writes the text back to the row with this id. 0
    // stands for no row.
    sDBEditFio->setProperty("fxId", r >= 0 ? model_->row(r).id : 0);
    sDBEditFio->setEnabled(r >= 0);
    deleteButton->setEnabled(r >= 0);
}

// The title edit belongs to the row it was filled from, even after the current row moved.
void TFrameOptionsKeys::postTitle()
{
    // The row is looked up by id, since its index may have shifted. An edit not yet filled reads
    // as id 0, and the text of a deleted row is dropped because its id is no longer found.
    const int r = model_->rowOfId(sDBEditFio->property("fxId").toLongLong());
    // An unchanged title is not written. The test also ends the round trip in which a post signals
    // changed data and showCurrent calls back here.
    if (r < 0 || model_->row(r).title == sDBEditFio->text())
        return;
    model_->setField(r, zset::FxTableModel::colTitle, sDBEditFio->text());
}

// Draws the title directly on the canvas and loads the shared row controls with this row's data.
// Each property has to be set on every call, or the value of the row painted before would show
// through.
void TFrameOptionsKeys::paintRow(TzdGrid* g, bool selected, QRect r)
{
    // The row comes from the grid being painted and not from currentRow, which would give the same
    // row for the whole grid.
    const int row = g->RecNo - 1;
    if (row < 0 || row >= model_->rowCount())
        return;
    const auto& fx = model_->row(row);
    QPainter* p = g->Canvas();
    QPixmap pic;
    // Bytes that do not decode leave pic null, just like an empty icon: the glyph is cleared and
    // the caption becomes an ellipsis. A good picture is fitted into 52 pixels, inside the 56
    // pixel button.
    if (!fx.avatara.isEmpty() && pic.loadFromData(fx.avatara))
        DBImage1->Glyph = pic.scaled(52, 52, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        DBImage1->Glyph = QPixmap();
    DBImage1->Caption = pic.isNull() ? QStringLiteral("…") : QString();
    QFont f = g->font();
    f.setBold(true);
    p->setFont(f);
    p->setPen(g->palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The text starts at 70, right of the icon, and stops 10 pixels before the edge: a 640 wide
    // row gives 560 for the title. The bold font must be set on the painter first, as the eliding
    // measures with it.
    p->drawText(QRect(70, 4, r.width() - 80, 24), Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(fx.title.isEmpty() ? QStringLiteral("(без названия)") : fx.title,
                                            Qt::ElideRight, r.width() - 80));
    p->setFont(g->font());
    const QString file = fx.filename.isEmpty() ? QStringLiteral("Файл…") : QFileInfo(fx.filename).fileName();
    // 320 stays under the button's width of 330. Cutting in the middle keeps the start of the name
    // and its extension, and the hint below carries the full path.
    sDBEditUsername->Caption = QFontMetrics(g->font()).elidedText(file, Qt::ElideMiddle, 320);
    sDBEditUsername->Hint = fx.filename.isEmpty() ? QStringLiteral("Файл") : fx.filename;
    // The check mark is part of the caption, so the pressed look is switched off and does not
    // stand for the flag.
    sDBCheckBoxActive->Caption = (fx.active ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + QStringLiteral("активен");
    sDBCheckBoxActive->Down = false;
}

// Called on each toggle, and also by the constructor and init, where a toggle may not occur.
void TFrameOptionsKeys::sSlider1SliderChange() { sBitBtn1->setEnabled(sSlider1->isChecked()); }

void TFrameOptionsKeys::sBitBtn1Click()
{
    if (App)
        App->ShowMidi();
}

// Throws the whole effect table away and builds it again, after a question; a No leaves everything
// as it is.
void TFrameOptionsKeys::sBitBtn2Click()
{
    if (!dialogs().askYesNo(this, QStringLiteral("Удалить и пересоздать всё? Отмена будет невозможна"),
                            QStringLiteral("Сброс джингл-машины")))
        return;
    try {
        // The rebuild needs no MIDI window: it may never have been made.
        zset::appFxLibrary()->recreateAllFx();
    } catch (const std::exception& e) {
        log(QStringLiteral("sBitBtn2Click: ") + QString::fromUtf8(e.what()));
        dialogs().message(this, QStringLiteral("База данных FX: ") + QString::fromUtf8(e.what()), QStringLiteral("FX"),
                          true);
    }
    // Runs after a failed rebuild too, so the grid shows what the table holds by then.
    model_->reload();
    // The MIDI window reads the effects through a model of its own, which would go on showing the
    // old rows. A missing or hidden window is left alone.
    if (TMidiForm::instance() && TMidiForm::instance()->isVisible())
        TMidiForm::instance()->fxModel().reload();
}

void TFrameOptionsKeys::sDBBtnDeleteClick()
{
    const int r = currentRow();
    if (r < 0)
        return;
    const QString text = QStringLiteral("Удалить джингл \"") + model_->row(r).title +
                         QStringLiteral("\"?\r\n\r\nОтмена будет невозможна. Если вы хотите временно отменить джингл, "
                                        "выключите галочку \"активен\"");
    if (!dialogs().askYesNo(this, text, QStringLiteral("Убираем спецэффект")))
        return;
    // Text still in the title edit for this row is not written later, since postTitle no longer
    // finds the id.
    model_->removeRowAt(r);
}

// The title is the one value that waits in an edit; file, icon and active flag go to the model at
// once.
void TFrameOptionsKeys::saveClick() { postTitle(); }

void TFrameOptionsKeys::addClick()
{
    // Posts the title of the old row before the new one becomes current.
    postTitle();
    const int r = model_->addRow();
    if (r >= 0) {
        // Model rows count from 0 and records from 1, so new row 4 is record 5. A negative result
        // means no row was added, and the position stays.
        source_->MoveTo(r + 1);
        sDBEditFio->setFocus();
    }
}

void TFrameOptionsKeys::sDBEditUsernameClick()
{
    const int r = currentRow();
    if (r < 0)
        return;
    const QString file = dialogs().openFileName(this, QStringLiteral("Файл"), QStringLiteral("Звуки мр3 (*.mp3)"));
    // Stored as an absolute path, so that it does not depend on the working directory. A cancelled
    // dialog gives an empty name and keeps the old file.
    if (!file.isEmpty())
        model_->setField(r, zset::FxTableModel::colFile, QFileInfo(file).absoluteFilePath());
}

void TFrameOptionsKeys::DBImage1Click()
{
    const int r = currentRow();
    if (r < 0)
        return;
    // No bytes means no change, so the present icon stays. The bytes are stored undecoded, and
    // paintRow decodes them.
    const QByteArray bytes = chooseRowPicture(QStringLiteral("Выберите иконку эффекта"), QStringLiteral("FX"));
    if (bytes.isEmpty())
        return;
    model_->setField(r, zset::FxTableModel::colAvatara, bytes);
}

void TFrameOptionsKeys::zdDBBitBtn2Click()
{
    // Listening works as a toggle on channel 0: while it plays, a click in any row just stops it,
    // and another click is needed to hear a different effect.
    if (App->bassIsPlay(0)) {
        App->bassStop(0, 0);
        log(QStringLiteral("zdDBBitBtn2Click stop"));
        return;
    }
    const int r = currentRow();
    const QString file = r >= 0 ? model_->row(r).filename : QString();
    log(QStringLiteral("zdDBBitBtn2Click играть ") + file);
    if (!file.isEmpty())
        App->bassPlay(0, file, -1);
}

void TFrameOptionsKeys::sHTMLLabel1Click()
{
    // A hook replaces the dialog or the browser call, each independently of the other, and its
    // answer is used in the same way.
    const bool search = pedalHelpHook ? pedalHelpHook(this) : showPedalHelp(this);
    if (!search)
        return;
    const QUrl url = pedalSearchUrl();
    const bool opened = openUrlHook ? openUrlHook(url) : QDesktopServices::openUrl(url);
    if (!opened)
        log(QStringLiteral("Нет браузера, чтобы открыть ") + url.toString());
}

void TFrameOptionsKeys::resizeEvent(QResizeEvent* e)
{
    TWorkFrame::resizeEvent(e);
    // Side by side where both columns have their room, else the keys under the effects: the
    // effects' rows and their "Прослушать" are never squeezed under the other column.
    const QMargins m = layout()->contentsMargins();
    // The width at which both columns fit. With a right column of at least 300 and a spacing of 6
    // it is 640 + 300 + 6 + 16 + 16 = 978: at 978 they stand side by side, at 977 one under the
    // other.
    const int both = sDBCtrlGridFx->minimumWidth() + rightColumn_->minimumSize().width() + columns_->spacing() + m.left() + m.right();
    const auto dir = width() >= both ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (columns_->direction() != dir)
        columns_->setDirection(dir);
}
