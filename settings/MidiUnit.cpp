/*
 * Builds the window for MIDI devices and effect keys and wires it to MidiFormLogic, which holds
 * the device state. Clicks on a device box go to the logic, and its changed() callback comes back
 * to showDevices(), which copies lists and ticks into the widgets. The effects grid edits through
 * its own FxTableModel, while the router looks codes up in the FxLibrary, built on the same
 * connection. One form is kept on the application's window side, made at start or when first
 * shown, and it handles messages even while hidden.
 */
#include "settings/MidiUnit.h"

#include "core/AppUnit.h"
#include "pagekit/AppWindowSide.h"
#include "web/WebUnit.h"
#include "platform/midi/Midi.h"
#include "pagekit/WorkFrame.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace zset {
// readLogo() runs only when no logo is loaded yet and the web module exists; if there is still
// none, the library gets a null QImage.
std::unique_ptr<FxLibrary> appFxLibrary()
{
    // The station logo is loaded by its page; a rebuild at start may come first.
    if (App->logoImageList().isEmpty() && WebDataModule)
        WebDataModule->readLogo();
    return std::make_unique<FxLibrary>(App->FDConnectionFx, App->ZorvanePath,
                                       App->logoImageList().isEmpty() ? QImage() : App->logoImageList().first(),
                                       [](const QString& s) { App->Log(s); });
}
}  // namespace zset

namespace {
const QString kNoCode = QStringLiteral("Нажмите midi-клавишу и затем назначьте её");

// The label's text doubles as the widget's accessible name, so a screen reader announces the lists
// and the grid by their visible captions.
QLabel* caption(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return l;
}
}  // namespace

