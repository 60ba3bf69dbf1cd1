/*
 * Builds the audio settings page in code and wires its controls to the handlers that store and
 * apply their values. The builders run in a fixed order, because later rows place widgets and
 * panels that earlier calls created. On/off settings go through the shared switch list, which ties
 * each box to a section and key. Sliders and toggle buttons emit their change signals for program
 * changes as well as for the user's, so most of their handlers first ask selfChange() and stay
 * quiet while the page sets its own controls. An event filter adds the behaviour that plain
 * widgets lack: the enlarged QR code and the clickable file field.
 */
#include "settings/UnitFrameOptionsAudio.h"

#include "core/AppUnit.h"
#include "web/WebUnit.h"
#include "controls/LevelBar.h"
#include "settings/logic/AudioPageLogic.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// The shared minimum width lines up the controls that follow captions in different rows. It is a
// minimum, so a longer text or a larger font can still widen the label.
QLabel* rowLabel(QWidget* parent, const QString& text, int width = 130)
{
    auto* l = new QLabel(text, parent);
    l->setMinimumWidth(width);
    return l;
}

// A button that stays down when pressed. Auto-default is off so that Enter pressed elsewhere in a
// dialog can't flip it. A hint, when given, also becomes the spoken name, which matters for
// captions such as "Ø" that a screen reader can't read usefully; without a hint the name is left
// as it was.
QPushButton* toggle(QWidget* parent, const QString& name, const QString& caption, const QString& hint)
{
    auto* b = zpage::button(parent, name, caption, hint);
    b->setCheckable(true);
    b->setAutoDefault(false);
    if (!hint.isEmpty())
        b->setAccessibleName(hint);
    return b;
}

// Starts with an empty caption, so the role is put in the accessible name: the button can be told
// apart by a screen reader even before it shows a card. Left alignment keeps the start of a long
// card name in view.
QPushButton* deviceButton(QWidget* parent, const QString& name, const QString& role)
{
    auto* b = zpage::button(parent, name, QString(), QStringLiteral("Выберите аудиокарту "));
    b->setAccessibleName(QStringLiteral("Аудиокарта: ") + role);
    b->setMinimumWidth(220);
    b->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 6px"));
    return b;
}

// Both ends of the range are included. An omitted hint gives an empty tool tip, which Qt treats as
// none, while the accessible name is required from each caller.
zpage::LevelSlider* makeBar(QWidget* parent, const QString& name, int min, int max, const QString& accessible,
                            const QString& hint = {})
{
    auto* s = new zpage::LevelSlider(Qt::Horizontal, min, max, name, accessible, parent);
    s->setToolTip(hint);
    s->setMinimumWidth(160);
    return s;
}

}  // namespace

// The address lookup is kept as a callable, so it runs when the page asks for it and not during
// construction, and another function can be put in its place.
TFrameOptionsAudio::TFrameOptionsAudio(QWidget* parent)
    : TWorkFrame(parent), localIP([] { return TWebDataModule::LocalIP(); })
{
    setObjectName(QStringLiteral("TFrameOptionsAudio"));
    setAccessibleName(QStringLiteral("Аудио тракт"));
    build();
}

