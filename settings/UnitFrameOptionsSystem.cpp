/*
 * Builds the settings page for backups, updates and crash logs. Values are kept in the ini, and
 * actions go through ISystemService, whose default form forwards to WebDataModule and App. The
 * update button has three steps: showUpdateState takes its caption and tag from the page logic,
 * and updateButtonClick picks check, download or install by that tag. While the page is open, a
 * timer polls the service's shared text and refreshes the state when a new one appears. Handlers
 * that store a value ignore changes the page makes itself, so init can fill the controls without
 * writing them back.
 */
#include "settings/UnitFrameOptionsSystem.h"

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "platform/sys/Clock.h"

#include <QHBoxLayout>
#include <QStandardPaths>

namespace zset {

namespace {
// Keeps no state and tests the global objects on each call, so it can be used before they are
// made: actions then do nothing, and questions are answered with false or an empty text.
class CoreSystemService : public ISystemService {
public:
    void checkUpdates(bool andInstall, bool andPrompt) override
    {
        if (WebDataModule)
            WebDataModule->checkUpdates(andInstall, andPrompt);
    }
    void downloadUpdate(bool andInstall, bool andPrompt) override
    {
        if (WebDataModule)
            WebDataModule->downloadUpdate(andInstall, andPrompt);
    }
    bool installUpdate() override { return WebDataModule && WebDataModule->installUpdate(); }
    // Needs App and its Ini besides the module; if one of the three is missing, the answer is an
    // empty text.
    QString backup() override { return WebDataModule && App && App->Ini ? WebDataModule->backup() : QString(); }
    QString sharedToast() const override { return App ? App->sharedToast() : QString(); }
    void setSharedToast(const QString& text) override
    {
        if (App)
            App->setSharedToast(text);
    }
    // Channels 1 and 2 count as the air. Listening to a jingle on the effects page uses channel 0
    // and does not count.
    bool deckOnAir() const override { return App && (App->bassIsPlay(1) || App->bassIsPlay(2)); }
};
}  // namespace

ISystemService& coreSystemService()
{
    // One object for the rest of the program's run, so the page can keep a reference to it.
    static CoreSystemService service;
    return service;
}

}  // namespace zset

namespace {
const QString kMain = QStringLiteral("main");
const QString kCaption = QStringLiteral("Система и обновления");

// The folder is appended as it stands, so docsDirectory must end with a slash: /docs/ gives
// /docs/backup/. Without App the path is relative.
QString defaultBackupPath() { return (App ? App->docsDirectory : QString()) + QStringLiteral("backup/"); }
}  // namespace