TMidiForm::TMidiForm(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("MidiForm"));
    setWindowTitle(QStringLiteral("Настройки джингл-эффектов, привязка к клавишам"));
    setAccessibleName(windowTitle());
    resize(738, 342);
    instance_ = this;
    // The logger stays set after the form is gone, hence no capture of this and the check of App.
    zmidi::setLogger([](const QString& s) {
        if (App)
            App->Log(s);
    });

    library_ = zset::appFxLibrary();
    model_ = new zset::FxTableModel(App->FDConnectionFx, this);
    model_->onError = [](const QString& e) { App->Log(QStringLiteral("MidiForm fx: ") + e); };

    lbxInputDevices = new QListWidget(this);
    lbxInputDevices->setObjectName(QStringLiteral("lbxInputDevices"));
    sBitBtn1 = new QPushButton(QStringLiteral("обновить"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    sBitBtn1->setAccessibleName(sBitBtn1->text());
    lbxOutputDevices = new QListWidget(this);
    lbxOutputDevices->setObjectName(QStringLiteral("lbxOutputDevices"));
    sCheckBox1 = new QCheckBox(QStringLiteral("Предпрослушка эффектов"), this);
    sCheckBox1->setObjectName(QStringLiteral("sCheckBox1"));
    sCheckBox1->setAccessibleName(sCheckBox1->text());
    sCheckBox1->setChecked(true);
    memLog = new QPlainTextEdit(this);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setReadOnly(true);
    memLog->setMaximumBlockCount(1000);
    sDBCtrlGridFx = new QTableView(this);
    sDBCtrlGridFx->setObjectName(QStringLiteral("sDBCtrlGridFx"));
    sDBCtrlGridFx->setModel(model_);
    for (int c = 0; c < zset::FxTableModel::colCount; ++c)
        sDBCtrlGridFx->setColumnHidden(c, c != zset::FxTableModel::colTitle && c != zset::FxTableModel::colMidi);
    sDBCtrlGridFx->horizontalHeader()->setSectionResizeMode(zset::FxTableModel::colTitle, QHeaderView::Stretch);
    sDBCtrlGridFx->verticalHeader()->hide();
    sDBCtrlGridFx->setSelectionBehavior(QAbstractItemView::SelectRows);
    sDBCtrlGridFx->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab then leaves the grid for the next control instead of stepping through the cells.
    sDBCtrlGridFx->setTabKeyNavigation(false);
    sSpeedButton3 = new QPushButton(QStringLiteral("Назначить"), this);
    sSpeedButton3->setObjectName(QStringLiteral("sSpeedButton3"));
    sSpeedButton3->setAccessibleName(sSpeedButton3->text());

    auto* grid = new QGridLayout(this);
    auto* left = new QVBoxLayout();
    left->addWidget(caption(this, QStringLiteral("Вход: midi-клавиши или пады"), lbxInputDevices));
    left->addWidget(lbxInputDevices, 1);
    left->addWidget(sBitBtn1);
    left->addWidget(caption(this, QStringLiteral("Саундчек midi-клавиш (FM-синтезатор)"), lbxOutputDevices));
    left->addWidget(lbxOutputDevices, 1);
    left->addWidget(sCheckBox1);
    auto* middle = new QVBoxLayout();
    middle->addWidget(caption(this, QStringLiteral("Log:"), memLog));
    middle->addWidget(memLog, 1);
    auto* right = new QVBoxLayout();
    right->addWidget(caption(this, QStringLiteral("Выход: назначенные эффекты"), sDBCtrlGridFx));
    right->addWidget(sDBCtrlGridFx, 1);
    right->addWidget(sSpeedButton3, 0, Qt::AlignRight);
    grid->addLayout(left, 0, 0);
    grid->addLayout(middle, 0, 1);
    grid->addLayout(right, 0, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 4);

    zset::MidiFormLogic::Ports ports;
    ports.log = [](const QString& s) { App->Log(s); };
    ports.savedInput = [] { return App->Ini->readString(QStringLiteral("ui"), QStringLiteral("midiInput"), QString()); };
    ports.saveInput = [](const QString& name) {
        App->Ini->writeString(QStringLiteral("ui"), QStringLiteral("midiInput"), name);
    };
    // The router keeps this raw pointer, so library_ has to outlive logic_.
    auto* lib = library_.get();
    ports.router.lookUp = [lib](const QString& code) { return lib->lookUp(code); };
    ports.router.play = [](int player, const QString& file) { App->bassPlay(player, file, -1); };
    ports.router.setVolume = [](int player, float v) { App->bassSetVol(player, v, 0); };
    // Read on each call, so a changed volume applies without rebuilding the form; 0.8 is used if
    // the setting is absent.
    ports.router.fxVolume = [] {
        return float(App->Ini->readFloat(QStringLiteral("audio"), QStringLiteral("fxVolume"), 0.8));
    };
    logic_ = std::make_unique<zset::MidiFormLogic>(MidiInput(), MidiOutput(), std::move(ports));
    logic_->changed = [this] { showDevices(); };
    // New codes go in at the top, the same order as the logic's own memLog. Read-only stops the
    // user's typing, not insertPlainText().
    logic_->codeLogged = [this](const QString& code) {
        memLog->moveCursor(QTextCursor::Start);
        memLog->insertPlainText(code + QLatin1Char('\n'));
        memLog->moveCursor(QTextCursor::Start);
    };

    // itemChanged also fires when showDevices() sets texts and ticks; filling_ keeps those from
    // being taken for clicks and opening devices again.
    connect(lbxInputDevices, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!filling_)
            lbxInputDevicesClickCheck(item);
    });
    connect(lbxOutputDevices, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!filling_)
            lbxOutputDevicesClickCheck(item);
    });
    connect(sBitBtn1, &QPushButton::clicked, this, &TMidiForm::sBitBtn1Click);
    connect(sSpeedButton3, &QPushButton::clicked, this, &TMidiForm::sSpeedButton3Click);
    connect(sCheckBox1, &QCheckBox::toggled, this, [this](bool on) { logic_->preListen = on; });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
    App->closeOnEscMessage(this);

    // Comes last because it reaches showDevices() through changed(), which needs the lists, the
    // logic and the callbacks in place.
    FormCreate();
}

TMidiForm::~TMidiForm()
{
    FormDestroy();
    // The input object outlives the form and holds a callback into logic_, which is about to be
    // destroyed.
    MidiInput().OnMidiData = nullptr;
    if (instance_ == this)
        instance_ = nullptr;
}

// Effects and devices start in separate try blocks, so a failure in the library is logged and the
// MIDI devices still come up.
void TMidiForm::FormCreate()
{
    try {
        logic_->inited = false;
        // The key router needs an active effect; switched-off rows are never thrown away unasked.
        library_->startUp();
    } catch (const std::exception& e) {
        App->Log(QStringLiteral("MidiForm.FormCreate fx: ") + QString::fromUtf8(e.what()));
    }
    try {
        logic_->FormCreate();
    } catch (const std::exception& e) {
        App->Log(QStringLiteral("MidiForm.FormCreate: ") + QString::fromUtf8(e.what()));
        // logic_->FormCreate() sets this only at its end; after an exception it would stay false
        // and DoMidiInData() would drop each message.
        logic_->inited = true;
    }
}

void TMidiForm::FormDestroy() { logic_->FormDestroy(); }

void TMidiForm::recreateAllFx()
{
    library_->recreateAllFx();
    // A hidden form needs no reload now, as showEvent() does one.
    if (isVisible())
        model_->reload();
}

