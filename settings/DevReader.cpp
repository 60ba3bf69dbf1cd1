/*
 * Runs the pedal window: it lists the HID devices, opens the chosen one and passes its input
 * reports to the learner, whose eight bytes come back as text, bars and result lines. Start loads
 * the settings, creates the monitor and fills the device list. ReadBtnClick then opens a device,
 * and its dataReceived signal leads to ShowRead. The rows of ComboBox1 and the entries of devices_
 * share one index, so HidCtlDeviceChange rebuilds them together. After learning, forgetting or
 * connecting, InitIt brings learner_ and the fields back into step.
 */
#include "settings/DevReader.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "pagekit/WorkFrame.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The Ini section that holds the keys auto, mode and device.
const QString kUsb = QStringLiteral("USB");
// The order is part of the data: row n of LearnBox stands for learner_.actions[n + 1], so row 0 is
// action 1 and row 16 is action 17. A name put in the middle would shift the meaning of the later
// rows.
const char* const kActionNames[] = {"Датчик1", "Датчик2", "Микрофон", "Спутник", "NextTrack", "CurrentTrack",
                                    "FX0",     "FX1",     "FX2",      "FX3",     "FX4",       "FX5",
                                    "FX6",     "FX7",     "FX8",      "FX9",     "FX10"};

// The accessible name is the trimmed caption, so "test " is announced without its trailing space.
QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption.trimmed());
    b->setAutoDefault(true);
    return b;
}
QCheckBox* check(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
}
}  // namespace