// The order of calls here is also an order of creation: each builder fills member pointers that
// later lines use. Moving a row up can therefore hand an unset pointer to a layout.
void TFrameOptionsAudio::build()
{
    // The scroll area's content widget is reached through its layout and serves as parent for the
    // rows, so they scroll together. Parenting a row to the page itself would leave it outside the
    // scrolled content.
    auto* v = zpage::scrollBody(this);
    QWidget* body = v->parentWidget();
    // Has to come before any row is laid out: the meters, the progress bar, the test buttons and
    // the spectrum are placed below, but none of the row builders creates them.
    buildChecks(body);

    v->addWidget(zpage::heading(body, QStringLiteral("Эфирный тракт")));
    auto* meterRow = new QHBoxLayout();
    meterRow->addWidget(airMeterL);
    meterRow->addWidget(airMeterR);
    meterRow->addSpacing(8);
    meterRow->addWidget(new QLabel(QStringLiteral("Дека 1"), body));
    meterRow->addWidget(progressBar, 1);
    meterRow->addWidget(timeLabel);
    // Must exist before buildCompressor runs, because that function connects this button to the
    // visibility of the panel.
    compressorPanelButton = toggle(body, QStringLiteral("compressorPanelButton"), QStringLiteral("Компрессор\r\nлимитер"),
                                   QStringLiteral("Канальный компрессор-лимитер на мр3"));
    meterRow->addWidget(compressorPanelButton);
    v->addLayout(meterRow);
    // Creates compressorPanel, so it precedes the line that puts the panel into the page.
    buildCompressor(body);
    v->addWidget(compressorPanel);

    // The sound-check file and the on-air mixer's level.
    auto* fileRow = new QHBoxLayout();
    auto* fileLabel = rowLabel(body, QStringLiteral("Файл проверки"));
    fileEdit = zpage::field(body, QStringLiteral("fileEdit"), fileLabel);
    // The path can't be typed. The event filter installed further down turns a click or a key
    // press on the field into a file choice.
    fileEdit->setReadOnly(true);
    mixer1Bar = makeBar(body, QStringLiteral("mixer1Bar"), 0, 110, QStringLiteral("Уровень эфира mp3"));
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(fileEdit, 1);
    fileRow->addWidget(soundCheckPanelButton);
    fileRow->addWidget(mixer1Bar, 1);
    fileRow->addWidget(new QLabel(QStringLiteral("mp3"), body));
    v->addLayout(fileRow);
    v->addWidget(soundCheckPanel);

    // Besides returning its row, this call creates eqPanel, which is added right under it. The two
    // lines can't be swapped.
    v->addLayout(buildLineIn(body));
    v->addWidget(eqPanel);
    v->addLayout(buildStreams(body));
    v->addWidget(zpage::heading(body, QStringLiteral("Предварительная прослушка")));
    v->addLayout(buildPreview(body));
    // Takes up the spare height, so the rows stay together at the top of a tall window instead of
    // spreading out.
    v->addStretch(1);

    // The enlarged QR code, in front at the top right while the mouse is on the small one.
    bigQrPanel = new QWidget(this);
    // The parent is the page and not the scrolled body, so the panel keeps its place while the
    // content scrolls and no layout moves it. The event filter sets its position each time it is
    // shown.
    bigQrPanel->setObjectName(QStringLiteral("bigQrPanel"));
    bigQrPanel->setFixedSize(300, 300);
    bigQrPanel->setStyleSheet(QStringLiteral("background: white"));
    bigQrImage = new QLabel(bigQrPanel);
    bigQrImage->setGeometry(0, 0, 300, 300);
    bigQrImage->setAlignment(Qt::AlignCenter);
    bigQrPanel->hide();
    // Filters can be installed only now: the QR button comes from buildPreview and the file field
    // from the row above.
    qrImage->installEventFilter(this);
    fileEdit->installEventFilter(this);
    fileEdit->setToolTip(QStringLiteral("Выберите звуковой файл для проверки"));

    // Runs after all builders because the bars must exist before they can be connected. Each
    // lambda captures its own bar by value, so one pair of handlers serves them all and still
    // knows which bar moved.
    for (auto* bar : levelBars()) {
        // Fires for every step of a drag and also for setValue. Without the selfChange() test,
        // filling the bars from the settings would be handled as if the user had moved them.
        connect(bar, &QSlider::valueChanged, this, [this, bar] {
            if (!selfChange())
                levelBarChange(bar);
        });
        // The end of a movement is reported separately from its steps, together with the Ctrl
        // state, so a handler can do work here that would be too much for each step.
        connect(bar, &zpage::LevelSlider::released, this, [this, bar](bool ctrl) { levelBarRelease(bar, ctrl); });
    }
}

