// The operator's commands in the window: the stop menu of the "стоп" button, the fill-mode menu of
// the title bar with its beds, the panic button and its restart menu, the two MUTE buttons and the
// exact-exit "снять" button. The logic is TAirCommands'; this file shows and forwards.
#include "mainwindow/MainActivity.h"

#include "controls/UnitZdkComponents.h"
#include "core/AppUnit.h"
#include "air/AirCommands.h"
#include "core/Guarded.h"
#include "mainwindow/MainShell.h"

#include <QActionGroup>
#include <QCursor>
#include <QBoxLayout>
#include <QMenu>

using Stop = TAirCommands::StopItem;
using Mute = TAirCommands::MuteButton;

namespace {

// The menu owns the new action. Each click runs through guarded under the same text as the object
// name. The lambda keeps only the name pointer, so the name must outlive the menu: pass a string
// literal or an entry of a static array, not a temporary buffer.
QAction* menuItem(QMenu* menu, const char* name, const QString& caption, QObject* ctx, std::function<void()> run)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    QObject::connect(a, &QAction::triggered, ctx, [name, run] { guarded(name, run); });
    return a;
}

QPushButton* commandButton(QWidget* parent, const char* name, const QString& caption, const QString& hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    // Both MUTE buttons carry the same caption, so a screen reader could not tell them apart. For
    // them the accessible name is the hint up to its first full stop: "Временно приглушить текущий
    // трек. Вернуть - ESC" gives "Временно приглушить текущий трек". Keep that first sentence
    // meaningful and distinct when editing the hints.
    b->setAccessibleName(caption == QStringLiteral("MUTE") ? hint.section(QLatin1Char('.'), 0, 0) : caption);
    b->setAutoDefault(true);
    return b;
}

// Where a menu opened from a button appears: at the mouse over the button, below it otherwise
// (the keyboard pressed it).
QPoint menuPoint(QWidget* button)
{
    const QPoint cursor = QCursor::pos();
    // The cursor position is in screen coordinates and rect() in the button's own, so the position
    // is mapped before the test.
    if (button->rect().contains(button->mapFromGlobal(cursor)))
        return cursor;
    return button->mapToGlobal(QPoint(0, button->height()));
}

}  // namespace

TAirCommands& TMainActivityForm::commands() { return core_->commands(); }