// App may be null while the form is built: the learner then gets no Ini and an empty log path.
// Start and the click handlers that use settings do need App. The history callback writes to
// HistoryListBox, which exists only once the body has created it, so the learner must not call it
// earlier.
TDevReaderForm::TDevReaderForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      learner_({App ? App->Ini.get() : nullptr, App ? App->ZorvanePath + QStringLiteral("HID.log") : QString(),
                [this](const QString& line) { history(line, false); }, [this] { return timeText(); }})
{
    setObjectName(QStringLiteral("DevReaderForm"));
    setWindowTitle(QStringLiteral("ПЕДАЛЬ"));
    setAccessibleName(windowTitle());
    setMinimumSize(450, 500);
    resize(560, 620);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setAccessibleName(QStringLiteral("Устройство HID"));
    HistoryListBox = new QPlainTextEdit(this);
    HistoryListBox->setObjectName(QStringLiteral("HistoryListBox"));
    HistoryListBox->setAccessibleName(QStringLiteral("История"));
    HistoryListBox->setReadOnly(true);
    auto* boxes = new QHBoxLayout();
    RadioGroup1 = new QButtonGroup(this);
    auto* radios = new QHBoxLayout();
    // One index k joins the edit, the radio button and the bar of a byte. It is also the button's
    // id in RadioGroup1, which LearnBoxClick compares with an action's _item. Only the visible and
    // object names count from 1, so k = 0 is Edit1.
    for (int k = 0; k < 8; ++k) {
        Edits[size_t(k)] = new QLineEdit(this);
        Edits[size_t(k)]->setObjectName(QStringLiteral("Edit%1").arg(k + 1));
        Edits[size_t(k)]->setAccessibleName(QStringLiteral("Байт %1").arg(k + 1));
        Edits[size_t(k)]->setMaximumWidth(48);
        boxes->addWidget(Edits[size_t(k)]);
        auto* r = new QRadioButton(this);
        r->setAccessibleName(QStringLiteral("Ячейка %1").arg(k + 1));
        RadioGroup1->addButton(r, k);
        radios->addWidget(r);
    }
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(249, 256);
    Image1->setAccessibleName(QStringLiteral("Столбики байтов"));
    // The step between bars: 249 / 8 = 31.125, rounded to 31. The last bar starts at 7 * 31 = 217
    // and is 10 wide, so it ends inside the 249 pixels.
    x1 = int(std::nearbyint(249.0 / 8));
    LearnBox = new QListWidget(this);
    LearnBox->setObjectName(QStringLiteral("LearnBox"));
    LearnBox->setAccessibleName(QStringLiteral("Действие"));
    for (const char* n : kActionNames)
        LearnBox->addItem(QString::fromUtf8(n));
    LearnBoxResu = new QListWidget(this);
    LearnBoxResu->setObjectName(QStringLiteral("LearnBoxResu"));
    LearnBoxResu->setAccessibleName(QStringLiteral("Выученное"));
    LearnBoxResu->setSelectionMode(QAbstractItemView::NoSelection);
    LearnBoxResu->setFocusPolicy(Qt::NoFocus);
    learnButton = button(this, QStringLiteral("learnButton"), QStringLiteral("Обучить"));
    forgetButton = button(this, QStringLiteral("forgetButton"), QStringLiteral("Х"));
    forgetButton->setAccessibleName(QStringLiteral("Х (забыть)"));
    // Learning needs a chosen action, so LearnBoxClick enables this button. Forgetting needs a
    // marked cell and is enabled by a click on one or by an action that has one.
    learnButton->setEnabled(false);
    forgetButton->setEnabled(false);
    exactCheck = check(this, QStringLiteral("exactCheck"), QStringLiteral("точно"));
    exactCheck->setChecked(true);
    auto* exceptLabel = new QLabel(QStringLiteral("кроме"), this);
    Edit9rrrrrrrr = new QLineEdit(this);
    Edit9rrrrrrrr->setObjectName(QStringLiteral("Edit9rrrrrrrr"));
    Edit9rrrrrrrr->setAccessibleName(QStringLiteral("кроме"));
    exceptLabel->setBuddy(Edit9rrrrrrrr);
    Label8rrrrrrrrr = new QLabel(QStringLiteral("00 00 00 00 00 00 00 00"), this);
    Label8rrrrrrrrr->setObjectName(QStringLiteral("Label8rrrrrrrrr"));
    ReadBtn = button(this, QStringLiteral("ReadBtn"), QStringLiteral("ВКЛ"));
    ReadBtn->setCheckable(true);
    optionsButton = button(this, QStringLiteral("optionsButton"), QStringLiteral("ОПЦИИ"));
    optionsButton->setCheckable(true);
    optionsButton->setFlat(true);
    // Lets eventFilter see the mouse enter the button, which opens the options without a click.
    optionsButton->installEventFilter(this);
    progress = new QProgressBar(this);
    progress->setRange(0, zset::PedalLearner::kActions);
    progress->hide();

    optionsPanel = new QWidget(this);
    optionsPanel->setObjectName(QStringLiteral("optionsPanel"));
    ignoreCheck = check(optionsPanel, QStringLiteral("ignoreCheck"), QStringLiteral("не читать"));
    CheckBox2 = check(optionsPanel, QStringLiteral("CheckBox2"), QStringLiteral("всё в лог"));
    CheckBox1 = check(optionsPanel, QStringLiteral("CheckBox1"), QStringLiteral("автовкл"));
    pressButton = button(optionsPanel, QStringLiteral("pressButton"), QStringLiteral("press"));
    releaseButton = button(optionsPanel, QStringLiteral("releaseButton"), QStringLiteral("release"));
    testButton = button(optionsPanel, QStringLiteral("testButton"), QStringLiteral("test "));
    WriteBtn = button(optionsPanel, QStringLiteral("WriteBtn"), QStringLiteral("записать"));
    modePress = new QRadioButton(QStringLiteral("по нажатию"), optionsPanel);
    modeRelease = new QRadioButton(QStringLiteral("по отжатию"), optionsPanel);
    modePress->setAccessibleName(modePress->text());
    modeRelease->setAccessibleName(modeRelease->text());
    modePress->setChecked(true);
    auto* opt = new QGridLayout(optionsPanel);
    opt->addWidget(ignoreCheck, 0, 0);
    opt->addWidget(CheckBox2, 0, 1);
    opt->addWidget(CheckBox1, 0, 2);
    opt->addWidget(pressButton, 1, 0);
    opt->addWidget(releaseButton, 1, 1);
    opt->addWidget(testButton, 1, 2);
    opt->addWidget(WriteBtn, 1, 3);
    opt->addWidget(modePress, 2, 0);
    opt->addWidget(modeRelease, 2, 1);
    optionsPanel->hide();

    auto* v = new QVBoxLayout(this);
    v->addWidget(ComboBox1);
    v->addWidget(HistoryListBox, 1);
    v->addLayout(boxes);
    v->addLayout(radios);
    auto* middle = new QHBoxLayout();
    middle->addWidget(Image1);
    middle->addWidget(LearnBox, 1);
    middle->addWidget(LearnBoxResu, 1);
    v->addLayout(middle);
    auto* learnRow = new QHBoxLayout();
    learnRow->addWidget(learnButton);
    learnRow->addWidget(forgetButton);
    learnRow->addWidget(exactCheck);
    learnRow->addWidget(exceptLabel);
    learnRow->addWidget(Edit9rrrrrrrr);
    learnRow->addStretch(1);
    v->addLayout(learnRow);
    v->addWidget(Label8rrrrrrrrr);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(ReadBtn);
    bottom->addWidget(optionsButton);
    bottom->addWidget(progress, 1);
    v->addLayout(bottom);
    v->addWidget(optionsPanel);

    showLearnResults();
    // Eight zeros give bars of no height, so the window starts with a plain white picture.
    paintBars({});

    // The signals are wired last, so the initial setChecked calls above reach no handler. ReadBtn
    // uses clicked, not toggled: code can then change its state, as HidCtlDeviceChange does,
    // without starting or stopping a device again.
    connect(ReadBtn, &QPushButton::clicked, this, [this] { ReadBtnClick(); });
    connect(learnButton, &QPushButton::clicked, this, [this] { SpeedButton1Click(false); });
    connect(forgetButton, &QPushButton::clicked, this, [this] { SpeedButton1Click(true); });
    connect(LearnBox, &QListWidget::currentRowChanged, this, [this] { LearnBoxClick(); });
    connect(WriteBtn, &QPushButton::clicked, this, [this] { WriteBtnClick(); });
    connect(pressButton, &QPushButton::clicked, this, [this] { Button2Click(false); });
    connect(releaseButton, &QPushButton::clicked, this, [this] { Button2Click(true); });
    // Unlike clicked, this signal also fires when code changes the row; filling_ keeps those
    // changes from being stored.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
    connect(modePress, &QRadioButton::clicked, this, [this] { RadioGroup2Click(); });
    connect(modeRelease, &QRadioButton::clicked, this, [this] { RadioGroup2Click(); });
    connect(ignoreCheck, &QCheckBox::toggled, this, [this](bool on) { learner_.ignoreReports = on; });
    // idClicked comes from the user's clicks and not from setChecked, so LearnBoxClick has to set
    // the button's state itself.
    connect(RadioGroup1, &QButtonGroup::idClicked, this, [this] { forgetButton->setEnabled(true); });
    connect(optionsButton, &QPushButton::toggled, optionsPanel, &QWidget::setVisible);
}