// Expects compressorPanelButton to exist and leaves compressorPanel ready but hidden; the caller
// places it.
void TFrameOptionsAudio::buildCompressor(QWidget* body)
{
    compressorPanel = new QWidget(body);
    compressorPanel->setObjectName(QStringLiteral("compressorPanel"));
    auto* g = new QGridLayout(compressorPanel);
    g->setContentsMargins(12, 4, 12, 4);
    compressorOnButton = toggle(compressorPanel, QStringLiteral("compressorOnButton"), QStringLiteral("Вкл"),
                                QStringLiteral("Включить компрессор"));
    compressorResetButton = zpage::button(compressorPanel, QStringLiteral("compressorResetButton"), QStringLiteral("Сброс"),
                                          QStringLiteral("Сброс компрессора"));
    compressorResetButton->setAccessibleName(QStringLiteral("Сброс компрессора"));
    g->addWidget(compressorOnButton, 0, 0);
    g->addWidget(compressorResetButton, 0, 2);
    // Each entry holds the addresses of two member pointers, so the loop can create a slider and
    // its value label and store them straight in the members. Names are read as Latin-1 and
    // captions as UTF-8. A new parameter needs an entry here, its two members, and its part in
    // showCompressorLabels and compressorBarChange.
    const struct {
        zpage::LevelSlider** bar;
        QLabel** label;
        const char* name;
        int min, max;
        const char* caption;
    } rows[] = {
        {&compThresholdBar, &compThresholdLabel, "compThresholdBar", -40, 0, "Порог"},
        {&compAttackBar, &compAttackLabel, "compAttackBar", 0, 50, "Атака"},
        {&compReleaseBar, &compReleaseLabel, "compReleaseBar", 0, 3000, "Восстановление"},
        {&compRatioBar, &compRatioLabel, "compRatioBar", 1, 20, "Сжатие"},
        {&compGainBar, &compGainLabel, "compGainBar", -20, 30, "Усиление"},
    };
    // Grid row 0 holds the on and reset buttons, so the sliders take rows 1 to 5: threshold first,
    // gain last.
    int r = 1;
    for (const auto& row : rows) {
        auto* caption = new QLabel(QString::fromUtf8(row.caption), compressorPanel);
        *row.bar = makeBar(compressorPanel, QString::fromLatin1(row.name), row.min, row.max,
                           QStringLiteral("Компрессор: ") + QString::fromUtf8(row.caption));
        *row.label = new QLabel(compressorPanel);
        (*row.label)->setMinimumWidth(70);
        g->addWidget(caption, r, 0);
        g->addWidget(*row.bar, r, 1);
        g->addWidget(*row.label, r, 2);
        // The labels are refreshed for every change, including one made by the program, because
        // they must always match the sliders. Only a user's change goes on to compressorBarChange.
        connect(*row.bar, &QSlider::valueChanged, this, [this] {
            showCompressorLabels();
            if (!selfChange())
                compressorBarChange();
        });
        ++r;
    }
    // The panel starts hidden and its button starts unpressed, so the two agree. From then on the
    // button's state alone drives the visibility.
    compressorPanel->hide();
    connect(compressorPanelButton, &QPushButton::toggled, compressorPanel, &QWidget::setVisible);
    // The toggled signal also fires when the program calls setChecked, hence the guard. The reset
    // button below uses clicked, which setChecked and setValue on other controls don't cause, so
    // it needs none.
    connect(compressorOnButton, &QPushButton::toggled, this, [this] {
        if (!selfChange())
            compressorOnButtonClick();
    });
    connect(compressorResetButton, &QPushButton::clicked, this, [this] { compressorResetButtonClick(); });
}

