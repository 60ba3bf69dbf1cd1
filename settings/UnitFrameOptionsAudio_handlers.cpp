/*
 * Fills the audio settings page from the ini file and the running App, then turns changes to the
 * controls into stored keys, live changes in the sound engine, or both. init() loads the controls
 * while inited is false, and the handlers for levels and switches store nothing in that state, so
 * loading does not write the settings back. The line-in and stream-out switches restart the engine
 * through reinit(), after a question when deck 1 or 2 is playing. Inout() closes the cycle: it
 * clears inited, stops the timer and stops what the page was playing.
 */
#include "settings/UnitFrameOptionsAudio.h"

#include "core/AppUnit.h"
#include "core/DeviceChoice.h"
#include "web/WebUnit.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Secret.h"
#include "settings/AudioDevicesDialogUnit.h"
#include "settings/logic/AudioPageLogic.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace {

const QString kAudio = QStringLiteral("audio");
const QString kAir = QStringLiteral("air");
const QString kCaption = QStringLiteral("Аудио тракт");

zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

// This reader and the two below return def when there is no ini object, so the page can still be
// filled with its defaults.
double readFloat(const QString& section, const QString& key, double def)
{
    return TWorkFrame::ini() ? TWorkFrame::ini()->readFloat(section, key, def) : def;
}
int readInteger(const QString& section, const QString& key, int def)
{
    return TWorkFrame::ini() ? TWorkFrame::ini()->readInteger(section, key, def) : def;
}
bool readBool(const QString& section, const QString& key, bool def)
{
    return TWorkFrame::ini() ? TWorkFrame::ini()->readBool(section, key, def) : def;
}

// Rounds to the nearest whole percent, because a plain cast would cut off binary fractions: 0.29 *
// 100 is 28.999... and would show as 28 instead of 29.
int percent(double v) { return int(std::nearbyint(v * 100)); }

}  // namespace

// Blanks the control's tooltip for 2.8 seconds so that it does not compete with a hint shown at
// the same place. The real text waits in the savedHint property, and a null control is ignored.
void tempToggleHint(QWidget* control)
{
    if (!control)
        return;
    // A second call within the 2.8 seconds must not save again: the tooltip is already empty then,
    // and the saved text would be lost.
    if (!control->property("hintAway").toBool()) {
        control->setProperty("savedHint", control->toolTip());
        control->setProperty("hintAway", true);
        control->setToolTip(QString());
    }
    QPointer<QWidget> c(control);
    QTimer::singleShot(2800, control, [c] {
        if (!c)
            return;
        c->setToolTip(c->property("savedHint").toString());
        c->setProperty("hintAway", false);
    });
}

// Moves a slider from code under a SelfChange guard, so that handlers which check selfChange() can
// tell it from the user's own movement.
void TFrameOptionsAudio::setLevel(zpage::LevelSlider* bar, int value)
{
    SelfChange quiet(this);
    bar->setValue(value);
}

// A reinitEngine callback, when set, takes the place of the core's bassInit. With neither a
// callback nor an App nothing happens.
void TFrameOptionsAudio::reinit()
{
    if (reinitEngine)
        reinitEngine();
    else if (App)
        App->bassInit(255);
}

// Player 0 does not count here. A test item playing on deck 1 or 2 does, since only the playing
// state is looked at, not the ID.
bool TFrameOptionsAudio::deckOnAir() const { return App && (App->bassIsPlay(1) || App->bassIsPlay(2)); }

void TFrameOptionsAudio::init()
{
    log(QStringLiteral("TFrameOptionsAudio.init"));
    // Has to be cleared before fillControls(), otherwise handlers reached while the controls are
    // being filled would take the loaded values for user input.
    inited = false;
    if (App) {
        const TPlayer& d1 = App->bassPlayers[1];
        // Deck 1 counts only with a positive ID. With ID 0, or a negative test ID, deck 2's file
        // name is taken whatever its own ID is.
        filename1 = d1.ID > 0 ? d1.filename : App->bassPlayers[2].filename;
    }
    fileEdit->setText(QFileInfo(filename1).fileName());
    fillControls();
    // Comes after fillControls(), because the link is built from the port text that fillControls()
    // puts into the field.
    updateMMSurl();
    JvThreadTimer1.start();
    inited = true;
}

