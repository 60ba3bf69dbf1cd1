/*
 * Edits the profiles of the DJs: a list of rows, and above it the fields of the current row.
 * Typing goes through fieldEdited() into a pending edit in the UsersModel, and showCurrent() fills
 * the fields back from the model. postPending() stores that edit, asking for the old password if
 * the model wants it, and shows a refusal. Saving, adding, moving to another row and changing a
 * picture pass through it, so typed text isn't left behind unnoticed. Init() loads the list, and
 * Inout() posts or drops what is still pending.
 */
#include "settings/UnitFrameProfileRights.h"

#include "controls/ZdColor.h"
#include "core/AppUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The row's contents are placed by fixed numbers that must fit in this height: the picture ends at
// 6 + 64 = 70, the on-air button at 42 + 28 = 70 and the last text line at 49 + 20 = 69.
constexpr int kRowHeight = 76;

QString activeCaption(int active)
{
    QString caption = QStringLiteral("Допущен до эфира ");
    if (active == zset::UsersModel::kAdmin)
        caption += QStringLiteral("(админ)");
    else if (active == 2)
        caption += QStringLiteral("(гость)");
    return caption;
}
}  // namespace

// When set, this stands in for the dialog in askOldPassword(). It is static, so it applies to all
// instances of the page until it is reset.
std::function<std::optional<QString>(QWidget*)> TProfileFrameRights::oldPasswordHook;