TDevReaderForm::~TDevReaderForm()
{
    // The device goes before the log is closed, so no report from it can still reach the learner
    // afterwards.
    CurrentDevice.reset();
    learner_.closeLog();
}

QString TDevReaderForm::timeText() const
{
    return zsys::Clock::now().time().toString(QStringLiteral("HH:mm:ss"));
}

// The size is checked before the new line is added: at 1001 characters the box is emptied and then
// holds just that line. With stamp the line reads "[12:34:56]text"; the learner's own lines come
// without it.
void TDevReaderForm::history(const QString& text, bool stamp)
{
    if (HistoryListBox->toPlainText().size() > 1000)
        HistoryListBox->clear();
    HistoryListBox->appendPlainText(stamp ? QStringLiteral("[") + timeText() + QStringLiteral("]") + text : text);
}

// May be called again: settings and device list are read anew, while the monitor is kept.
// Exceptions end here as a log line, and the steps after the failing one are then skipped.
void TDevReaderForm::Start()
{
    try {
        App->Log(QStringLiteral("DevReaderForm.Start"));
        learner_.resetActions();
        CheckBox1->setChecked(App->Ini->readBool(kUsb, QStringLiteral("auto"), false));
        // Only 1 means on release; other stored values, such as 2, fall back to 0, on press.
        const int mode = App->Ini->readInteger(kUsb, QStringLiteral("mode"), 0);
        (mode == 1 ? modeRelease : modePress)->setChecked(true);
        learner_.mode = mode == 1 ? 1 : 0;
        App->Log(QStringLiteral("DevReaderForm.Start calls InitIt"));
        InitIt();
        // Created once and owned by the form. A second set of connections would write each arrival
        // and removal to the history twice.
        if (!monitor_) {
            monitor_ = new zhid::Monitor(this);
            // Finds the name in the list of the last enumeration, so a removed device can still be
            // named while devices_ holds it. Otherwise the path stands in for the name.
            const auto nameOf = [this](const QString& path) {
                for (const auto& d : devices_)
                    if (d.path == path)
                        return zhid::DeviceName(d);
                return path;
            };
            connect(monitor_, &zhid::Monitor::removal, this,
                    [this, nameOf](const QString& path) { history(QStringLiteral("Удалено ") + nameOf(path)); });
            connect(monitor_, &zhid::Monitor::deviceChange, this, [this] { HidCtlDeviceChange(); });
            // A device that has just arrived may not be in devices_ yet, so a fresh enumeration is
            // searched first. If it is not found there either, nameOf gives the old name or the
            // path.
            connect(monitor_, &zhid::Monitor::arrival, this, [this, nameOf](const QString& path) {
                for (const auto& d : zhid::enumerate())
                    if (d.path == path) {
                        history(QStringLiteral("Обнаружено ") + zhid::DeviceName(d));
                        return;
                    }
                history(QStringLiteral("Обнаружено ") + nameOf(path));
            });
        }
        App->Log(QStringLiteral("DevReaderForm.Start calls Enumerate"));
        HidCtlDeviceChange();
        // setChecked emits no clicked signal, hence the direct call. Without a usable device row
        // ReadBtnClick takes the check mark off again.
        if (CheckBox1->isChecked()) {
            ReadBtn->setChecked(true);
            ReadBtnClick();
        }
    } catch (const std::exception& e) {
        App->Log(QStringLiteral("DevReaderForm.Start: ") + QString::fromUtf8(e.what()));
    }
}