// Levels are stored as fractions and shown as percent, so 0.8 becomes 80. Where App holds a live
// value for a level, that value is the default for a missing key.
void TFrameOptionsAudio::fillControls()
{
    SelfChange quiet(this);
    switches_.fill();
    const double mixer1 = App ? App->mixer1Volume : 0.8;
    mixer1Bar->setValue(percent(readFloat(kAudio, QStringLiteral("mixer1"), mixer1)));
    lineinLevelBar->setValue(percent(readFloat(kAudio, QStringLiteral("lineinLevel"), 0.8)));
    streaminLevelBar->setValue(percent(readFloat(kAudio, QStringLiteral("streaminLevel"), 0.8)));
    // Taken from App and not from the ini here, because bassSetMasterVol looks after the storing
    // of this level itself.
    masterBar->setValue(percent(App ? App->bassMasterVolume : 0.9));
    previewBar->setValue(percent(readFloat(kAudio, QStringLiteral("mixerPreview"), App ? App->previewVolume : 0.8)));
    metronomBar->setValue(percent(readFloat(kAudio, QStringLiteral("metronomVol"), 0.5)));
    ttsBar->setValue(percent(readFloat(kAudio, QStringLiteral("ttsVolume"), 0.8)));
    fxBar->setValue(percent(readFloat(kAudio, QStringLiteral("fxVolume"), 0.8)));
    windowsBar->setValue(percent(readFloat(kAudio, QStringLiteral("windowsVolume"), 0.9)));

    balanceBar->setValue(readInteger(kAudio, QStringLiteral("lineinBalance"), 0));
    lineinEqOnButton->setChecked(readBool(kAudio, QStringLiteral("lineinEq"), false));
    // Band values are stored around zero while the sliders count from the bottom, hence the shift:
    // a stored 0 puts the slider at 15, a stored -15 at 0.
    for (int i = 0; i < 10; ++i)
        eqBands[size_t(i)]->setValue(readInteger(kAudio, QStringLiteral("lineinEq%1").arg(i), 0) + 15);
    killLowButton->setChecked(readBool(kAudio, QStringLiteral("lineinEqLowkill"), false));
    killHighButton->setChecked(readBool(kAudio, QStringLiteral("lineinEqHighkill"), false));
    swapButton->setChecked(readBool(kAudio, QStringLiteral("lineinSwap"), false));
    phaseButton->setChecked(readBool(kAudio, QStringLiteral("lineinPhase"), false));
    monoButton->setChecked(readBool(kAudio, QStringLiteral("lineinMono"), false));
    // The key holds an index, not a flag, so any value above 0 shows the button as checked.
    humFilterButton->setChecked(readInteger(kAudio, QStringLiteral("lineinDCfilterIdx"), 0) > 0);

    compressorOnButton->setChecked(readBool(kAudio, QStringLiteral("mp3Compressor"), true));
    compThresholdBar->setValue(readInteger(kAudio, QStringLiteral("mp3CompThreshold"), -6));
    compAttackBar->setValue(readInteger(kAudio, QStringLiteral("mp3CompAttack"), 10));
    compReleaseBar->setValue(readInteger(kAudio, QStringLiteral("mp3CompRelease"), 1000));
    compRatioBar->setValue(readInteger(kAudio, QStringLiteral("mp3CompRatio"), 4));
    compGainBar->setValue(readInteger(kAudio, QStringLiteral("mp3CompGain"), 0));
    showCompressorLabels();

    streamInEdit->setText(ini() ? ini()->readString(kAudio, QStringLiteral("inputMp3Stream")) : QString());
    streamOutServerEdit->setText(
        ini() ? ini()->readString(kAudio, QStringLiteral("outputMp3StreamUrl"), QStringLiteral("127.0.0.1:8000")) : QString());
    fillPassword();
    previewPortEdit->setText(QString::number(readInteger(kAudio, QStringLiteral("output2Mp3StreamPort"), 8089)));
    showDeviceNames();

    // What the switches' handlers do whether or not the page is inited.
    previewLineOutSwitchClick(previewLineOutSwitch->isChecked());
    // While inited is false this call only refreshes the stream test button. The preview call
    // above it also sets App's preview flag and volume, so the engine follows the stored switch as
    // soon as the page is filled.
    streaminSwitchClick(streaminSwitch->isChecked());
}