// Produces two things: the returned row, and eqPanel as a member that the caller adds below it.
// The row's preview and on-air buttons must have been created beforehand.
QLayout* TFrameOptionsAudio::buildLineIn(QWidget* body)
{
    auto* row = new QHBoxLayout();
    lineinDeviceButton = deviceButton(body, QStringLiteral("lineinDeviceButton"), QStringLiteral("Line In"));
    lineinLevelBar = makeBar(body, QStringLiteral("lineinLevelBar"), 0, 110, QStringLiteral("Чувствительность по входу"),
                             QStringLiteral("Чувствительность по входу"));
    eqButton = toggle(body, QStringLiteral("eqButton"), QStringLiteral("EQ"), QStringLiteral("Настройки звучания и контроль"));
    row->addWidget(lineinDeviceButton);
    // The assignment inside the argument stores the box in its member and hands the same pointer
    // to the layout. The handler receives the new state, unlike those given to switches_.add.
    row->addWidget(lineinSwitch = switches_.addCustom(
                       zpage::switchBox(body, QStringLiteral("lineinSwitch"), QStringLiteral("Line In"),
                                        QStringLiteral("разрешить line-in")),
                       QStringLiteral("air"), QStringLiteral("lineinEnabled"), false,
                       [this](bool on) { lineinSwitchClick(on); }));
    row->addWidget(lineinLevelBar, 1);
    row->addWidget(eqButton);
    row->addWidget(lineinPreviewButton);
    row->addWidget(lineinAirButton);

    eqPanel = new QWidget(body);
    eqPanel->setObjectName(QStringLiteral("eqPanel"));
    auto* ev = new QVBoxLayout(eqPanel);
    ev->setContentsMargins(12, 4, 12, 4);
    ev->addWidget(new QLabel(QStringLiteral("Трек в эфире"), eqPanel));
    auto* spectrumRow = new QHBoxLayout();
    // Both widgets were made earlier under another parent. Moving them into the panel makes them
    // show and hide with the equalizer.
    spectrumBox->setParent(eqPanel);
    logScaleButton->setParent(eqPanel);
    spectrumRow->addWidget(spectrumBox, 1);
    spectrumRow->addWidget(logScaleButton, 0, Qt::AlignTop);
    ev->addLayout(spectrumRow);
    auto* top = new QHBoxLayout();
    lineinEqOnButton = toggle(eqPanel, QStringLiteral("lineinEqOnButton"), QStringLiteral("Вкл"),
                              QStringLiteral("Включить эквалайзер"));
    eqResetButton = zpage::button(eqPanel, QStringLiteral("eqResetButton"), QStringLiteral("Сброс"));
    eqResetButton->setAccessibleName(QStringLiteral("Сброс эквалайзера"));
    top->addWidget(lineinEqOnButton);
    top->addStretch(1);
    top->addWidget(eqResetButton);
    ev->addLayout(top);
    auto* bands = new QHBoxLayout();
    // The order of the names is the order of eqBands: index 5 gives the slider named eqBand5 with
    // the caption "1k". Reordering one without the other would label the wrong band.
    static const char* kBandNames[10] = {"31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    for (int i = 0; i < 10; ++i) {
        auto* col = new QVBoxLayout();
        auto* band = new zpage::LevelSlider(Qt::Vertical, 0, 30, QStringLiteral("eqBand%1").arg(i),
                                            QStringLiteral("Полоса ") + QString::fromLatin1(kBandNames[i]) + QStringLiteral(" Гц"),
                                            eqPanel);
        band->setMinimumHeight(90);
        // A page step of 3 crosses the 0 to 30 range in ten presses, which keeps the bands usable
        // from the keyboard.
        band->setPageStep(3);
        eqBands[size_t(i)] = band;
        col->addWidget(band, 1, Qt::AlignHCenter);
        col->addWidget(new QLabel(QString::fromLatin1(kBandNames[i]), eqPanel), 0, Qt::AlignHCenter);
        bands->addLayout(col);
        // All ten bands share one handler that isn't told which of them moved.
        connect(band, &QSlider::valueChanged, this, [this] {
            if (!selfChange())
                eqBandChange();
        });
    }
    ev->addLayout(bands);
    auto* ch = new QHBoxLayout();
    killLowButton = toggle(eqPanel, QStringLiteral("killLowButton"), QStringLiteral("Low"), QStringLiteral("Kill low band ~400Hz"));
    killHighButton =
        toggle(eqPanel, QStringLiteral("killHighButton"), QStringLiteral("High"), QStringLiteral("Kill high band ~15000Hz"));
    killLowButton->hide();
    killHighButton->hide();
    // The range is symmetric, so 0 is the centre and the sign gives the side. The page step of 2
    // reaches either end from the centre in five presses.
    balanceBar = new zpage::LevelSlider(Qt::Horizontal, -10, 10, QStringLiteral("balanceBar"),
                                        QStringLiteral("Left-Right balance"), eqPanel);
    balanceBar->setToolTip(QStringLiteral("Left-Right balance"));
    balanceBar->setPageStep(2);
    swapButton = toggle(eqPanel, QStringLiteral("swapButton"), QStringLiteral("L⇄R"), QStringLiteral("Swap left-right channels"));
    phaseButton = toggle(eqPanel, QStringLiteral("phaseButton"), QStringLiteral("Ø"), QStringLiteral("Phase inverter"));
    monoButton = toggle(eqPanel, QStringLiteral("monoButton"), QStringLiteral("Mono"), QStringLiteral("Stereo to Mono"));
    humFilterButton = toggle(eqPanel, QStringLiteral("humFilterButton"), QStringLiteral("Фон"),
                             QStringLiteral("Фильтр фона: вырезать найденный тон"));
    ch->addWidget(new QLabel(QStringLiteral("L"), eqPanel));
    ch->addWidget(balanceBar, 1);
    ch->addWidget(new QLabel(QStringLiteral("R"), eqPanel));
    for (auto* b : {killLowButton, killHighButton, swapButton, phaseButton, monoButton, humFilterButton})
        ch->addWidget(b);
    ev->addLayout(ch);
    // Hidden only after it is filled; its children follow the panel's visibility and need no
    // hiding of their own.
    eqPanel->hide();

    // Has no selfChange() guard, so eqButtonClick runs for every change of state, whether by the
    // user or by the program.
    connect(eqButton, &QPushButton::toggled, this, [this] { eqButtonClick(); });
    connect(lineinEqOnButton, &QPushButton::toggled, this, [this] {
        if (!selfChange())
            lineinEqChange();
    });
    for (auto* b : {killLowButton, killHighButton})
        connect(b, &QPushButton::toggled, this, [this] {
            // The inited test adds to selfChange(): until the page has been initialised, a
            // button's state is not yet the user's choice and must not overwrite the stored one.
            if (selfChange() || !inited)
                return;
            // One handler serves both buttons, so it stores both states whichever was pressed.
            // Rewriting the unchanged one does no harm. The chain is applied after both writes,
            // when the stored pair is complete.
            writeBool(QStringLiteral("audio"), QStringLiteral("lineinEqLowkill"), killLowButton->isChecked());
            writeBool(QStringLiteral("audio"), QStringLiteral("lineinEqHighkill"), killHighButton->isChecked());
            applyLineinChain();
        });
    connect(balanceBar, &QSlider::valueChanged, this, [this] {
        // The same double guard as for the kill buttons: neither a program change nor a change
        // before initialisation reaches the settings.
        if (selfChange() || !inited)
            return;
        writeInteger(QStringLiteral("audio"), QStringLiteral("lineinBalance"), balanceBar->value());
        applyLineinChain();
    });
    // These four share one handler, which is called without saying which button changed. The two
    // kill buttons are left out because they store their states in their own handler above.
    for (auto* b : {swapButton, phaseButton, monoButton, humFilterButton})
        connect(b, &QPushButton::toggled, this, [this] {
            if (!selfChange())
                sSpeedButton4Click();
        });
    connect(eqResetButton, &QPushButton::clicked, this, [this] { eqResetButtonClick(); });
    connect(lineinDeviceButton, &QPushButton::clicked, this, [this] { deviceButtonClick(); });
    return row;
}