// Called after the settings load, before a device is opened and after each learn or forget. logAll
// is set first so that the learner's InitIt already sees it. With no action selected the label and
// the exception field are emptied; otherwise LearnBoxClick reloads them from the action.
void TDevReaderForm::InitIt()
{
    progress->show();
    learner_.logAll = CheckBox2->isChecked();
    learner_.InitIt();
    progress->hide();
    showLearnResults();
    if (LearnBox->currentRow() < 0) {
        Label8rrrrrrrrr->clear();
        Edit9rrrrrrrr->clear();
    } else {
        LearnBoxClick();
    }
}

void TDevReaderForm::showLearnResults()
{
    LearnBoxResu->clear();
    LearnBoxResu->addItems(learner_.resultLines);
}

// Reading stops on a device change because the rows may have moved; it has to be switched on
// again. The stored device is a row number and counts only if it fits the new list: a stored 2
// with two devices gives -1, no selection.
void TDevReaderForm::HidCtlDeviceChange()
{
    CurrentDevice.reset();
    ReadBtn->setChecked(false);
    // clear, the first addItem and setCurrentIndex each change the current row. Without this flag
    // ComboBox1Change would overwrite the stored row before it is read below.
    filling_ = true;
    ComboBox1->clear();
    devices_ = zhid::enumerate();
    for (const auto& d : devices_) {
        const QString name = zhid::DeviceName(d);
        App->Log(QStringLiteral("HidCtlEnumerate: ") + name);
        ComboBox1->addItem(name);
    }
    const int line = App->Ini->readInteger(kUsb, QStringLiteral("device"), -1);
    if (!devices_.isEmpty())
        ComboBox1->setCurrentIndex(line >= 0 && line < devices_.size() ? line : -1);
    else
        history(QStringLiteral("Устройства HID не найдены"));
    filling_ = false;
}

void TDevReaderForm::ComboBox1Change()
{
    if (!filling_)
        App->Ini->writeInteger(kUsb, QStringLiteral("device"), ComboBox1->currentIndex());
}