TProfileFrameRights::TProfileFrameRights(QWidget* parent) : TWorkFrame(parent)
{
    setObjectName(QStringLiteral("TProfileFrameRights"));
    setAccessibleName(QStringLiteral("Профили диджеев"));
    model_ = new zset::UsersModel(*App, this);
    model_->onError = [](const QString& e) { log(QStringLiteral("TProfileFrameRights users: ") + e); };
    model_->onDeejayChanged = [this] { deejayChanged(); };
    // The grid works on this source with record numbers from 1, while the model counts rows from
    // 0; currentRow() and paintRow() subtract 1, and sDBBtnAddClick() adds it.
    source_ = new TzdModelSource(model_, zset::UsersModel::colId, Qt::DisplayRole, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->addWidget(zpage::heading(this, QStringLiteral("Профили диджеев")));
    auto* bar = new QHBoxLayout();
    sDBBtnSave = zpage::button(this, QStringLiteral("sDBBtnSave"), QStringLiteral("Сохранить"));
    sDBBtnSave->setDefault(true);
    sDBBtnAdd = zpage::button(this, QStringLiteral("sDBBtnAdd"), QStringLiteral("Добавить"));
    sDBBtnDelete = zpage::button(this, QStringLiteral("sDBBtnDelete"), QStringLiteral("Удалить"));
    sBitBtnAllOff = zpage::button(this, QStringLiteral("sBitBtnAllOff"), QStringLiteral("Все ушли из эфира"));
    for (auto* b : {sDBBtnSave, sDBBtnAdd, sDBBtnDelete, sBitBtnAllOff})
        bar->addWidget(b);
    bar->addStretch(1);
    outer->addLayout(bar);

    auto* columns = new QHBoxLayout();
    outer->addLayout(columns, 1);
    auto* left = new QVBoxLayout();
    columns->addLayout(left, 3);

    // The fields of the row shown (the current row of the list).
    auto* form = new QGridLayout();
    auto* loginLabel = new QLabel(QStringLiteral("&Логин (латиницей)"), this);
    sDBEditUsername = zpage::field(this, QStringLiteral("sDBEditUsername"), loginLabel,
                                   QStringLiteral("Латинские буквы, цифры и знаки . _ -"));
    auto* fioLabel = new QLabel(QStringLiteral("&ФИО или псевдоним"), this);
    sDBEditFio = zpage::field(this, QStringLiteral("sDBEditFio"), fioLabel);
    auto* passwordLabel = new QLabel(QStringLiteral("&Пароль / ПИН-код"), this);
    sDBEditPassword = zpage::field(this, QStringLiteral("sDBEditPassword"), passwordLabel,
                                   QStringLiteral("Новый пароль; старый спросим при сохранении"));
    sDBEditPassword->setEchoMode(QLineEdit::Password);
    // The enabled state carries meaning: fieldEdited() takes a new password only from an enabled
    // field.
    sDBEditPassword->setEnabled(false);
    sBitBtnChangePassword = zpage::button(this, QStringLiteral("sBitBtnChangePassword"), QStringLiteral("изменить"),
                                          QStringLiteral("Задать новый пароль или ПИН-код"));
    form->addWidget(loginLabel, 0, 0);
    form->addWidget(sDBEditUsername, 0, 1, 1, 2);
    form->addWidget(fioLabel, 1, 0);
    form->addWidget(sDBEditFio, 1, 1, 1, 2);
    form->addWidget(passwordLabel, 2, 0);
    form->addWidget(sDBEditPassword, 2, 1);
    form->addWidget(sBitBtnChangePassword, 2, 2);
    form->setColumnStretch(1, 1);
    left->addLayout(form);

    sDBCtrlGrid1 = new TzdGrid(this);
    sDBCtrlGrid1->setObjectName(QStringLiteral("sDBCtrlGrid1"));
    sDBCtrlGrid1->setAccessibleName(QStringLiteral("Диджеи"));
    sDBCtrlGrid1->setAccessibleDescription(QStringLiteral("Пробел: допуск до эфира, Enter: сейчас в эфире"));
    sDBCtrlGrid1->FRowCount = 5;
    sDBCtrlGrid1->SetPanelHeight(kRowHeight);
    sDBCtrlGrid1->SetPanelWidth(0);
    sDBCtrlGrid1->setMinimumWidth(600);
    sDBCtrlGrid1->setMinimumHeight(kRowHeight * 5 + 4);
    sDBCtrlGrid1->SetDataSource(source_);
    // One set of panel controls serves the whole list: paintRow() gives them each row's look
    // before they are painted, and their handlers act on the current row.
    DBImage1 = new TzdDBSpeedButton(sDBCtrlGrid1->Panel());
    DBImage1->BoundsRect = QRect(6, 6, 64, 64);
    DBImage1->Hint = QStringLiteral("Выберите аватарку пользователя");
    DBImage1->OnClick = [this](QObject*) { DBImage1Click(); };
    sDBCheckBoxActive = new TzdDBSpeedButton(sDBCtrlGrid1->Panel());
    sDBCheckBoxActive->BoundsRect = QRect(380, 8, 210, 28);
    sDBCheckBoxActive->Flat = false;
    sDBCheckBoxActive->OnClick = [this](QObject*) { sDBCheckBoxActiveClick(); };
    sBitBtnOnAir = new TzdDBBitBtn(sDBCtrlGrid1->Panel());
    sBitBtnOnAir->BoundsRect = QRect(380, 42, 150, 28);
    sBitBtnOnAir->Caption = QStringLiteral("Сейчас в эфире");
    sBitBtnOnAir->OnClick = [this](QObject*) { sBitBtnOnAirClick(); };
    sDBCtrlGrid1->OnPaintPanel = [this](TzdGrid* g, bool selected, QRect r) { paintRow(g, selected, r); };
    sDBCtrlGrid1->OnGetRowText = [this](TzdGrid*, int recNo) {
        const int r = recNo - 1;
        if (r < 0 || r >= model_->rowCount())
            return QString();
        QString text = model_->fio(r) + QStringLiteral(", логин ") + model_->username(r) +
                       (model_->mayGoOnAir(r) ? QStringLiteral(", допущен до эфира") : QStringLiteral(", не допущен до эфира"));
        if (model_->idAt(r) == model_->deejayId())
            text += QStringLiteral(", сейчас в эфире");
        return text;
    };
    sDBCtrlGrid1->OnKeyDown = [this](QObject*, int& key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Space) {
            key = 0;
            sDBCheckBoxActiveClick();
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            key = 0;
            sBitBtnOnAirClick();
        }
    };
    left->addWidget(sDBCtrlGrid1, 1);

    sLabelLogs = new QLabel(QStringLiteral("Логи эфиров"), this);
    sLabelLogs->setObjectName(QStringLiteral("sLabelLogs"));
    sLabelLogs->setAlignment(Qt::AlignCenter);
    columns->addWidget(sLabelLogs, 1);

    connect(sDBBtnSave, &QPushButton::clicked, this, &TProfileFrameRights::sDBBtnSaveClick);
    connect(sDBBtnAdd, &QPushButton::clicked, this, &TProfileFrameRights::sDBBtnAddClick);
    connect(sDBBtnDelete, &QPushButton::clicked, this, &TProfileFrameRights::sDBBtnDeleteClick);
    connect(sBitBtnAllOff, &QPushButton::clicked, this, &TProfileFrameRights::sBitBtnAllOffClick);
    connect(sBitBtnChangePassword, &QPushButton::clicked, this, &TProfileFrameRights::sBitBtnChangePasswordClick);
    for (QLineEdit* e : {sDBEditUsername, sDBEditFio, sDBEditPassword}) {
        // textEdited comes from the user's typing and not from setText(), so filling the fields
        // from the model doesn't begin an edit.
        connect(e, &QLineEdit::textEdited, this, [this] { fieldEdited(); });
        // Enter in a field saves, as the default button would in a dialog; a refusal shows at the field.
        connect(e, &QLineEdit::returnPressed, this, [this, e] { save(e); });
    }
    connect(source_, &TzdDataSource::CurrentChanged, this, [this] { rowMoved(); });
    connect(source_, &TzdDataSource::DataChanged, this, [this] { showCurrent(); });
}