// Nests one horizontal row per source or output in a single vertical layout, so the caller adds
// the whole block at once. The test buttons placed here must already exist.
QLayout* TFrameOptionsAudio::buildStreams(QWidget* body)
{
    auto* rows = new QVBoxLayout();
    // Stream in.
    auto* in = new QHBoxLayout();
    streaminSwitch = switches_.addCustom(zpage::switchBox(body, QStringLiteral("streaminSwitch"), QStringLiteral("Stream In"),
                                                          QStringLiteral("Забирать с интернет-потока")),
                                         QStringLiteral("air"), QStringLiteral("streaminEnabled"), false,
                                         [this](bool on) { streaminSwitchClick(on); });
    // No label is passed, as the switch in front of the field serves as its caption.
    streamInEdit = zpage::field(body, QStringLiteral("streamInEdit"), nullptr, QStringLiteral("Адрес mp3-потока с http://"));
    streamInEdit->setPlaceholderText(QStringLiteral("http://"));
    streamInSaveButton = zpage::button(body, QStringLiteral("streamInSaveButton"), QStringLiteral("Сохранить"));
    streamInSaveButton->setAccessibleName(QStringLiteral("Сохранить адрес входящего потока"));
    streaminLevelBar = makeBar(body, QStringLiteral("streaminLevelBar"), 0, 200, QStringLiteral("Уровень входящего потока"));
    streamInEqButton = toggle(body, QStringLiteral("streamInEqButton"), QStringLiteral("EQ"),
                              QStringLiteral("Эквалайзер на стрим доступен по запросу"));
    streamInEqButton->setEnabled(false);
    in->addWidget(streaminSwitch);
    // The stretch factors share out the spare width: the address field gets about two parts for
    // each one of the level bar, roughly 200 and 100 pixels out of 300.
    in->addWidget(streamInEdit, 2);
    in->addWidget(streamInSaveButton);
    in->addWidget(streaminLevelBar, 1);
    in->addWidget(streamInEqButton);
    in->addWidget(streamTestButton);
    in->addWidget(streamAirTestButton);
    rows->addLayout(in);

    // Effects and speech.
    auto* fx = new QHBoxLayout();
    fx->addWidget(fxSwitch = switches_.add(zpage::switchBox(body, QStringLiteral("fxSwitch"), QStringLiteral("Эффекты")),
                                           QStringLiteral("air"), QStringLiteral("fxEnabled"), true, [] {
                                               // The page can exist without the core, so the
                                               // pointer is tested; in that case the switch still
                                               // works but no other view is refreshed.
                                               if (App)
                                                   App->updatePrefsUI();
                                           }));
    fxBar = makeBar(body, QStringLiteral("fxBar"), 0, 110, QStringLiteral("Громкость эффектов"));
    fx->addWidget(fxBar, 1);
    fx->addWidget(fxTestButton);
    rows->addLayout(fx);
    auto* tts = new QHBoxLayout();
    tts->addWidget(ttsSwitch = switches_.add(zpage::switchBox(body, QStringLiteral("ttsSwitch"), QStringLiteral("Цифр. Диктор")),
                                             QStringLiteral("air"), QStringLiteral("ttsEnabled"), true));
    ttsBar = makeBar(body, QStringLiteral("ttsBar"), 0, 200, QStringLiteral("Громкость диктора"));
    tts->addWidget(ttsBar, 1);
    // This box and the next share ttsSlidersClick, and both ignore the new state they are given.
    // The constant argument tells them apart: false for the ducker, true for the improver.
    duckerSlider = switches_.addCustom(zpage::switchBox(body, QStringLiteral("duckerSlider"), QStringLiteral("ducker"),
                                                        QStringLiteral("-6Дб текущему музыкальному треку")),
                                       QStringLiteral("air"), QStringLiteral("ttsDucking"), true,
                                       [this](bool) { ttsSlidersClick(false); });
    improveSlider = switches_.addCustom(zpage::switchBox(body, QStringLiteral("improveSlider"), QStringLiteral("улучшайзер"),
                                                         QStringLiteral("Навешивает спецэффекты")),
                                        QStringLiteral("air"), QStringLiteral("ttsImprove"), true,
                                        [this](bool) { ttsSlidersClick(true); });
    tts->addWidget(duckerSlider);
    tts->addWidget(improveSlider);
    tts->addWidget(ttsAirTestButton);
    tts->addWidget(ttsPreviewTestButton);
    rows->addLayout(tts);

    // Master line out and the card's own volume.
    auto* master = new QHBoxLayout();
    airDeviceButton = deviceButton(body, QStringLiteral("airDeviceButton"), QStringLiteral("Line Out эфир"));
    masterBar = makeBar(body, QStringLiteral("masterBar"), 0, 100, QStringLiteral("Line Out эфир"));
    master->addWidget(airDeviceButton);
    master->addWidget(new QLabel(QStringLiteral("Line Out"), body));
    master->addWidget(masterBar, 1);
    rows->addLayout(master);
    auto* card = new QHBoxLayout();
    card->addWidget(rowLabel(body, QStringLiteral("Громкость карты")));
    windowsBar = makeBar(body, QStringLiteral("windowsBar"), 0, 110, QStringLiteral("Громкость аудиокарты эфира"));
    card->addWidget(windowsBar, 1);
    rows->addLayout(card);

    // Stream out.
    auto* out = new QHBoxLayout();
    // Stored under the "audio" section, while the other switches of this function use "air". The
    // section is part of the setting's address, so changing it would lose the saved value.
    streamOutSwitch = switches_.addCustom(zpage::switchBox(body, QStringLiteral("streamOutSwitch"), QStringLiteral("Стрим"),
                                                           QStringLiteral("Потоковое вещание в сеть на Icecast/Shoutcast")),
                                          QStringLiteral("audio"), QStringLiteral("outputMp3Stream"), false,
                                          [this](bool on) { streamOutSwitchClick(on); });
    streamOutSwitch->setAccessibleName(QStringLiteral("Стрим в сеть"));
    auto* serverLabel = new QLabel(QStringLiteral("Сервер"), body);
    streamOutServerEdit = zpage::field(body, QStringLiteral("streamOutServerEdit"), serverLabel,
                                       QStringLiteral("Shoutcast = address:port\r\nIcecast = address:port/mount"));
    auto* passLabel = new QLabel(QStringLiteral("Пароль"), body);
    streamOutPassEdit = zpage::field(body, QStringLiteral("streamOutPassEdit"), passLabel,
                                     QStringLiteral("Пароль на сервере; перед ним может стоять имя пользователя: имя:пароль"));
    streamOutPassEdit->setEchoMode(QLineEdit::Password);  // no copy, no drag, masked for screen readers too
    // Removes the field's right-click menu, and the next line keeps input methods away, so the
    // password isn't passed through a composition window or its suggestions.
    streamOutPassEdit->setContextMenuPolicy(Qt::NoContextMenu);
    streamOutPassEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    streamOutSaveButton = zpage::button(body, QStringLiteral("streamOutSaveButton"), QStringLiteral("Сохранить"));
    streamOutSaveButton->setAccessibleName(QStringLiteral("Сохранить сервер и пароль стрима"));
    out->addWidget(streamOutSwitch);
    out->addWidget(serverLabel);
    out->addWidget(streamOutServerEdit, 2);
    out->addWidget(passLabel);
    out->addWidget(streamOutPassEdit, 1);
    out->addWidget(streamOutSaveButton);
    rows->addLayout(out);

    connect(streamInSaveButton, &QPushButton::clicked, this, [this] { streamInSaveButtonClick(); });
    // Enter in the field does the same as the save button, so both paths go through one handler.
    connect(streamInEdit, &QLineEdit::returnPressed, this, [this] { streamInSaveButtonClick(); });
    // Uses textChanged, which also fires when the program fills the field, so the test button's
    // state follows a loaded address as well as a typed one.
    connect(streamInEdit, &QLineEdit::textChanged, this, [this] { streamTestButtonRule(); });
    connect(streamOutSaveButton, &QPushButton::clicked, this, [this] { streamOutSaveButtonClick(); });
    // Enter in either the password or the server field saves through the same handler as the
    // button, so the two values are handled together.
    connect(streamOutPassEdit, &QLineEdit::returnPressed, this, [this] { streamOutSaveButtonClick(); });
    connect(streamOutServerEdit, &QLineEdit::returnPressed, this, [this] { streamOutSaveButtonClick(); });
    connect(airDeviceButton, &QPushButton::clicked, this, [this] { deviceButtonClick(); });
    return rows;
}