TFrameOptionsSystem::TFrameOptionsSystem(QWidget* parent, zset::ISystemService* service)
    : TWorkFrame(parent), service_(service ? *service : zset::coreSystemService())
{
    setObjectName(QStringLiteral("TFrameOptionsSystem"));
    setAccessibleName(kCaption);

    auto* v = zpage::scrollBody(this);
    // The controls are made children of the scrolled body and not of the page, so that they move
    // with it.
    QWidget* body = v->parentWidget();
    v->addWidget(zpage::heading(body, kCaption));

    // Backup: the switch with its folder beside it, the date of the last copy and the button.
    auto* backupRow = new QHBoxLayout();
    backupCheck = switches_.add(zpage::switchBox(body, QStringLiteral("backupCheck"), QStringLiteral("Бэкап в 3 утра в папку")),
                                kMain, QStringLiteral("backup"), true);
    backupPathEdit = new QLineEdit(body);
    backupPathEdit->setObjectName(QStringLiteral("backupPathEdit"));
    backupPathEdit->setAccessibleName(QStringLiteral("Папка для бэкапов"));
    backupPathEdit->setToolTip(QStringLiteral("Папка для бэкапов"));
    // Qt applies the limit to setText as well, so it also holds for a path from the ini or from
    // the folder dialog.
    backupPathEdit->setMaxLength(255);
    backupPathEdit->setMinimumWidth(280);
    backupPathButton = zpage::button(body, QStringLiteral("backupPathButton"), QStringLiteral("Обзор..."),
                                     QStringLiteral("Выбрать папку для бэкапов"));
    backupPathButton->setAccessibleName(QStringLiteral("Выбрать папку для бэкапов"));
    backupRow->addWidget(backupCheck);
    backupRow->addWidget(backupPathEdit, 1);
    backupRow->addWidget(backupPathButton);
    v->addLayout(backupRow);
    backupPathProblemLabel = zpage::note(body, QString());
    backupPathProblemLabel->setObjectName(QStringLiteral("backupPathProblemLabel"));
    backupPathProblemLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
    backupPathProblemLabel->hide();
    v->addWidget(backupPathProblemLabel);
    auto* backupNowRow = new QHBoxLayout();
    backupLabel = zpage::note(body, QString());
    backupLabel->setObjectName(QStringLiteral("backupLabel"));
    backupNowButton = zpage::button(body, QStringLiteral("backupNowButton"), QStringLiteral("Забэкапить"),
                                    QStringLiteral("Сделать бэкап баз прямо сейчас"));
    backupNowButton->setMinimumWidth(backupNowButton->sizeHint().width() + 24);
    backupNowRow->addWidget(backupNowButton);
    backupNowRow->addSpacing(12);
    backupNowRow->addWidget(backupLabel, 1);
    v->addLayout(backupNowRow);
    v->addSpacing(12);

    // Updates.
    checkUpdatesCheck = switches_.add(
        zpage::switchBox(body, QStringLiteral("checkUpdatesCheck"),
                         QStringLiteral("Проверять обновления в 5 утра (ваша версия ") +
                             (App ? App->getVersion() : QString()) + QStringLiteral(")")),
        kMain, QStringLiteral("checkUpdates"), true);
    v->addWidget(checkUpdatesCheck);
    auto* momentRow = new QHBoxLayout();
    momentRow->addWidget(new QLabel(QStringLiteral("Апдейтить:"), body));
    installManualRadio = new QRadioButton(QStringLiteral("Вручную"), body);
    installAutoRadio = new QRadioButton(QStringLiteral("Автомат"), body);
    installManualRadio->setObjectName(QStringLiteral("installManualRadio"));
    installAutoRadio->setObjectName(QStringLiteral("installAutoRadio"));
    installManualRadio->setAccessibleName(QStringLiteral("Апдейтить вручную"));
    installAutoRadio->setAccessibleName(QStringLiteral("Апдейтить автоматически"));
    installMomentGroup = new QButtonGroup(this);
    // The button ids are the values stored as installMoment, 0 by hand and 1 automatic; changing
    // them would change the meaning of settings already saved.
    installMomentGroup->addButton(installManualRadio, 0);
    installMomentGroup->addButton(installAutoRadio, 1);
    momentRow->addWidget(installManualRadio);
    momentRow->addWidget(installAutoRadio);
    momentRow->addStretch(1);
    v->addLayout(momentRow);
    v->addSpacing(6);

    updateLabel = zpage::note(body, QString());
    updateLabel->setObjectName(QStringLiteral("updateLabel"));
    v->addWidget(updateLabel);
    auto* updateRow = new QHBoxLayout();
    updateButton = zpage::button(body, QStringLiteral("updateButton"), QStringLiteral("Проверить сейчас"));
    updateButton->setMinimumWidth(160);
    // Not added to switches_, unlike the other switches here: it applies to the next click on the
    // update button and is not a stored setting.
    installNowCheck = zpage::switchBox(body, QStringLiteral("installNowCheck"), QStringLiteral("и сразу установить"),
                                       QStringLiteral("программа перезагрузится. Пауза 7 секунд"));
    deleteUpdateButton = zpage::button(body, QStringLiteral("deleteUpdateButton"), QStringLiteral("Удалить апдейт"),
                                       QStringLiteral("Удалить файлы апдейтов и очистить статус обновления"));
    deleteUpdateButton->setMinimumWidth(deleteUpdateButton->sizeHint().width() + 24);
    updateRow->addWidget(updateButton);
    updateRow->addWidget(installNowCheck);
    updateRow->addSpacing(24);
    updateRow->addWidget(deleteUpdateButton);
    updateRow->addStretch(1);
    v->addLayout(updateRow);
    hintLabel = zpage::note(body, QString());
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setStyleSheet(QStringLiteral("color: #505050;"));
    v->addWidget(hintLabel);
    v->addSpacing(12);

    // Crash logs.
    auto* crashRow = new QHBoxLayout();
    sendCrashLogCheck = switches_.add(zpage::switchBox(body, QStringLiteral("sendCrashLogCheck"),
                                                       QStringLiteral("Отправлять сбои разработчикам")),
                                      kMain, QStringLiteral("sendCrashLog"), true);
    sendLogsButton = zpage::button(body, QStringLiteral("sendLogsButton"), QStringLiteral("Send logs"),
                                   QStringLiteral("Отправить логи на проверку разработчикам (анонимно)"));
    sendLogsButton->setMinimumWidth(sendLogsButton->sizeHint().width() + 24);
    crashRow->addWidget(sendCrashLogCheck);
    crashRow->addWidget(sendLogsButton);
    crashRow->addStretch(1);
    v->addLayout(crashRow);

    // Can install an update and end the program on air: for development starts only.
    debugUpdateButton = zpage::button(body, QStringLiteral("debugUpdateButton"),
                                      QStringLiteral("DEBUG: эмулировать ночное автообновление"));
    debugUpdateButton->setVisible(App && App->debug_mode);
    debugUpdateButton->setMinimumWidth(debugUpdateButton->sizeHint().width() + 24);
    v->addWidget(debugUpdateButton, 0, Qt::AlignLeft);
    v->addStretch(1);

    statusTimer.setInterval(250);
    // Single shot and restarted by every change of the path, so the folder is checked once, 300 ms
    // after the last keystroke.
    pathCheckTimer_.setSingleShot(true);
    pathCheckTimer_.setInterval(300);

    // Wraps a handler so that its exceptions are logged under its name and do not pass through
    // Qt's event loop. The name is kept as a bare pointer, so it must be a string literal; the
    // handler is copied into the wrapper.
    const auto guard = [this](const char* what, auto fn) {
        return [this, what, fn] {
            try {
                fn();
            } catch (const std::exception& e) {
                log(QStringLiteral("TFrameOptionsSystem.") + QLatin1String(what) + QStringLiteral(": err: ") +
                    QString::fromUtf8(e.what()));
            }
        };
    };
    connect(updateButton, &QPushButton::clicked, this, guard("updateButtonClick", [this] { updateButtonClick(); }));
    connect(debugUpdateButton, &QPushButton::clicked, this,
            guard("debugUpdateButtonClick", [this] { debugUpdateButtonClick(); }));
    connect(deleteUpdateButton, &QPushButton::clicked, this,
            guard("deleteUpdateButtonClick", [this] { deleteUpdateButtonClick(); }));
    connect(backupNowButton, &QPushButton::clicked, this, guard("backupNowButtonClick", [this] { backupNowButtonClick(); }));
    connect(sendLogsButton, &QPushButton::clicked, this, guard("sendLogsButtonClick", [this] { sendLogsButtonClick(); }));
    connect(backupPathButton, &QPushButton::clicked, this,
            guard("backupPathButtonClick", [this] { backupPathButtonClick(); }));
    connect(backupPathEdit, &QLineEdit::textChanged, this, guard("backupPathEditChange", [this] { backupPathEditChange(); }));
    connect(&statusTimer, &QTimer::timeout, this, guard("statusTimerTimer", [this] { statusTimerTimer(); }));
    connect(&pathCheckTimer_, &QTimer::timeout, this, guard("showBackupPathProblem", [this] { showBackupPathProblem(); }));
    // A change of choice toggles two buttons, one off and one on; only the one going on is
    // handled, so the choice is stored once. The wrapper is built and called on the spot.
    connect(installMomentGroup, &QButtonGroup::idToggled, this, [this, guard](int id, bool on) {
        if (on)
            guard("installMomentClick", [this, id] { installMomentClick(id); })();
    });
}