void TProfileFrameRights::Init()
{
    // paintRow() draws nothing while this is false, so rows aren't painted from a list still being
    // loaded; the update() at the end brings them up.
    inited = false;
    try {
        model_->hashPlainPasswords();
        if (!model_->reload())
            dialogs().message(this, QStringLiteral("База данных юзеров не открывается: ") + model_->lastError(),
                              QStringLiteral("Профили диджеев"), true);
        showCurrent();
    } catch (const std::exception& e) {
        dialogs().message(this, QStringLiteral("База данных юзеров не открывается: ") + QString::fromUtf8(e.what()),
                          QStringLiteral("Профили диджеев"), true);
    }
    inited = true;
    sDBCtrlGrid1->update();
}

void TProfileFrameRights::Inout()
{
    inited = false;
    try {
        // Leaving saves what needs no question; a change that needs the old password is dropped.
        if (model_->editing() && !model_->post({})) {
            log(QStringLiteral("TProfileFrameRights.Inout: не сохранено: ") + model_->refusal());
            model_->cancel();
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("TProfileFrameRights.Inout: ") + QString::fromUtf8(e.what()));
    }
}

// Record 1 is row 0; a record number of 0 or past the last row gives -1, which the handlers take
// as no selection.
int TProfileFrameRights::currentRow() const
{
    const int recNo = source_->RecNo();
    return recNo >= 1 && recNo <= model_->rowCount() ? recNo - 1 : -1;
}