// Builds three rows: the preview card, the network stream with its link and QR code, and the
// metronome. The QR button made here is later given an event filter by build().
QLayout* TFrameOptionsAudio::buildPreview(QWidget* body)
{
    auto* rows = new QVBoxLayout();
    auto* line = new QHBoxLayout();
    previewDeviceButton = deviceButton(body, QStringLiteral("previewDeviceButton"), QStringLiteral("Line Out прослушка"));
    previewLineOutSwitch = switches_.addCustom(zpage::switchBox(body, QStringLiteral("previewLineOutSwitch"),
                                                                QStringLiteral("Line Out"),
                                                                QStringLiteral("Звуковой выход аудиокарты")),
                                               QStringLiteral("audio"), QStringLiteral("outputAudio2"), false,
                                               [this](bool on) { previewLineOutSwitchClick(on); });
    previewLineOutSwitch->setAccessibleName(QStringLiteral("Line Out прослушки"));
    previewBar = makeBar(body, QStringLiteral("previewBar"), 0, 100, QStringLiteral("Уровень прослушки"));
    line->addWidget(previewDeviceButton);
    line->addWidget(previewLineOutSwitch);
    line->addWidget(previewBar, 1);
    line->addWidget(previewMeterL);
    line->addWidget(previewMeterR);
    line->addWidget(previewPlayButton);
    rows->addLayout(line);

    auto* net = new QHBoxLayout();
    // The link depends on whether the stream is on, so it is rebuilt after each switch. The
    // handler takes no state.
    previewStreamSwitch = switches_.add(zpage::switchBox(body, QStringLiteral("previewStreamSwitch"), QStringLiteral("Стрим"),
                                                         QStringLiteral("Предпрослушка по сети (в браузере)")),
                                        QStringLiteral("audio"), QStringLiteral("output2Mp3Stream"), false,
                                        [this] { updateMMSurl(); });
    previewStreamSwitch->setAccessibleName(QStringLiteral("Предпрослушка по сети (в браузере)"));
    auto* portLabel = new QLabel(QStringLiteral("Порт"), body);
    previewPortEdit = zpage::field(body, QStringLiteral("previewPortEdit"), portLabel, QStringLiteral("Порт вещания http"));
    // Allows digits only, up to five of them, and is freed with the field that owns it. QLineEdit
    // emits returnPressed only for text the validator accepts, so Enter in an empty field does
    // nothing, whereas the save button calls its handler whatever the field holds.
    previewPortEdit->setValidator(new QIntValidator(0, 99999, previewPortEdit));
    previewPortEdit->setFixedWidth(80);
    previewPortSaveButton = zpage::button(body, QStringLiteral("previewPortSaveButton"), QStringLiteral("Сохранить"));
    previewPortSaveButton->setAccessibleName(QStringLiteral("Сохранить порт прослушки"));
    // The hint is kept in a member as well as given to the label, so it stays available after the
    // page is built.
    linkHint_ = QStringLiteral("Откройте эту ссылку на соседнем компьютере или в телефоне");
    linkLabel = zpage::linkLabel(body, linkHint_);
    qrImage = new QToolButton(body);
    qrImage->setObjectName(QStringLiteral("qrImage"));
    qrImage->setAutoRaise(true);
    // Lets the icon take the focus by Tab or by click. The event filter treats gaining focus like
    // the mouse entering, so keyboard users can open the enlarged code too.
    qrImage->setFocusPolicy(Qt::StrongFocus);
    qrImage->setAccessibleName(QStringLiteral("QR-код ссылки прослушки"));
    qrImage->setIconSize(QSize(40, 40));
    qrImage->hide();
    net->addWidget(previewStreamSwitch);
    net->addWidget(portLabel);
    net->addWidget(previewPortEdit);
    net->addWidget(previewPortSaveButton);
    net->addWidget(linkLabel, 1);
    net->addWidget(qrImage);
    rows->addLayout(net);

    auto* met = new QHBoxLayout();
    // No handler is passed: this switch needs nothing beyond its section and key.
    met->addWidget(metronomSwitch = switches_.add(zpage::switchBox(body, QStringLiteral("metronomSwitch"),
                                                                   QStringLiteral("Метроном"),
                                                                   QStringLiteral("За 30 секунд до конца песни ")),
                                                  QStringLiteral("air"), QStringLiteral("metronom"), true));
    metronomBar = makeBar(body, QStringLiteral("metronomBar"), 0, 100, QStringLiteral("Громкость метронома"));
    met->addWidget(metronomBar, 1);
    rows->addLayout(met);

    connect(previewPortSaveButton, &QPushButton::clicked, this, [this] { previewPortSaveButtonClick(); });
    connect(previewPortEdit, &QLineEdit::returnPressed, this, [this] { previewPortSaveButtonClick(); });
    connect(linkLabel, &QLabel::linkActivated, this, [this] { linkLabelClick(); });
    connect(previewDeviceButton, &QPushButton::clicked, this, [this] { deviceButtonClick(); });
    return rows;
}