// Made anew for each use on top of the current ini, and null when there is none, so callers must
// test the result.
std::unique_ptr<zset::SystemPageLogic> TFrameOptionsSystem::logic() const
{
    return ini() ? std::make_unique<zset::SystemPageLogic>(*ini()) : nullptr;
}

void TFrameOptionsSystem::init()
{
    inited = false;
    auto l = logic();
    // Without an ini the page stays uninitialised: inited remains false, so later edits are not
    // stored, and the status timer is not started.
    if (!l)
        return;
    {
        // Filling the path and the radio buttons fires their change signals; under this mark the
        // handlers do not write the values back.
        SelfChange quiet(this);
        switches_.fill();
        backupPathEdit->setText(ini()->readString(kMain, QStringLiteral("backupPath"), defaultBackupPath()));
        const int moment = ini()->readInteger(kMain, QStringLiteral("installMoment"), 1);
        // A stored number other than 0 or 1 has no button, and the present choice then stays.
        if (auto* b = installMomentGroup->button(moment))
            b->setChecked(true);
    }
    // Shows the verdict on the folder at once; the text set above would otherwise be checked only
    // when the timer runs out.
    showBackupPathProblem();
    backupLabel->setText(l->backupLabel());
    // Must come before showUpdateState, which copies the shared text into the hint: a message from
    // earlier would appear again.
    service_.setSharedToast(QString());
    showUpdateState();
    // sendLogsButtonClick sets this flag. If it is still set when the page opens, the request is
    // waiting and the button is disabled.
    sendLogsButton->setEnabled(!ini()->readBool(kMain, QStringLiteral("need2sendCrashLog"), false));
    statusTimer.start();
    inited = true;
}