// By now the button already has its new state. Whether it went on or off, the old device is closed
// and the fields are emptied first; switching off ends there. Each failure after that unchecks the
// button, so that it does not show a connection that was not made.
void TDevReaderForm::ReadBtnClick()
{
    CurrentDevice.reset();
    for (auto* e : Edits)
        e->clear();
    // Back to the starting values, so that nothing noted from the earlier device's reports carries
    // over to the next one.
    for (auto& a : learner_.actions) {
        a.is_shit = false;
        a.shit = -1;
    }
    const int line = ComboBox1->currentIndex();
    if (!ReadBtn->isChecked())
        return;
    // The row is -1 when nothing is selected, and devices_ must not be indexed with that.
    if (devices_.isEmpty() || line < 0 || line >= devices_.size()) {
        ReadBtn->setChecked(false);
        return;
    }
    // A reference into devices_: nothing in this method may refill the list while it is in use.
    const zhid::DeviceInfo& info = devices_[line];
    history(QStringLiteral("Пробую подключиццо к ") + ComboBox1->currentText());
    if (!info.readWrite) {
        // hidraw nodes are root's unless a udev rule gives them to the station's user.
        history(QStringLiteral("Нет доступа к %1 (VID=%2 PID=%3): нужны права на чтение и запись, см. правило udev в README")
                    .arg(info.path)
                    .arg(QString::asprintf("%.4x", unsigned(info.vendorId)))
                    .arg(QString::asprintf("%.4x", unsigned(info.productId))));
        ReadBtn->setChecked(false);
        return;
    }
    history(QStringLiteral("Пробую сынициализировать"), false);
    // The actions are brought up to date before the device is opened, so the first report already
    // meets them.
    InitIt();
    try {
        // If the constructor throws, nothing is assigned and CurrentDevice stays empty, which
        // WriteBtnClick relies on.
        CurrentDevice = std::make_unique<zhid::Device>(info);
    } catch (const std::exception& e) {
        history(QStringLiteral("READ ERROR: %1 (%2)").arg(QString::fromUtf8(e.what())).arg(0, 0, 16));
        ReadBtn->setChecked(false);
        return;
    }
    // Connected before startReading so that no early report is missed. The connections end with
    // the device object, so a reset needs no disconnect.
    connect(CurrentDevice.get(), &zhid::Device::dataReceived, this,
            [this](int id, const QByteArray& data) { ShowRead(id, data); });
    connect(CurrentDevice.get(), &zhid::Device::readError, this,
            [this](const QString& m) { history(QStringLiteral("READ ERROR: %1 (%2)").arg(m).arg(0, 0, 16)); });
    CurrentDevice->startReading();
    history(QStringLiteral("Пробую следить"), false);
}

// The bars hang from the top edge, one pixel per unit: 0 draws nothing, and 255 fills all but one
// of the 256 rows. Byte 3, counted from 0, starts at x = 93.
void TDevReaderForm::paintBars(const std::array<quint8, 8>& col)
{
    QPixmap pic(Image1->size());
    pic.fill(Qt::white);
    QPainter p(&pic);
    for (int k = 0; k < 8; ++k)
        p.fillRect(QRect(k * x1, 0, 10, col[size_t(k)]), Qt::red);
    // The painter has to let go of the pixmap before the label takes a copy of it.
    p.end();
    Image1->setPixmap(pic);
}

// Reports of the device and those made by Button2Click both come through here. While ignoreReports
// is set they are dropped before the learner sees them, so the display stands still. Exceptions
// are caught because Qt does not support throwing out of a slot.
void TDevReaderForm::ShowRead(int, const QByteArray& data)
{
    try {
        if (learner_.ignoreReports)
            return;
        const auto col = learner_.ShowRead(data);
        paintBars(col);
        // Two hex digits and a space, 10 becoming "0a ". This text is also what SpeedButton1Click
        // passes on as the value to learn.
        for (int k = 0; k < 8; ++k)
            Edits[size_t(k)]->setText(QString::asprintf("%.2x ", unsigned(col[size_t(k)])));
        showLearnResults();
    } catch (const std::exception& e) {
        App->Log(QStringLiteral("DevReaderForm.ShowRead: ") + QString::fromUtf8(e.what()));
    }
}

// Loads the fields from the selected action. With _item 2 and _value 0x80 the label reads "хх хх
// 80 хх хх хх хх хх"; with _item -1 it shows no value, no cell is marked and forgetting is
// disabled.
void TDevReaderForm::LearnBoxClick()
{
    const int i = LearnBox->currentRow();
    if (i < 0)
        return;
    const auto& a = learner_.actions[size_t(i + 1)];
    learnButton->setEnabled(true);
    exactCheck->setChecked(a._p);
    Edit9rrrrrrrr->setText(a._iskls);
    // An exclusive group refuses to uncheck its marked button, so the rule is lifted while the
    // marks are set. Otherwise an action without a cell would keep the previous action's mark.
    RadioGroup1->setExclusive(false);
    for (auto* b : RadioGroup1->buttons())
        b->setChecked(RadioGroup1->id(b) == a._item);
    RadioGroup1->setExclusive(true);
    forgetButton->setEnabled(RadioGroup1->checkedId() >= 0);
    QString label;
    for (int k = 0; k < 8; ++k)
        label += k == a._item ? QString::asprintf("%.2x ", unsigned(a._value)) : QStringLiteral("хх ");
    Label8rrrrrrrrr->setText(label);
}