// Watches two widgets and returns true only for events it has used up. Everything else goes on to
// the base class, including the QR button's events, so the button still draws its own hover and
// focus states.
bool TFrameOptionsAudio::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qrImage) {
        const auto t = event->type();
        if (t == QEvent::Enter || t == QEvent::FocusIn) {
            // Worked out at every showing because the page may have been resized since. At a page
            // width of 900 the left edge is 900 - 300 - 8 = 592, which leaves a margin of 8 at the
            // right and the top. Raising puts it above the scrolled content.
            bigQrPanel->move(width() - bigQrPanel->width() - 8, 8);
            bigQrPanel->raise();
            bigQrPanel->show();
        } else if (t == QEvent::Leave || t == QEvent::FocusOut) {
            bigQrPanel->hide();
        }
    }
    if (watched == fileEdit) {
        // The file field opens the file choice (mouse, Enter or Space).
        if (event->type() == QEvent::MouseButtonRelease) {
            // Acts on the release, so the press has already reached the field and given it the
            // focus. Returning true keeps the release from the field.
            fileEditClick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Return is the main key and Enter the one on the number pad, so both are listed.
            // Other keys fall through, which keeps Tab moving the focus and lets the path be
            // selected and copied.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                fileEditClick();
                return true;
            }
        }
    }
    return TWorkFrame::eventFilter(watched, event);
}