std::optional<QString> TProfileFrameRights::askOldPassword()
{
    if (oldPasswordHook)
        return oldPasswordHook(this);
    QInputDialog dialog(window());
    dialog.setWindowTitle(QStringLiteral("Изменение пароля"));
    dialog.setLabelText(QStringLiteral("Введите старый пароль"));
    dialog.setTextEchoMode(QLineEdit::Password);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void TProfileFrameRights::refused(QWidget* at)
{
    if (!model_->refusal().isEmpty())
        dialogs().hint(at, model_->refusal(), 4000);
}

// RectIn() works within a row of the given size, so the result is shifted to where the current row
// lies in the grid: with a slot starting at y = 152, a control at y = 42 comes out at 194.
QRect TProfileFrameRights::currentRowArea(const TzdPanelControl* c) const
{
    const QRect row = sDBCtrlGrid1->GetSlotRect(sDBCtrlGrid1->PanelIndex());
    return c->RectIn(row.size()).translated(row.topLeft());
}

void TProfileFrameRights::hintAtRow(const TzdPanelControl* c, const QString& text, int ms)
{
    if (!text.isEmpty())
        dialogs().hintAt(sDBCtrlGrid1, currentRowArea(c), text, ms);
}

// True means no edit is left in the way, which includes there having been none. On false the
// refusal has already been passed on for display, at hintAt or else at the save button, so callers
// just stop.
bool TProfileFrameRights::postPending(QWidget* hintAt)
{
    if (!model_->editing())
        return true;
    if (model_->post([this] { return askOldPassword(); }))
        return true;
    refused(hintAt ? hintAt : sDBBtnSave);
    return false;
}

// The row is found by the id shown and not by the current record, so the text goes to the profile
// it was typed for even if rows have shifted since.
void TProfileFrameRights::fieldEdited()
{
    if (selfChange())
        return;
    const int r = model_->rowOfId(shownId_);
    if (r < 0 || !model_->edit(r)) {
        refused(sDBBtnSave);
        return;
    }
    // All three fields go in together, whichever was typed in. A disabled password field passes an
    // empty string, which showCurrent() reads as no new password.
    model_->setUsername(sDBEditUsername->text());
    model_->setFio(sDBEditFio->text());
    model_->setNewPassword(sDBEditPassword->isEnabled() ? sDBEditPassword->text() : QString());
}

// Moving to another row posts the edit of the row left; a refused post brings the row back.
void TProfileFrameRights::rowMoved()
{
    // Locate() below can bring CurrentChanged back here; the flag stops that from posting the
    // refused edit again.
    if (moving_)
        return;
    const int r = currentRow();
    if (model_->editing() && model_->editRow() != r) {
        const qint64 editedId = model_->currentEdit()->id;
        if (!postPending()) {
            moving_ = true;
            source_->Locate(int(editedId));
            moving_ = false;
        }
    }
    showCurrent();
}

// A pending edit on this row wins over the stored values, so a refresh doesn't wipe what was
// typed. With no row, the name fields and the delete and password buttons are disabled.
void TProfileFrameRights::showCurrent()
{
    const int r = currentRow();
    const zset::UsersModel::Edit* e = model_->editing() && model_->editRow() == r ? model_->currentEdit() : nullptr;
    SelfChange self(this);
    shownId_ = model_->idAt(r);
    sDBEditUsername->setText(e ? e->username : model_->username(r));
    sDBEditFio->setText(e ? e->fio : model_->fio(r));
    // The password field stays open only for an edit that already holds a new password; otherwise
    // a refresh empties and locks it, and the user has to press the change button again.
    const bool newPassword = e && !e->newPassword.isEmpty();
    sDBEditPassword->setText(newPassword ? e->newPassword : QString());
    sDBEditPassword->setEnabled(newPassword);
    for (QWidget* w : std::initializer_list<QWidget*>{sDBEditUsername, sDBEditFio, sBitBtnChangePassword, sDBBtnDelete})
        w->setEnabled(r >= 0);
    sDBCtrlGrid1->update();
}

void TProfileFrameRights::deejayChanged()
{
    sDBCtrlGrid1->update();
    if (IMainForm* form = appMainForm())
        form->updatePrefsUI();
}

// Draws the texts of one row and loads the shared buttons with its picture, captions and enabled
// states. Each of these has to be set on every call, in both directions, or a row would show what
// the row painted before it left there.
void TProfileFrameRights::paintRow(TzdGrid* g, bool selected, QRect r)
{
    const int row = g->RecNo - 1;
    if (!inited || row < 0 || row >= model_->rowCount())
        return;
    QPainter* p = g->Canvas();
    QPixmap pic;
    const QByteArray avatar = model_->avatara(row);
    if (!avatar.isEmpty() && pic.loadFromData(avatar))
        DBImage1->Glyph = pic.scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        DBImage1->Glyph = QPixmap();
    DBImage1->Caption = pic.isNull() ? QStringLiteral("☺") : QString();
    // The grid paints its rows in light colours of its own whatever the theme: the texts are
    // inked for the row's ground, not for the page's.
    const QColor ground = g->IsRowSelected() ? g->ColorSelected() : selected ? g->ColorCurrent() : g->Color();
    const QColor text = zctl::readableOn(g->palette().color(QPalette::Text), ground);
    // Keeps the texts, which start at 80, clear of the buttons at 380: a row 600 wide gives 380 -
    // 86 = 294, so they end at 374. A row 150 wide would give 64, which is raised to 80.
    const int textWidth = std::max(80, std::min(r.width(), 380) - 86);
    QFont f = g->font();
    f.setBold(true);
    p->setFont(f);
    p->setPen(text);
    const QString name = model_->fio(row).isEmpty() ? QStringLiteral("(без имени)") : model_->fio(row);
    p->drawText(QRect(80, 4, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(name, Qt::ElideRight, textWidth));
    p->setFont(g->font());
    // Quieter than the name: three quarters of the way from the ground to the text.
    const auto mix = [&](float a, float b) { return a * 0.75f + b * 0.25f; };
    // Black text on a white ground mixes to 0 * 0.75 + 1 * 0.25 = 0.25 per channel, a dark grey.
    // The mix lies nearer the ground than the text did, so readableOn() is applied once more.
    const QColor dim = zctl::readableOn(
        QColor::fromRgbF(mix(text.redF(), ground.redF()), mix(text.greenF(), ground.greenF()), mix(text.blueF(), ground.blueF())),
        ground);
    p->setPen(dim);
    const QFontMetrics fm(g->font());
    p->drawText(QRect(80, 27, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(QStringLiteral("Логин: ") + model_->username(row), Qt::ElideRight, textWidth));
    p->drawText(QRect(80, 49, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(QStringLiteral("Когда был в эфире: ") + model_->lastSeenText(row), Qt::ElideRight,
                              textWidth));

    const int active = model_->active(row);
    sDBCheckBoxActive->Caption = (model_->mayGoOnAir(row) ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + activeCaption(active);
    // Disabling the button isn't the only guard for an admin: the space key reaches
    // sDBCheckBoxActiveClick() without it, so the handler tests for an admin as well.
    sDBCheckBoxActive->Enabled = active != zset::UsersModel::kAdmin;
    sBitBtnOnAir->Enabled = active > 0;
    if (model_->idAt(row) == model_->deejayId()) {
        p->setPen(QColor(0xC0, 0x20, 0x20));
        p->setFont(f);
        // The mark starts 10 pixels after the on-air button, which ends at 380 + 150 = 530, and
        // leaves 4 at the right edge: a row 600 wide gives it 56. Below 544 the width is held at 0
        // instead of turning negative.
        p->drawText(QRect(540, 42, std::max(0, r.width() - 544), 28), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("● в эфире"));
    }
    p->setFont(g->font());  // the row's buttons are painted after, with the painter's font
}

void TProfileFrameRights::sDBBtnSaveClick() { save(sDBBtnSave); }

// fieldEdited() runs first so that the model is given the text now in the fields. When the post is
// refused the fields aren't refilled, so the user can correct what was typed.
void TProfileFrameRights::save(QWidget* from)
{
    fieldEdited();
    if (postPending(from))
        showCurrent();
}

void TProfileFrameRights::sDBBtnAddClick()
{
    if (!postPending())
        return;
    const int r = model_->addUser();
    if (r < 0) {
        refused(sDBBtnAdd);
        return;
    }
    source_->MoveTo(r + 1);
    showCurrent();
    sDBEditFio->setFocus();
}

void TProfileFrameRights::sDBBtnDeleteClick()
{
    const int r = currentRow();
    if (r < 0)
        return;
    // Tested before the question, so nobody is asked to confirm a deletion that will be refused.
    if (model_->isAdmin(r)) {
        model_->removeUser(r);  // refused by the rules, with their hint
        refused(sDBBtnDelete);
        return;
    }
    const QString text = QStringLiteral("Удалить профиль диджея \"") + model_->fio(r) +
                         QStringLiteral("\"?\r\n\r\nОтмена будет невозможна. Если вы хотите только закрыть доступ, "
                                        "выключите галочку \"Допущен до эфира\"");
    if (!dialogs().askYesNo(this, text, QStringLiteral("Увольняем работника эфира")))
        return;
    if (!model_->removeUser(r))
        refused(sDBBtnDelete);
    showCurrent();
}

void TProfileFrameRights::sBitBtnAllOffClick()
{
    model_->allOffAir();
    sDBCtrlGrid1->update();
}

// The model decides, and its refusal or the greeting appears at the row's own button. Enter in the
// list comes here too, so the button's disabled state alone doesn't keep a row off the air.
void TProfileFrameRights::sBitBtnOnAirClick()
{
    const int r = currentRow();
    if (r < 0)
        return;
    if (model_->putOnAir(r))
        hintAtRow(sBitBtnOnAir, QStringLiteral("Привет, ") + model_->fio(r), 2000);
    else
        hintAtRow(sBitBtnOnAir, model_->refusal(), 4000);
}

void TProfileFrameRights::sDBCheckBoxActiveClick()
{
    const int r = currentRow();
    if (r < 0)
        return;
    if (model_->isAdmin(r)) {
        hintAtRow(sDBCheckBoxActive, zset::UsersModel::adminStaysOnAir(), 4000);
        return;
    }
    if (!model_->edit(r)) {
        hintAtRow(sDBCheckBoxActive, model_->refusal(), 4000);
        return;
    }
    // Kept so that a refused post can put the old value back; otherwise a later save of the row's
    // typed fields could carry the switch along.
    const int before = model_->currentEdit()->active;
    model_->setActiveValue(model_->mayGoOnAir(r) ? 0 : 1);
    // This posts the row's whole edit, so text waiting in the fields of the same row is saved
    // together with the switch, and the old password may be asked for.
    if (!model_->post([this] { return askOldPassword(); })) {
        model_->setActiveValue(before);
        hintAtRow(sDBCheckBoxActive, model_->refusal(), 4000);
    }
    showCurrent();
}

void TProfileFrameRights::sBitBtnChangePasswordClick()
{
    // The model hears nothing yet: the new password reaches it with the first character typed. The
    // field is enabled before setFocus() because a disabled widget can't take the focus.
    SelfChange self(this);
    sDBEditPassword->clear();
    sDBEditPassword->setEnabled(true);
    sDBEditPassword->setFocus();
}

void TProfileFrameRights::DBImage1Click()
{
    const int r = currentRow();
    if (r < 0)
        return;
    const QByteArray bytes = chooseRowPicture(QStringLiteral("Выберите аватарку пользователя"),
                                              QStringLiteral("Профили диджеев"));
    if (bytes.isEmpty())
        return;
    if (!model_->edit(r)) {
        hintAtRow(DBImage1, model_->refusal(), 4000);
        return;
    }
    model_->setAvatara(bytes);
    // The picture is stored at once, along with anything typed for the row, and the main window is
    // told only after the post succeeds.
    if (!postPending())
        return;
    if (IMainForm* form = appMainForm())
        form->updatePrefsUI();
    showCurrent();
}