void TMidiForm::DoMidiInData(int aDeviceIndex, uint8_t aStatus, uint8_t aData1, uint8_t aData2)
{
    logic_->DoMidiInData(aDeviceIndex, aStatus, aData1, aData2);
}

void TMidiForm::showDevices()
{
    filling_ = true;
    const auto fill = [](QListWidget* list, const QStringList& names, const QVector<bool>& ticks) {
        // Items are rebuilt only when the count changes. A tick keeps the count, so the item whose
        // itemChanged led here is not deleted while its signal is still running.
        if (list->count() != names.size()) {
            list->clear();
            for (const QString& n : names) {
                auto* item = new QListWidgetItem(n, list);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            }
        }
        for (int i = 0; i < names.size(); ++i) {
            list->item(i)->setText(names[i]);
            list->item(i)->setCheckState(ticks.value(i) ? Qt::Checked : Qt::Unchecked);
        }
    };
    fill(lbxInputDevices, logic_->inputs, logic_->inputTicks);
    fill(lbxOutputDevices, logic_->outputs, logic_->outputTicks);
    if (logic_->selectedInput >= 0 && logic_->selectedInput < lbxInputDevices->count())
        lbxInputDevices->setCurrentRow(logic_->selectedInput);
    filling_ = false;
}

void TMidiForm::tickError(const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    App->Log(QStringLiteral("MidiForm: ") + text);
    pageDialogs().message(this, text, windowTitle(), true);
}

void TMidiForm::lbxInputDevicesClickCheck(QListWidgetItem* item)
{
    if (!item)
        return;
    const int row = lbxInputDevices->row(item);
    lbxInputDevices->setCurrentRow(row);
    try {
        // The box already shows its new state; the logic is asked to follow, and if opening fails
        // its changed() sets the box back.
        logic_->inputTick(row, item->checkState() == Qt::Checked);
    } catch (const std::exception& e) {
        tickError(e);
    }
}

void TMidiForm::lbxOutputDevicesClickCheck(QListWidgetItem* item)
{
    if (!item)
        return;
    try {
        logic_->outputTick(lbxOutputDevices->row(item), item->checkState() == Qt::Checked);
    } catch (const std::exception& e) {
        tickError(e);
    }
}

void TMidiForm::sBitBtn1Click()
{
    try {
        // A chosen input that will not open is logged inside refreshDevices(); errors from closing
        // or listing the devices end up here.
        logic_->refreshDevices();
    } catch (const std::exception& e) {
        tickError(e);
    }
}

void TMidiForm::sSpeedButton3Click()
{
    const QString code = logic_->lastCode();
    if (code.isEmpty()) {
        pageDialogs().message(this, kNoCode, windowTitle(), false);
        return;
    }
    const QModelIndex current = sDBCtrlGridFx->currentIndex();
    if (!current.isValid())
        return;
    model_->setField(current.row(), zset::FxTableModel::colMidi, code);
}

void TMidiForm::showEvent(QShowEvent* e)
{
    // Lets the logic echo and log codes from here on; hideEvent() ends that.
    logic_->visible = true;
    model_->reload();
    if (const IMainForm* form = appMainForm(); form && form->windowVisible()) {
        const QRect r = form->windowFrame();
        // Puts the two centres together: with the main window centred on (800, 500) and this form
        // at 738 by 342, whose own centre is (368, 170), the form moves to (432, 330).
        move(r.center() - rect().center());
    }
    QWidget::showEvent(e);
}

void TMidiForm::hideEvent(QHideEvent* e)
{
    logic_->visible = false;
    QWidget::hideEvent(e);
}

// The data module's FX/MIDI window (its window side): one, made on demand, freed with the module.
void TApp::ShowMidi()
{
    TAppWindowSide& w = windowSide();
    // Closing the form only hides it, so a later call shows the same one with its devices as they
    // were.
    if (!w.midiForm)
        w.midiForm = new TMidiForm();
    w.midiForm->show();
    w.midiForm->raise();
    w.midiForm->activateWindow();
}

void TMidiForm::startWithProgram(TApp& app)
{
    // The form is made here but not shown: its constructor alone opens the input and starts the
    // routing. With neither setting stored, effects count as on and the form is made; with both
    // off it waits for ShowMidi().
    app.windowHooks.started = [&app] {
        // The pads' window is made at start when the effects or the MIDI keys are on.
        if (!app.Ini || !(app.Ini->readBool(QStringLiteral("air"), QStringLiteral("fxEnabled"), true) ||
                          app.Ini->readBool(QStringLiteral("ui"), QStringLiteral("midi"), false)))
            return;
        TAppWindowSide& w = app.windowSide();
        if (!w.midiForm)
            w.midiForm = new TMidiForm();
    };
}