// Puts the stored stream password into its field. If it cannot be read, the user is told which key
// file is concerned and asked to enter the password again. Without an ini the field keeps its
// text.
void TFrameOptionsAudio::fillPassword()
{
    if (!ini())
        return;
    const auto stored = zset::storedStreamPassword(*ini());
    streamOutPassEdit->setText(stored.plain);
    if (stored.unreadable)
        dialogs().message(this,
                          QStringLiteral("Сохранённый пароль стрима не читается: ключ шифрования ") + zsys::secretKeyFile() +
                              QStringLiteral(" потерян или чужой. Введите пароль заново и сохраните."),
                          kCaption, true);
}

void TFrameOptionsAudio::Inout()
{
    // Makes a repeated call harmless: the page is left only once for each init().
    if (!inited)
        return;
    log(QStringLiteral("TFrameOptionsAudio.Inout"));
    inited = false;
    JvThreadTimer1.stop();
    if (!App)
        return;
    App->doDCdetection = false;
    // Player 0 is stopped whatever it plays, with no look at its ID, unlike the two decks below.
    if (App->bassIsPlay(0))
        App->bassStop(0, 500);
    // Only what the page started: test items carry negative ids; a real track stays on air.
    for (int deck : {1, 2})
        if (App->bassPlayers[size_t(deck)].ID < 0 && App->bassIsPlay(deck))
            App->bassStop(deck, 500);
}

// Applies a slider's percent as a fraction, 80 becoming 0.8, and chooses the target by comparing
// the slider's pointer. Nothing is applied or stored before init() has finished or without an App.
void TFrameOptionsAudio::levelBarChange(zpage::LevelSlider* bar)
{
    if (!App || !inited)
        return;
    const double v = bar->value() / 100.0;
    auto& pl = App->bassPlayers;
    if (bar == masterBar) {
        App->bassSetMasterVol(v);  // keeps its own key
    } else if (bar == windowsBar) {
        App->bassSetWindowsVol(v);
    } else if (bar == mixer1Bar) {
        App->mixer1Volume = v;
        // The decks' own volumes stay the same. They are sent again after mixer1Volume has been
        // set, so that bassSetVol runs with the new mixer value in place and not with the old one.
        App->bassSetVol(1, pl[1].volume, 0);
        App->bassSetVol(2, pl[2].volume, 0);
        writeFloat(kAudio, QStringLiteral("mixer1"), v);
    } else if (bar == lineinLevelBar) {
        writeFloat(kAudio, QStringLiteral("lineinLevel"), v);
        for (int p : {0, 1}) {
            // The device has to be selected first, since recordSetInput takes no device argument.
            // An error on one player is logged and the other is still tried.
            lib().recordSetDevice(pl[size_t(p)].recordDevice);
            if (!lib().recordSetInput(-1, true, float(v)))
                log(QStringLiteral("App lineinLevel%1: error ").arg(p) + QString::number(lib().errorGetCode()));
        }
    } else if (bar == streaminLevelBar) {
        writeFloat(kAudio, QStringLiteral("streaminLevel"), v);
        // Only one player gets the level: player 1 is looked at only if player 0's file name does
        // not start with http.
        if (pl[0].filename.startsWith(QLatin1String("http")))
            App->bassSetVol(0, float(v), 0);
        else if (pl[1].filename.startsWith(QLatin1String("http")))
            App->bassSetVol(1, float(v), 0);
    } else if (bar == previewBar) {
        App->previewVolume = v;
        App->bassSetVol(0, pl[0].volume, 0);
        writeFloat(kAudio, QStringLiteral("mixerPreview"), v);
    } else if (bar == metronomBar) {
        // The metronome and speech levels are only stored here. Their audible part belongs to
        // levelBarRelease(), so dragging does not set it off at each step.
        writeFloat(kAudio, QStringLiteral("metronomVol"), v);
    } else if (bar == ttsBar) {
        writeFloat(kAudio, QStringLiteral("ttsVolume"), v);
    } else if (bar == fxBar) {
        writeFloat(kAudio, QStringLiteral("fxVolume"), v);
        App->bassSetVol(5, float(v), 0);
    }
}