// Serves both learning and forgetting. A marked cell and a selected action are required in either
// case, although forgetting passes -1 as the cell. InitIt then refreshes the result list and,
// since a row is selected, the fields too.
void TDevReaderForm::SpeedButton1Click(bool forget)
{
    const int column = RadioGroup1->checkedId();
    if (column < 0) {
        pageDialogs().message(this, QStringLiteral("Не указана ячейка/разряд"), windowTitle(), true);
        return;
    }
    const int line = LearnBox->currentRow();
    if (line < 0) {
        pageDialogs().message(this, QStringLiteral("Не указано назначение/действие"), windowTitle(), true);
        return;
    }
    learner_.learn(line + 1, forget ? -1 : column, Edits[size_t(column)]->text(), exactCheck->isChecked(),
                   Edit9rrrrrrrr->text());
    InitIt();
}

// Feeds a made-up report through ShowRead, so recognition can be tried with no device open.
// Without a marked cell the first byte is used.
void TDevReaderForm::Button2Click(bool release)
{
    const int column = RadioGroup1->checkedId();
    ShowRead(0, zset::PedalLearner::testReport(column < 0 ? 0 : column, release ? 0x80 : 0));
}

// Builds an output report from the texts of the eight fields and puts the texts returned in shown
// back into them. value(k) gives an empty string where shown is shorter than eight.
void TDevReaderForm::WriteBtnClick()
{
    if (!CurrentDevice) {
        history(QStringLiteral("Not assigned"));
        return;
    }
    QStringList boxes, shown;
    for (auto* e : Edits)
        boxes << e->text();
    const int length = CurrentDevice->outputReportLength();
    const QByteArray report = zset::PedalLearner::writeReport(boxes, length, &shown);
    for (int k = 0; k < 8; ++k)
        Edits[size_t(k)]->setText(shown.value(k));
    QString error;
    // The length is tested first, so a device without an output report is not written to and gets
    // its own error text below.
    if (length > 0 && CurrentDevice->write(report, &error)) {
        history(QStringLiteral("written: %1 bytes").arg(report.size()));
        return;
    }
    if (length <= 0)
        error = QStringLiteral("у устройства нет выходного отчёта");
    App->Log(QStringLiteral("DevReaderForm.WriteBtnClick WriteFile err"));
    history(QStringLiteral("WRITE ERROR: %1 (%2)").arg(error).arg(0, 0, 16));
}

void TDevReaderForm::CheckBox1Click() { App->Ini->writeBool(kUsb, QStringLiteral("auto"), CheckBox1->isChecked()); }

// The check mark is not applied here: InitIt copies it to logAll the next time it runs.
void TDevReaderForm::CheckBox2Click()
{
    pageDialogs().message(this, QStringLiteral("Прогу надо перегрузить"), windowTitle(), false);
}

// The same coding as in Start: 0 on press, 1 on release. The learner follows at once, the Ini
// keeps it for the next start.
void TDevReaderForm::RadioGroup2Click()
{
    learner_.mode = modeRelease->isChecked() ? 1 : 0;
    App->Ini->writeInteger(kUsb, QStringLiteral("mode"), learner_.mode);
}

// Centred on the first showing only; later ones keep the place the user gave the window.
void TDevReaderForm::showEvent(QShowEvent* e)
{
    if (!placed_) {
        placed_ = true;
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(e);
}

void TDevReaderForm::hideEvent(QHideEvent* e)
{
    // Unchecking also hides optionsPanel through the toggled signal, so the window comes back with
    // the options closed.
    optionsButton->setChecked(false);
    QWidget::hideEvent(e);
}

// Only the log is closed here, and only with full logging on. CurrentDevice is left alone:
// ReadBtnClick, HidCtlDeviceChange and the destructor are what drop it.
void TDevReaderForm::closeEvent(QCloseEvent* e)
{
    if (CheckBox2->isChecked())
        learner_.closeLog();
    QWidget::closeEvent(e);
}

// Entering the button opens the options, but leaving it does not close them; a click does. The
// event is passed on, so the button still reacts as usual.
bool TDevReaderForm::eventFilter(QObject* o, QEvent* e)
{
    if (o == optionsButton && e->type() == QEvent::Enter)
        optionsButton->setChecked(true);
    return QWidget::eventFilter(o, e);
}