// After this, changes to the path and the install choice are no longer stored, and the shared text
// is no longer polled.
void TFrameOptionsSystem::Inout()
{
    inited = false;
    statusTimer.stop();
}

void TFrameOptionsSystem::showUpdateState()
{
    auto l = logic();
    if (!l)
        return;
    // Label, caption and tag come from one snapshot, so what the button says and what it does stay
    // in step.
    const zset::UpdateState s = l->updateState();
    updateLabel->setText(s.label);
    updateButton->setText(s.button);
    updateButton->setAccessibleName(s.button);
    // 0 checks, 1 downloads and 2 installs; updateButtonClick switches on this value.
    updateButtonTag = s.tag;
    installNowCheck->setVisible(s.installNowShown);
    hintLabel->setText(service_.sharedToast());
}

bool TFrameOptionsSystem::airMayStop()
{
    // With both decks silent the answer is yes without a dialog; the question appears only while
    // one of them plays.
    return !service_.deckOnAir() ||
           dialogs().askYesNo(this, QStringLiteral("У вас, похоже, играет эфир. Прервать?"), kCaption);
}

void TFrameOptionsSystem::updateButtonClick()
{
    const bool installNow = installNowCheck->isChecked();
    // A step that installs ends the program: asked first while the air plays.
    if ((updateButtonTag == 2 || installNow) && !airMayStop())
        return;
    // Repaints at once, because the service call that follows may hold the main thread before the
    // event loop gets to draw the new caption.
    const auto shown = [this](const QString& text) {
        updateButton->setText(text);
        updateButton->repaint();
    };
    switch (updateButtonTag) {
    case 0:
        shown(QStringLiteral("Проверяем..."));
        service_.checkUpdates(installNow, true);
        break;
    case 1:
        shown(QStringLiteral("Качаем..."));
        service_.downloadUpdate(installNow, true);
        break;
    case 2:
        shown(QStringLiteral("Перезапускаем..."));
        // Ends the program when it goes; otherwise the status text says why not.
        if (!service_.installUpdate())
            showUpdateState();
        break;
    }
}