// Does the work that should happen once per movement and not at each step: the metronome call, the
// database update and the test sounds. The Ctrl preset comes first, so these steps already use the
// new value.
void TFrameOptionsAudio::levelBarRelease(zpage::LevelSlider* bar, bool ctrl)
{
    if (ctrl) {
        // Ctrl with a release: the line out to 90 %, any other level to 100 %, applied as a change.
        const int target = bar == masterBar ? 90 : 100;
        // A Qt slider signals no change when it is set to the value it already has, so in that
        // case the level is applied by a direct call.
        if (bar->value() == target)
            levelBarChange(bar);
        else
            bar->setValue(target);
    }
    if (!inited || !App)
        return;
    if (bar == metronomBar) {
        App->metronom();
    } else if (bar == streaminLevelBar) {
        // The stream's rows in the library keep this level.
        const double vol = bar->value() / 100.0;
        for (const char* table : {"update tracks set volume=:VOL,updated=now() where lineIn=1 and filename=:FILENAME",
                                  "update playlist set volume=:VOL,updated=now() where lineIn=1 and filename=:FILENAME"}) {
            // Each statement has its own try block, so a failure in the tracks table does not keep
            // the playlist table from being updated.
            try {
                auto q = App->FDConnectionTracks.query(QString::fromLatin1(table));
                q.bind(QStringLiteral(":VOL"), vol);
                q.bind(QStringLiteral(":FILENAME"), streamInEdit->text());
                q.exec();
            } catch (const std::exception& e) {
                log(QStringLiteral("TFrameOptionsAudio.streaminLevel: err: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    if (bar == fxBar)
        fxTestClick();
    else if (bar == ttsBar)
        sBitBtn14Click(false);
}

// A refused question puts the switch back and stores nothing. During filling, only the equalizer
// rule at the end applies.
void TFrameOptionsAudio::lineinSwitchClick(bool on)
{
    if (inited) {
        if (deckOnAir() && !dialogs().askYesNo(this, QStringLiteral("У вас, похоже, эфир. Это действие оборвёт трек"), kCaption)) {
            // The switch shows what stays in force.
            SelfChange quiet(this);
            lineinSwitch->setChecked(!on);
            // Brings the local value back in line with the switch. If the user turns line-in off
            // and then answers No, on is true again and the equalizer panel stays open.
            on = !on;
        } else {
            // Stored before reinit(), so that the restart runs with the new setting already in the
            // ini.
            writeBool(kAir, QStringLiteral("lineinEnabled"), on);
            reinit();
        }
    }
    if (!on && eqButton->isChecked())
        eqButton->setChecked(false);  // hides the panel and the hum check with it
}

// The button is looked up by its object name, and a page without such a child is simply left
// alone.
void TFrameOptionsAudio::streamTestButtonRule()
{
    // The preview stream test (sound checks) follows the address field.
    if (auto* test = findChild<QWidget*>(QStringLiteral("streamTestButton")))
        test->setEnabled(!streamInEdit->text().isEmpty());
}

// Refuses to switch on without an address. The switch is then locked for 800 ms, so that a quick
// second click does not repeat the refusal while the hint is appearing.
void TFrameOptionsAudio::streaminSwitchClick(bool on)
{
    streamTestButtonRule();
    if (!inited)
        return;
    if (on && streamInEdit->text().trimmed().isEmpty()) {
        streaminSwitch->setEnabled(false);
        {
            SelfChange quiet(this);
            streaminSwitch->setChecked(false);
        }
        // From here the refusal runs on as an ordinary switching off: false is stored and the
        // stream equalizer button is released.
        on = false;
        dialogs().hint(streamInEdit, QStringLiteral("Нет адреса!"), 3000);
        later(800, QStringLiteral("TFrameOptionsAudio.streaminSwitch"), [this] { streaminSwitch->setEnabled(true); });
    }
    writeBool(kAir, QStringLiteral("streaminEnabled"), on);
    if (!on)
        streamInEqButton->setChecked(false);
}

void TFrameOptionsAudio::streamOutSwitchClick(bool on)
{
    if (!inited)
        return;
    // Stored before the question, so answering No keeps the running engine as it is but does not
    // undo the setting. The line-in switch behaves differently: there a No cancels the change.
    writeBool(kAudio, QStringLiteral("outputMp3Stream"), on);
    if (!deckOnAir() || dialogs().askYesNo(this, QStringLiteral("У вас, похоже, играет эфир. Прервать?"), kCaption))
        reinit();
}

void TFrameOptionsAudio::previewLineOutSwitchClick(bool on)
{
    // The preview line out needs a card other than the air one. With both keys at 2 it is refused;
    // with neither key stored the defaults 0 and 1 differ and it is allowed.
    if (on && readInteger(kAudio, QStringLiteral("outputDeviceIdx0"), 0) == readInteger(kAudio, QStringLiteral("outputDeviceIdx1"), 1)) {
        tempToggleHint(previewLineOutSwitch);
        dialogs().hint(previewLineOutSwitch, QStringLiteral("Выберите другую аудиокарту"), 3000);
        SelfChange quiet(this);
        previewLineOutSwitch->setChecked(false);
        on = false;
    }
    if (App) {
        App->previewLineOutEnabled = on ? 1 : 0;
        // Player 0's volume is sent again unchanged after the flag is set, so that bassSetVol runs
        // with the new routing flag.
        App->bassSetVol(0, App->bassPlayers[0].volume, 0);
    }
    if (inited)
        writeBool(kAudio, QStringLiteral("outputAudio2"), on);
}

// Both keys are written whichever slider moved. Only a change of the improve slider needs an
// effect toggled in the engine.
void TFrameOptionsAudio::ttsSlidersClick(bool improveChanged)
{
    if (!inited)
        return;
    writeBool(kAir, QStringLiteral("ttsDucking"), duckerSlider->isChecked());
    writeBool(kAir, QStringLiteral("ttsImprove"), improveSlider->isChecked());
    if (improveChanged && App)
        App->bassToggleFX(4, -1, improveSlider->isChecked());
}

// An empty error text means the address is accepted. Otherwise the ini keeps the old address and
// the field keeps what was typed.
void TFrameOptionsAudio::streamInSaveButtonClick()
{
    const QString error = zset::streamInAddressError(streamInEdit->text());
    if (!error.isEmpty()) {
        dialogs().hint(streamInEdit, error, 3000);
        return;
    }
    writeString(kAudio, QStringLiteral("inputMp3Stream"), streamInEdit->text().trimmed());
}

void TFrameOptionsAudio::streamOutSaveButtonClick()
{
    if (!ini())
        return;
    const auto r = zset::saveStreamOut(*ini(), streamOutServerEdit->text(), streamOutPassEdit->text());
    if (!r.ok) {
        // A server error is shown at the server field; any other failure gets a message window.
        // Both fields keep the typed text.
        if (r.serverError)
            dialogs().hint(streamOutServerEdit, r.error, 3000);
        else
            dialogs().message(this, r.error, kCaption, true);
        return;
    }
    streamOutServerEdit->setText(streamOutServerEdit->text().trimmed());
    streamOutPassEdit->setText(streamOutPassEdit->text().trimmed());
    // The log names the server but leaves the password out.
    log(QStringLiteral("TFrameOptionsAudio: стрим: сервер ") + streamOutServerEdit->text() +
        QStringLiteral(", пароль сохранён зашифрованным"));
}

void TFrameOptionsAudio::previewPortSaveButtonClick()
{
    const int port = zset::previewPort(previewPortEdit->text());
    // Port 0 is how previewPort() reports a refused text, so it is never stored.
    if (port == 0)
        dialogs().hint(previewPortEdit, QStringLiteral("Неверный порт"), 3000);
    else
        writeInteger(kAudio, QStringLiteral("output2Mp3StreamPort"), port);
    updateMMSurl();
}

// Builds the preview link from the port field, shows it as HTML and, if the web unit is running,
// draws its QR code. It also ends any pending "copied" state, since the link may now be a
// different one.
void TFrameOptionsAudio::updateMMSurl()
{
    const QString link = QStringLiteral("http://") + (localIP ? localIP() : QString()) + QStringLiteral(":") +
                         previewPortEdit->text();
    linkCopied_ = false;
    linkLabel->setToolTip(linkHint_);
    // The plain link is kept as a property for linkLabelClick(), because the label's own text is
    // escaped HTML.
    linkLabel->setProperty("link", link);
    zpage::setLinkText(linkLabel, QStringLiteral("<a href=\"") + link.toHtmlEscaped() + QStringLiteral("\">") +
                                          link.toHtmlEscaped() + QStringLiteral("</a>"));
    if (!WebDataModule || !WebDataModule->inited)
        return;
    try {
        QImage code;
        if (WebDataModule->RemakeQR(link, code) && !code.isNull()) {
            const QPixmap px = QPixmap::fromImage(code);
            qrImage->setIcon(QIcon(px));
            qrImage->setToolTip(link);
            qrImage->show();
            // Fast scaling keeps the edges of the code's squares hard; smooth scaling would blur
            // them.
            bigQrImage->setPixmap(px.scaled(280, 280, Qt::KeepAspectRatio, Qt::FastTransformation));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("updateMMSurl: err: ") + QString::fromUtf8(e.what()));
    }
}

void TFrameOptionsAudio::linkLabelClick()
{
    const QString link = linkLabel->property("link").toString();
    if (auto* cb = QGuiApplication::clipboard())
        cb->setText(link);
    if (linkCopied_)
        return;
    linkCopied_ = true;
    linkLabel->setToolTip(QString());
    dialogs().hint(linkLabel, QStringLiteral("Ссылка скопирована"), 1200);
    later(2800, QStringLiteral("TFrameOptionsAudio.linkLabelClick"), [this] {
        linkCopied_ = false;
        linkLabel->setToolTip(linkHint_);
    });
}

// Shows on each button the name of the card that the stored index and name resolve to. Both device
// lists are fetched once and shared by the three calls.
void TFrameOptionsAudio::showDeviceNames()
{
    const auto outs = zdev::outputDevices();
    const auto ins = zdev::inputDevices();
    auto show = [&](QPushButton* b, const QString& idxKey, const QString& nameKey, int def, bool output) {
        const auto& list = output ? outs : ins;
        const auto r = zdev::resolveDevice(readInteger(kAudio, idxKey, def), ini() ? ini()->readString(kAudio, nameKey) : QString(),
                                           list, output, true, {});
        // An index outside the list means that no card was resolved, and the button then says so
        // instead of reading past the list.
        b->setText(r.index >= 0 && r.index < list.size() ? list[r.index].name : QStringLiteral("нет аудиокарты"));
    };
    show(airDeviceButton, QStringLiteral("outputDeviceIdx1"), QStringLiteral("outputDeviceName1"), 1, true);
    show(previewDeviceButton, QStringLiteral("outputDeviceIdx0"), QStringLiteral("outputDeviceName0"), 0, true);
    show(lineinDeviceButton, QStringLiteral("inputDeviceIdx0"), QStringLiteral("inputDeviceName0"), 0, false);
}

void TFrameOptionsAudio::deviceButtonClick()
{
    // The names are read again only when the dialog reports true.
    if (showAudioDevicesDialog(this))
        showDeviceNames();
}