// Builds the menus and buttons and connects them. stopFloatBtn, splitterPanel and the title bar's
// fill-mode button must already exist. Only the panic and preview MUTE buttons go into the given
// layout; the other two are plain children of splitterPanel.
void TMainActivityForm::buildCommandControls(QWidget* central, QBoxLayout* buttons)
{
    // The stop menu of the "стоп" button.
    stopPopupMenu = new QMenu(this);
    stopPopupMenu->setObjectName(QStringLiteral("stopPopupMenu"));
    const auto stopItem = [this](const char* name, const QString& caption, Stop item) {
        return menuItem(stopPopupMenu, name, caption, this, [this, item] { commands().N4Click(item); });
    };
    MenuItem13 = stopItem("MenuItem13", QStringLiteral("На паузу - после эфирного трека"), Stop::PauseAfterAir);
    MenuItem12 = stopItem("MenuItem12", QStringLiteral("На паузу - немедленно"), Stop::PauseNowAir);
    MenuItem27 = stopItem("MenuItem27", QStringLiteral("Полный стоп - после эфирного трека"), Stop::StopAfterAir);
    MenuItem26 = stopItem("MenuItem26", QStringLiteral("Полный стоп - немедленно"), Stop::StopNowAir);
    MenuItem26->setToolTip(QStringLiteral("Отключить автоматику и встать на следующий трек"));
    stopPopupMenu->setToolTipsVisible(true);
    stopPopupMenu->setDefaultAction(MenuItem13);
    x1 = menuItem(stopPopupMenu, "x1", QStringLiteral("Уходить через джингл"), this, [this] { x1Click(x1); });
    x1->setCheckable(true);
    // The mark is read from the settings at each opening, so it shows the stored value and not the
    // toggle a click has just made. A missing key counts as on.
    connect(stopPopupMenu, &QMenu::aboutToShow, this, [this] {
        x1->setChecked(App->Ini->readBool(QStringLiteral("air"), QStringLiteral("alwaysJingleSilence"), true));
    });
    // Drops every earlier clicked connection from this button to the form, so that a click does
    // not also run a previous handler beside the stop menu.
    disconnect(stopFloatBtn, &QPushButton::clicked, this, nullptr);
    connect(stopFloatBtn, &QPushButton::clicked, this,
            [this] { guarded("sFloatButtons1Items4Click", [&] { sFloatButtons1Items4Click(); }); });
    stopFloatBtn->setToolTip(QStringLiteral("Выставит далее ТИШИНУ с плеером подложки (если включён)"));

    buildFillModeMenu();

    // The panic button and its restart menu (no window system menu here: the button only).
    SpeedButton2 = commandButton(central, "SpeedButton2", QStringLiteral("паника"),
                                 QStringLiteral("Паническая атака. Всё пропало! Эфир уезжает! Остановите это! Заткните диктора!"));
    SpeedButton2->setStyleSheet(QStringLiteral("color: white; background: #b00020; font-weight: bold;"));
    panicPopupMenu = new QMenu(this);
    panicPopupMenu->setObjectName(QStringLiteral("panicPopupMenu"));
    panicPopupMenu->setTitle(QStringLiteral("Зорвейн 2020"));
    QMenu* restart = panicPopupMenu->addMenu(QStringLiteral("Перезапуск"));
    restart->menuAction()->setObjectName(QStringLiteral("N23"));
    N7 = menuItem(restart, "N7", QStringLiteral("Перезапуститься (7 секунд тишины)"), this, [] { App->RestartMe(true); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { guarded("SpeedButton2Click", [&] { SpeedButton2Click(); }); });

    // The MUTE buttons: each click toggles its pressed state.
    sSpeedButtonMutePreview = commandButton(central, "sSpeedButtonMutePreview", QStringLiteral("MUTE"),
                                            QStringLiteral("Mute, остановить прослушку. \r\nБыстрая клавиша - ESC"));
    sSpeedButtonMutePreview->setCheckable(true);
    sSpeedButtonMutePreview->setEnabled(false);
    sSpeedButtonMuteMaster = commandButton(splitterPanel, "sSpeedButtonMuteMaster", QStringLiteral("MUTE"),
                                           QStringLiteral("Временно приглушить текущий трек. Вернуть - ESC"));
    sSpeedButtonMuteMaster->setCheckable(true);
    // One handler serves both buttons, and the captured pointer tells it which was pressed.
    for (QPushButton* b : {sSpeedButtonMutePreview, sSpeedButtonMuteMaster})
        connect(b, &QPushButton::clicked, this,
                [this, b] { guarded("sSpeedButtonMutePreviewClick", [&] { sSpeedButtonMutePreviewClick(b); }); });

    AlarmBitBtn = commandButton(splitterPanel, "AlarmBitBtn", QStringLiteral("снять"), QStringLiteral("Сбросить срочность выхода"));
    AlarmBitBtn->hide();
    connect(AlarmBitBtn, &QPushButton::clicked, this, [this] { guarded("AlarmBitBtnClick", [&] { AlarmBitBtnClick(); }); });

    buttons->addWidget(SpeedButton2);
    buttons->addWidget(sSpeedButtonMutePreview);
}

void TMainActivityForm::buildFillModeMenu()
{
    FillModePopupMenu = new QMenu(this);
    FillModePopupMenu->setObjectName(QStringLiteral("FillModePopupMenu"));
    QAction* heading = FillModePopupMenu->addAction(QStringLiteral("Заполнение часа:"));
    heading->setObjectName(QStringLiteral("N8"));
    heading->setEnabled(false);
    fillGroup_ = new QActionGroup(this);  // radio group 122
    // At most one item is checked, and none is allowed too. The bed group needs the same policy:
    // when the mode matches no bed, all its marks are cleared.
    fillGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Names for the entries with a tag below 100, taken in list order; n does not advance on the
    // bed entry. A fourth such entry in fillItems() needs a fourth name here, or the index runs
    // past the array.
    static const char* const names[] = {"G1", "N9", "N10"};
    int n = 0;
    for (const TAirCommands::FillItem& it : TAirCommands::fillItems()) {
        QAction* a;
        // A tag of 100 or more marks the entry for beds. It becomes a submenu, filled later by
        // fillBedsMenu(), and has no click handler of its own. G2 is used there without a check,
        // so the list must contain such an entry.
        if (it.tag >= 100) {
            G2 = FillModePopupMenu->addMenu(it.caption);
            a = G2->menuAction();
            a->setObjectName(QStringLiteral("G2"));
        } else {
            const int tag = it.tag;
            a = menuItem(FillModePopupMenu, names[n++], it.caption, this, [this, tag] { N10Click(tag); });
        }
        a->setData(it.tag);
        a->setCheckable(true);
        fillGroup_->addAction(a);
    }
    bedGroup_ = new QActionGroup(this);
    bedGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

    QMenu* limits = FillModePopupMenu->addMenu(QStringLiteral("На какой срок"));
    limits->menuAction()->setObjectName(QStringLiteral("N11"));
    limits->menuAction()->setEnabled(false);
    limitGroup_ = new QActionGroup(this);  // radio group 123
    // One name per entry of fillLimitItems(), matched by position; extend both together.
    static const char* const limitNames[] = {"N12", "N13", "N14", "Y2", "N15"};
    n = 0;
    for (const TAirCommands::FillItem& it : TAirCommands::fillLimitItems()) {
        const int tag = it.tag;
        QAction* a = menuItem(limits, limitNames[n++], it.caption, this, [this, tag] { commands().N15Click(tag); });
        a->setData(tag);
        a->setCheckable(true);
        limitGroup_->addAction(a);
    }
    FillModePopupMenu->addSeparator();
    // triggered arrives after the check mark has changed, so isChecked() in these two handlers is
    // already the new state.
    G3 = menuItem(FillModePopupMenu, "G3", QStringLiteral("Сразу переделать плейлист"), this,
                  [this] { commands().rebuildOnFillMode = G3->isChecked(); });
    N30 = menuItem(FillModePopupMenu, "N30", QStringLiteral("Автопереключение режима"), this,
                   [this] { core_->autoFillModeSwitch = N30->isChecked(); });
    N30->setToolTip(QStringLiteral("Срабатывает на ручной запуск трека"));
    FillModePopupMenu->setToolTipsVisible(true);
    for (QAction* a : {G3, N30})
        a->setCheckable(true);

    QPushButton* fill = shell().TacTitleBarFillMode;
    fill->setToolTip(QStringLiteral("Заполнение песнями, трансляцией или тишиной"));
    fill->setMenu(FillModePopupMenu);
}

// Needs the menus from buildCommandControls(), since it fills and checks their items.
void TMainActivityForm::startCommands()
{
    fillBedsMenu();
    const int limit = commands().fillLimit();
    for (QAction* a : limitGroup_->actions())
        a->setChecked(a->data().toInt() == limit);
    // Both options are on after each start; they are not stored.
    G3->setChecked(true);
    N30->setChecked(true);
    // setChecked() does not emit triggered, so the two menu handlers have not run and the flags
    // must be set here to agree with the marks.
    commands().rebuildOnFillMode = true;
    core_->autoFillModeSwitch = true;
}

// Rebuilds the bed submenu from scratch and can be called repeatedly. The old actions belong to
// the menu, so removing them would not free them; deleteLater() does, and it waits for the event
// loop in case one of them is still handling its click.
void TMainActivityForm::fillBedsMenu()
{
    for (QAction* a : G2->actions()) {
        bedGroup_->removeAction(a);
        G2->removeAction(a);
        a->deleteLater();
    }
    commands().fillBedsMenu();
    for (const TAirCommands::Bed& b : commands().beds()) {
        // Beds share one number range with the plain modes, shifted by 100: the bed with id 3 gets
        // tag 103, and N10Click receives 103 as it would any mode tag.
        const int tag = b.id + 100;
        QAction* a = menuItem(G2, "N10Click", b.title, this, [this, tag] { N10Click(tag); });
        a->setData(tag);
        a->setCheckable(true);
        bedGroup_->addAction(a);
    }
    // The new actions start unchecked, so the current mode has to be marked again.
    showFillMode(commands().fillMode(), commands().caption());
}

void TMainActivityForm::N10Click(int tag) { commands().N10Click(tag); }

// Moves the marks to the given mode without running any command. Before the menu is built it does
// nothing; the one test covers bedGroup_ as well, because both groups are created in the same
// function.
void TMainActivityForm::showFillMode(int mode, const QString& caption)
{
    if (!fillGroup_)
        return;
    for (QAction* a : fillGroup_->actions()) {
        const int tag = a->data().toInt();
        // For mode 103 the submenu entry is marked because both numbers are at least 100, and the
        // loop below marks the bed whose tag is exactly 103.
        a->setChecked(tag == mode || (tag >= 100 && mode >= 100));
    }
    for (QAction* a : bedGroup_->actions())
        a->setChecked(a->data().toInt() == mode);
    // An empty caption leaves the button's text as it was.
    if (!caption.isEmpty())
        shell().TacTitleBarFillMode->setText(caption);
}

void TMainActivityForm::x1Click(QAction* Sender)
{
    commands().x1Click();
    // From the stop menu: the menu opens again where it was, with the new check mark.
    if (Sender == x1)
        QTimer::singleShot(0, this, [this] { stopPopupMenu->popup(QPoint(stopPopupMenuX, stopPopupMenuY)); });
}

void TMainActivityForm::sFloatButtons1Items4Click()
{
    zdGridPlaylist->setFocus();
    const QPoint p = menuPoint(stopFloatBtn);
    // Saved for x1Click(), which reopens the menu after the mouse may have moved.
    stopPopupMenuX = p.x();
    stopPopupMenuY = p.y();
    // Passing MenuItem13 places that item, the default one, at the point.
    stopPopupMenu->popup(p, MenuItem13);
}

void TMainActivityForm::SpeedButton2Click()
{
    // The panic command runs at once on the click; the restart menu is only a further choice and
    // popup() does not wait for it.
    commands().SpeedButton2Click();
    // Opens 25 pixels lower, so that the menu normally does not appear right under the pointer: a
    // click at (400, 300) gives (400, 325).
    panicPopupMenu->popup(menuPoint(SpeedButton2) + QPoint(0, 25));
}

void TMainActivityForm::sSpeedButtonMutePreviewClick(QObject* Sender)
{
    if (Sender == sSpeedButtonMutePreview) {
        // The click has just checked the button, so this releases it again. setChecked() does not
        // emit clicked, so the handler is not entered twice. The button then stays disabled until
        // something enables it again.
        sSpeedButtonMutePreview->setChecked(false);
        commands().sSpeedButtonMutePreviewClick(Mute::Preview);
        sSpeedButtonMutePreview->setEnabled(false);
        return;
    }
    // The master button keeps its pressed state, and the display flag is set from it before the
    // command runs.
    core().display.masterMuteDown = sSpeedButtonMuteMaster->isChecked();
    commands().sSpeedButtonMutePreviewClick(Mute::Master);
}

void TMainActivityForm::AlarmBitBtnClick() { commands().AlarmBitBtnClick(); }