void TFrameOptionsSystem::debugUpdateButtonClick()
{
    // Tested here as well, so the check does not rest on the button being hidden.
    if (!App || !App->debug_mode)
        return;
    // Runs without prompts, as there would be nobody to answer at night. It installs when the
    // stored choice is 1, which is also the default; without an ini it only checks.
    service_.checkUpdates(ini() && ini()->readInteger(kMain, QStringLiteral("installMoment"), 1) == 1, false);
}

void TFrameOptionsSystem::deleteUpdateButtonClick()
{
    auto l = logic();
    if (!l)
        return;
    updateLabel->setText(QStringLiteral("Удалён апдейт "));
    l->deleteUpdate(zsys::Clock::now());
    // Reads the state again after the deletion; otherwise the button could keep a tag that offers
    // to install what has just been removed.
    showUpdateState();
}

void TFrameOptionsSystem::statusTimerTimer()
{
    const QString toast = service_.sharedToast();
    // showUpdateState copies the text into the hint, so each new text causes one refresh and not
    // one every 250 ms. An empty text is skipped, which leaves the last hint readable.
    if (!toast.isEmpty() && toast != hintLabel->text())
        showUpdateState();
}

void TFrameOptionsSystem::backupNowButtonClick()
{
    const QString said = service_.backup();
    // The answer is shown as it comes, so an empty one blanks the label.
    backupLabel->setText(said);
    log(QStringLiteral("TFrameOptionsSystem.backupNowButtonClick: ") + said);
}

void TFrameOptionsSystem::sendLogsButtonClick()
{
    // Nothing is sent from here: the click just leaves a request in the ini, which init reads to
    // set the button.
    writeBool(kMain, QStringLiteral("need2sendCrashLog"), true);
}

void TFrameOptionsSystem::backupPathEditChange()
{
    // Started before the test below, so that a path set by the page itself is checked too, though
    // it is not stored.
    pathCheckTimer_.start();
    if (!inited || selfChange())
        return;
    // As typed: the folder may be on a drive mounted later.
    writeString(kMain, QStringLiteral("backupPath"), backupPathEdit->text());
}

void TFrameOptionsSystem::backupPathButtonClick()
{
    const QString chosen = dialogs().folderName(this, QStringLiteral("Папка для бэкапов"),
                                                QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // Kept with a closing slash like the default path: D:/copies becomes D:/copies/, while D:/
    // stays as it is. Setting the text runs backupPathEditChange, which stores it. A cancelled
    // dialog changes nothing.
    if (!chosen.isEmpty())
        backupPathEdit->setText(chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/'));
}

void TFrameOptionsSystem::installMomentClick(int index)
{
    // init selects a button as well, and that must not count as a choice by the user.
    if (!inited || selfChange())
        return;
    writeInteger(kMain, QStringLiteral("installMoment"), index);
}

void TFrameOptionsSystem::showBackupPathProblem()
{
    // init calls this directly while the timer may be running from its setText; stopping it avoids
    // a second check of the same path.
    pathCheckTimer_.stop();
    const QString problem = zset::SystemPageLogic::backupFolderProblem(backupPathEdit->text());
    // An empty text means no problem: the label is hidden, and the description given to screen
    // readers is cleared along with it.
    backupPathProblemLabel->setText(problem);
    backupPathProblemLabel->setVisible(!problem.isEmpty());
    backupPathEdit->setAccessibleDescription(problem);
}
