/*
 * Plays sound by attaching player sources to three BASS mixer streams, each bound to an output
 * device. bassInit has to run first, since bassPlay adds its source to the mixer handle made
 * there, and it can run again because it begins with a full teardown. A start goes through
 * bassPlay, which opens and attaches the source and stamps the player record, and then usually
 * bassSetVol; bassStop fades the channel and clears the record later from a timer. State lives in
 * bassPlayers and bassMixers, and failures come back as text, log lines and splash messages.
 */
#include "core/AppUnit.h"

#include "core/DeviceChoice.h"
#include "core/Resources.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <unistd.h>

// The audio engine: eight players, three output mixers, starts, fades and volumes.
// Everything here runs on the main thread.

namespace {

zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

QString num(qint64 v) { return QString::number(v); }

// Call it straight after the failing library call: the next call on the same thread replaces the
// code.
QString errCode() { return num(lib().errorGetCode()); }

// The library counts "already initialised" as success.
bool initOk(bool ok) { return ok || lib().errorGetCode() == zaudio::ERR_ALREADY; }

// Looks at the whole path in any letter case, so a folder named "Metronom" matches as well.
// bassPlay uses it to keep ticks out of the log and from restarting the preview stream.
bool containsMetronom(const QString& filename) { return filename.contains(QLatin1String("metronom"), Qt::CaseInsensitive); }

constexpr int kUrlTimeoutMs = 5000;  // opening an internet stream never blocks longer
// Highest device index tried, so a listing covers at most 30 devices, 0 to 29, and ends earlier at
// the first index the library refuses.
constexpr int kMaxDevices = 29;

// Indexed by player: 0 and 3 feed mixer 0, 7 feeds mixer 2 and the rest mixer 1.
// bassEffectiveVolume groups players by number on its own, so a change here has to be checked
// against its switch.
const int kMixerOfPlayer[8] = {0, 1, 1, 0, 1, 1, 1, 2};

// The device a stored choice (audio/idxKey and its name under nameKey) stands for now; a move is
// logged and shown.
int chosenDevice(TApp& app, const QString& idxKey, const QString& nameKey, int def, bool output, const QString& what)
{
    const QString audio = QStringLiteral("audio");
    const int stored = app.Ini->readInteger(audio, idxKey, def);
    const QString name = app.Ini->readString(audio, nameKey);
    const auto list = output ? zdev::outputDevices() : zdev::inputDevices();
    const auto r = zdev::resolveDevice(stored, name, list, output, true, what);
    // An empty reason means there is no move to report. A negative index means no replacement, so
    // the stored number is kept and a failing init is then reported by bassInit.
    if (r.why.isEmpty() || r.index < 0)
        return stored;
    // The air must not go to another card or to silence behind the operator's back: say so.
    app.Log(QStringLiteral("initBass: ") + r.why);
    const QString shown = r.why.left(1).toUpper() + r.why.mid(1);
    app.SplashErr(shown);
    // At start-up there may be no main window yet; the splash line above then carries the message
    // alone.
    if (IMainForm* form = app.mainForm())
        form->trayNotification(QStringLiteral("Аудиокарты"), shown, true);
    // The new index is only returned, not written to the settings here, so the stored choice stays
    // as the operator made it.
    return r.index;
}

}  // namespace

// The argument is ignored: every player, mixer and device is set up again on each call. Missing
// cards and failed inits are reported but do not stop the set-up; only a wrong library version
// does.
void TApp::bassInit(int)
{
    // The high 16 bits hold the major and minor version: 0x02041100 >> 16 gives 0x0204, which is
    // 2.4. On a mismatch _exit ends the process at once, without destructors or exit handlers.
    if ((lib().getVersion() >> 16) != 0x0204) {
        SplashErr(QStringLiteral("An incorrect version of BASS.DLL was loaded. Wait for 2.4"));
        ::_exit(43);
    }
    Log(QStringLiteral("BASS.DLL version 2.4 ") + num(0x0204));
    bassStopPlayers(-1);

    // Set before the mixers are created, because the buffer length (in milliseconds) counts only
    // for streams made afterwards.
    lib().setConfig(zaudio::CONFIG_BUFFER, 250);
    lib().setConfig(zaudio::CONFIG_MIXER_BUFFER, 1);
    lib().setConfig(zaudio::CONFIG_FLOATDSP, 1);

    // Output devices.
    bool anyOutput = false;
    zaudio::DeviceInfo info;
    for (int i = 0; i <= kMaxDevices && lib().getDeviceInfo(i, info); ++i) {
        Log(QStringLiteral("initBass: output device ") + num(i) + QStringLiteral(" ") +
            (info.enabled ? QString() : QStringLiteral("(недоступен)")) + QStringLiteral(" ") + QStringLiteral(" ") +
            QString::fromStdString(info.name));
        anyOutput = anyOutput || info.enabled;
    }
    if (!anyOutput) {
        Log(QStringLiteral("initBass: отсутствуют звуковые карты (output)"));
        SplashErr(QStringLiteral("Отсутствуют звуковые карты (output)"));
    }

    // Input devices.
    const bool lineinEnabled = Ini->readBool(QStringLiteral("air"), QStringLiteral("lineinEnabled"), false);
    bool anyInput = false;
    for (int i = 0; i <= kMaxDevices && lib().recordGetDeviceInfo(i, info); ++i) {
        Log(QStringLiteral("initBass: input device ") + num(i) + QStringLiteral(" ") +
            (info.enabled ? QString() : QStringLiteral("(недоступен)")) + QStringLiteral(" ") + QStringLiteral(" ") +
            QString::fromStdString(info.name));
        anyInput = anyInput || info.enabled;
    }
    // A missing input matters only to a station that has the line input switched on; otherwise it
    // goes unreported.
    if (!anyInput && lineinEnabled) {
        Log(QStringLiteral("initBass: отсутствуют звуковые карты (input)"));
        SplashErr(QStringLiteral("Отсутствуют звуковые карты (input)"));
    }

    // With the line input off the choice is not resolved at all, so an unplugged input card raises
    // no notice.
    const int inputDevice = lineinEnabled ? chosenDevice(*this, QStringLiteral("inputDeviceIdx0"), QStringLiteral("inputDeviceName0"),
                                                             0, false, QStringLiteral("Line In"))
                                          : 0;
    // These four players share one input device. After the first successful init the others get
    // the "already initialised" code, which initOk accepts.
    for (int p : {0, 1, 2, 7}) {
        if (!lineinEnabled)
            break;
        TPlayer& pl = bassPlayers[size_t(p)];
        pl.recordDevice = inputDevice;
        if (!initOk(lib().recordInit(pl.recordDevice))) {
            const QString text = QStringLiteral("BASS.dll failed to init record[") + num(p) + QStringLiteral("]=") +
                                 num(pl.recordDevice) + QStringLiteral(", error ") + errCode();
            Log(text);
            SplashErr(text);
        }
    }

    for (int p = 0; p < 8; ++p)
        bassPlayers[size_t(p)].mixerIdx = kMixerOfPlayer[p];

    // Resolved once before the loop: mixer 2 may use dev0 too, and resolving it again would repeat
    // the notice of a moved card.
    const int dev0 = chosenDevice(*this, QStringLiteral("outputDeviceIdx0"), QStringLiteral("outputDeviceName0"), 0, true,
                                      QStringLiteral("прослушка"));
    const int dev1 = chosenDevice(*this, QStringLiteral("outputDeviceIdx1"), QStringLiteral("outputDeviceName1"), 0, true,
                                      QStringLiteral("эфир"));
    // Mixer 2 is heard on the preview card only with air/dtmfPreview on. Otherwise it runs on
    // device 0, the library's "no sound" device, so its audio is processed but not audible.
    for (int m = 0; m < 3; ++m) {
        TPlayer& mx = bassMixers[size_t(m)];
        if (m == 0)
            mx.playDevice = dev0;
        else if (m == 1)
            mx.playDevice = dev1;
        else
            mx.playDevice = Ini->readBool(QStringLiteral("air"), QStringLiteral("dtmfPreview"), false) ? dev0 : 0;

        // Mixers may share a card; the second init then reports "already initialised" and counts
        // as success.
        if (!initOk(lib().init(mx.playDevice, 44100))) {
            const QString text = QStringLiteral("BASS.dll failed to init mixer[") + num(m) + QStringLiteral("]=") +
                                 num(mx.playDevice) + QStringLiteral(", error ") + errCode();
            Log(text);
            SplashErr(text);
        }
        lib().setDevice(mx.playDevice);  // also after a failure: the mixer goes to this device
        mx.hStream = lib().mixerStreamCreate(44100, 2, true, true);
        // The effects of mixers 0 and 1 are switched on before the mixer starts, so its output
        // does not begin without them. Mixer 2 gets none here.
        if (m < 2)
            bassToggleFX(-1, m, true);
        if (lib().channelPlay(mx.hStream, true)) {
            Log(QStringLiteral("Стартовал микшер ") + num(m) + QStringLiteral(" на карте ") + num(mx.playDevice));
        } else {
            const QString text = QStringLiteral("Не стартует микшер ") + num(m) + QStringLiteral(" на карте ") +
                                 num(mx.playDevice) + QStringLiteral(", error ") + errCode();
            Log(text);
            SplashErr(text);
        }
    }

    // Mixer 1 has a new handle by now, so an encoder still running is ended before the streamcast
    // is considered again.
    if (bassLameEncoderAir != 0)
        bassStopEncoder(bassLameEncoderAir);
    bassRunStreamcastIfNeed();
}

// With 0..7 it releases that player's source only and leaves devices and mixers running. With -1
// it takes down everything, after which nothing can play until bassInit has run again.
void TApp::bassStopPlayers(int onlyStopPlayerIdx)
{
    for (int p = 0; p < 8; ++p) {
        if (onlyStopPlayerIdx != -1 && p != onlyStopPlayerIdx)
            continue;
        TPlayer& pl = bassPlayers[size_t(p)];
        // A player may hold a file or URL stream, a recording, or neither; zero handles are
        // skipped.
        for (uint32_t h : {pl.hStream, pl.hRecord}) {
            if (h == 0)
                continue;
            if (lib().channelIsActive(h) != zaudio::Active::Stopped)
                lib().channelStop(h);
            lib().mixerChannelRemove(h);
            lib().streamFree(h);
        }
    }
    if (onlyStopPlayerIdx != -1)
        return;

    for (TPlayer& pl : bassPlayers) {
        // recordFree acts on the current recording device, hence the selection first. Players
        // sharing a card are covered by the check: once the device is freed, selecting it fails
        // and no second free is tried.
        if (pl.recordDevice >= 0 && lib().recordSetDevice(pl.recordDevice))
            lib().recordFree();
    }
    for (TPlayer& mx : bassMixers)
        if (mx.hStream != 0)
            lib().channelStop(mx.hStream);
    zaudio::DeviceInfo info;
    // Goes by what the library reports as initialised, not by the mixers' records, so a card used
    // before a settings change is released too. Freeing a device also frees its streams, which is
    // why the mixers above are only stopped.
    for (int d = 0; d <= kMaxDevices && lib().getDeviceInfo(d, info); ++d) {
        if (info.inited && lib().setDevice(d))
            lib().free();
    }
    if (bassLameEncoder != 0)
        bassStopEncoder(bassLameEncoder);
    if (bassLameEncoderAir != 0)
        bassStopEncoder(bassLameEncoderAir);
}

// Returns an empty string on success, otherwise a text for the operator. The level is not set
// here, so a caller wanting a certain volume calls bassSetVol afterwards.
QString TApp::bassPlay(int toPlayerIdx, const QString& filename, int ID, const TOpenedStream* opened)
{
    if (toPlayerIdx < 0 || toPlayerIdx > 7)
        return QStringLiteral("Ошибка плеера");
    // The player's previous source is cut without a fade, so overlapping two items takes two
    // players.
    bassStopPlayers(toPlayerIdx);

    TPlayer& pl = bassPlayers[size_t(toPlayerIdx)];
    const uint32_t mixer = bassMixers[size_t(pl.mixerIdx)].hStream;
    const QString player = num(toPlayerIdx);
    // Failure is assumed until a branch clears the text; an empty error is the success flag tested
    // at the end.
    pl.error = QStringLiteral("Ошибка плеера");
    pl.filename = filename;
    // True for internet streams as well as the line input, so code that needs the record handle
    // has to tell the two apart, as bassIsPlay does.
    pl.lineIn = filename == QLatin1String("linein") || filename.startsWith(QLatin1String("http"));
    pl.silence = filename == QLatin1String("silence");
    // A player that last held the line input would otherwise keep its old record handle while
    // playing a file.
    pl.hRecord = 0;

    if (filename == QLatin1String("linein")) {
        // Selects the card that the input level and recordStart calls below act on.
        lib().recordSetDevice(pl.recordDevice);
        lib().recordSetInput(-1, true, float(Ini->readFloat(QStringLiteral("audio"), QStringLiteral("lineinLevel"), 0.8)));
        pl.hRecord = lib().recordStart(44100, 2, true, 10);
        if (pl.hRecord == 0) {
            Log(QStringLiteral("bassPlay: can't create record device ") + num(pl.recordDevice) + QStringLiteral("! err ") +
                errCode());
            // Tells a line input that fails from one that was simply never switched on.
            pl.error = Ini->readBool(QStringLiteral("air"), QStringLiteral("lineinEnabled"), false)
                           ? QStringLiteral("Не работает line in")
                           : QStringLiteral("Не включен Line In! Включите в настройках аудиотракта!");
        } else {
            lib().channelPlay(pl.hRecord);
            if (lib().mixerAddChannel(mixer, pl.hRecord, zaudio::MIX_BUFFER | zaudio::MIX_MATRIX | zaudio::MIX_AUTOFREE)) {
                bassToggleFX(toPlayerIdx, -1, true);
                pl.error.clear();
            } else {
                Log(QStringLiteral("bassPlay: Can't rec on player ") + player + QStringLiteral("! err ") + errCode() +
                    QStringLiteral(", file ") + filename);
                pl.error = QStringLiteral("Не работает запись с line in");
            }
        }
    } else if (pl.silence) {
        // Silence opens no channel and cannot fail; it lasts until the item is cleared by bassStop
        // or replaced by another start.
        pl.error.clear();
    } else if (filename.startsWith(QLatin1String("http"))) {
        // A result from the caller is used even when its handle is 0, so a failed open is not
        // repeated here, where it could hold up the main thread for 5 seconds. Its error code
        // comes along because the library keeps the last error per thread.
        pl.hStream = opened ? opened->handle : lib().streamCreateURL(filename.toStdString(), kUrlTimeoutMs);
        if (pl.hStream == 0) {
            const int code = opened ? opened->error : int(lib().errorGetCode());
            QString text = QStringLiteral("can't create stream play, error ") + num(code) + QStringLiteral(", file ") + filename;
            if (code == zaudio::ERR_FILEOPEN) {
                text = QStringLiteral("Поток не открывается");
                if (filename.startsWith(QLatin1String("https")))
                    text += QStringLiteral(" попробуйте http");
            } else if (code == zaudio::ERR_ILLPARAM) {
                text = QStringLiteral("URL некорректный");
            }
            Log(QStringLiteral("bassPlay: ") + text);
            pl.error = text;
        } else if (lib().mixerAddChannel(mixer, pl.hStream, zaudio::MIX_BUFFER | zaudio::MIX_MATRIX | zaudio::MIX_AUTOFREE)) {
            bassToggleFX(toPlayerIdx, -1, true);
            pl.error.clear();
        } else {
            pl.error = QStringLiteral("Can't stream play on player ") + player + QStringLiteral("! err ") + errCode() +
                       QStringLiteral(", file ") + filename + QStringLiteral(", mixer handle=") + num(mixer);
            Log(QStringLiteral("bassPlay: ") + pl.error);
        }
    } else {
        pl.hStream = lib().streamCreateFile(filename.toStdString());
        if (pl.hStream == 0) {
            Log(QStringLiteral("bassPlay: can't create play, error ") + errCode() + QStringLiteral(", file ") + filename);
            pl.error = QStringLiteral("Не работает карта воспроизведения");
        } else {
            // Unlike the live sources above, a file gets its effects before it enters the mixer,
            // so its first samples already pass through them.
            bassToggleFX(toPlayerIdx, -1, true);
            // With MIX_AUTOFREE the source is freed when it ends; asking for the state of the dead
            // handle then gives Stopped, which bassIsPlay reads as not playing.
            if (lib().mixerAddChannel(mixer, pl.hStream, zaudio::MIX_BUFFER | zaudio::MIX_AUTOFREE)) {
                pl.error.clear();
            } else {
                Log(QStringLiteral("bassPlay: Can't play on player ") + player + QStringLiteral("! err ") + errCode() +
                    QStringLiteral(", file ") + filename + QStringLiteral(", mixer handle=") + num(mixer));
                pl.error = QStringLiteral("Не работает воспроизведение");
            }
        }
    }

    if (pl.error.isEmpty()) {
        const bool metronomItem = containsMetronom(filename);
        if (!metronomItem)
            Log(QStringLiteral("bassPlay: Играем[") + player + QStringLiteral("] в микшер ") + num(pl.mixerIdx) +
                QStringLiteral(" ") + filename);
        pl.startedDateTime = zsys::Clock::nowDays();
        pl.ID = ID;
        // Zero means "not set yet": the first non-zero volume given to bassSetVol after this start
        // is recorded as the original one.
        pl.volumeOrig = 0;
        // Lets the delayed clearing in bassStop notice that the player was started again, even
        // with the same file and ID.
        ++pl.startSerial;
        // Metronome ticks are left out, or every tick would restart the preview mp3 stream.
        if (toPlayerIdx == 0 && !metronomItem &&
            Ini->readBool(QStringLiteral("audio"), QStringLiteral("output2Mp3Stream"), false))
            bassRestartPreviewStream();
        if (toPlayerIdx == 1 || toPlayerIdx == 2)
            bassRunStreamcastIfNeed();
    }
    return pl.error;
}

// Returns at once while the fade runs on in the library. The item stays in the record until the
// timer fires: a fade of 2000 ms clears it after 2050 ms.
void TApp::bassStop(int toPlayerIdx, int fadeOut)
{
    if (toPlayerIdx < 0 || toPlayerIdx > 7)
        return;
    TPlayer& pl = bassPlayers[size_t(toPlayerIdx)];
    const uint32_t ch = pl.soundChannel();
    fadeOut = std::max(fadeOut, 0);
    if (ch != 0 && lib().channelIsActive(ch) != zaudio::Active::Stopped) {
        // Sliding the volume to -1 makes the library fade to silence and then stop the channel. If
        // the slide is refused, the channel is stopped directly and the item is cleared after 50
        // ms.
        if (!lib().channelSlideVolume(ch, -1, fadeOut)) {
            Log(QStringLiteral("bassStop: Can't fadeout&stop! err ") + errCode() + QStringLiteral(", file ") +
                num(toPlayerIdx) + QStringLiteral(". ") + pl.filename);
            lib().channelStop(ch);
            fadeOut = 0;
        }
    }
    // The item is cleared after the fade unless another start took the player meanwhile; the start
    // counter also tells a restart of the same item from the item that was stopped.
    const QString key = pl.filename + num(pl.ID);
    const uint64_t serial = pl.startSerial;
    // Bound to this object, so the callback is dropped if the module is destroyed first. An item
    // without an active channel, such as silence, also waits out the full fade time here.
    QTimer::singleShot(fadeOut + 50, this, [this, toPlayerIdx, key, serial] {
        TPlayer& p = bassPlayers[size_t(toPlayerIdx)];
        if (p.filename + num(p.ID) != key || p.startSerial != serial)
            return;
        Log(QStringLiteral("bassStop: Стопаем[") + num(toPlayerIdx) + QStringLiteral("] ") + p.filename);
        p.filename.clear();
        p.ID = 0;
    });
}

// The record keeps the volume as asked for, while the channel gets it scaled by
// bassEffectiveVolume.
void TApp::bassSetVol(int toPlayerIdx, float volume, int fadeIn)
{
    if (toPlayerIdx < 0 || toPlayerIdx > 7)
        return;
    TPlayer& pl = bassPlayers[size_t(toPlayerIdx)];
    pl.volume = volume;
    // After a start, calls with 0.8 and then 0.3 leave volumeOrig at 0.8 and volume at 0.3. A
    // first call with 0 leaves it open for the next one.
    if (pl.volumeOrig == 0)
        pl.volumeOrig = volume;
    const float v = bassEffectiveVolume(toPlayerIdx, volume);
    const uint32_t ch = pl.soundChannel();
    if (fadeIn == 0) {
        lib().channelSetVolume(ch, v);
        return;
    }
    // A fade-in starts from silence whatever the present level, so on a deck already sounding it
    // is heard as a drop to zero.
    lib().channelSetVolume(ch, 0);
    if (!lib().channelSlideVolume(ch, v, fadeIn)) {
        Log(QStringLiteral("bassStop: Can't fadeIn! err ") + errCode() + QStringLiteral(", file ") + num(toPlayerIdx) +
            QStringLiteral(". ") + pl.filename);
        // Without this a refused slide would leave the deck running at zero volume.
        lib().channelSetVolume(ch, v);
    }
}

// Player 0 at 0.5 with previewVolume 0.8 gets 0.4 while previewLineOutEnabled is 1, and 0 while it
// is 0. Player 1 at 0.5 with mixer1Volume 0.8 gets 0.4. Players 6 and 7 pass unscaled.
float TApp::bassEffectiveVolume(int toPlayerIdx, float volume) const
{
    switch (toPlayerIdx) {
    case 0:
    case 3:
        return float(volume * previewVolume * previewLineOutEnabled);
    case 1:
    case 2:
    case 4:
    case 5:
        return float(volume * mixer1Volume);
    default:
        return volume;
    }
}

// Only the Playing state counts, so a paused stream or one stalled for lack of data gives false. A
// deck fading out still gives true until its channel stops.
bool TApp::bassIsPlay(int playerNo)
{
    if (playerNo < 0 || playerNo > 7)
        return false;
    const TPlayer& pl = bassPlayers[size_t(playerNo)];
    if (pl.filename.isEmpty())
        return false;
    if (pl.lineIn && !pl.filename.startsWith(QLatin1String("http")))
        return lib().channelIsActive(pl.hRecord) == zaudio::Active::Playing;
    // Silence has no channel to ask, so it counts as playing as long as its name is in the record.
    return pl.silence || lib().channelIsActive(pl.hStream) == zaudio::Active::Playing;
}

void TApp::bassSetMasterVol(double v)
{
    // The library takes the global stream volume as 0..10000, so 0.9 becomes 9000. It applies to
    // every stream, not just the air.
    lib().setConfig(zaudio::CONFIG_GVOL_STREAM, int(std::nearbyint(v * 10000)));  // halves to even
    bassMasterVolume = float(v);
    // Before start-up is complete a volume is applied but not written to the settings.
    if (inited)
        Ini->writeFloat(QStringLiteral("audio"), QStringLiteral("masterVolume"), v);
}

// Sets the volume of the card itself through the library, which works on the current device. The
// air card stays current on this thread after the call.
void TApp::bassSetWindowsVol(double v)
{
    // the output device of the air
    lib().setDevice(bassMixers[1].playDevice);
    lib().setVolume(float(v));
    bassWindowsVolume = float(v);
    if (inited)
        Ini->writeFloat(QStringLiteral("audio"), QStringLiteral("windowsVolume"), v);
}

void TApp::welcomeBeep()
{
    const QString folder = zorvaneResource(QStringLiteral("mp3/beeps"));
    if (folder.isEmpty())
        return;
    QStringList beeps;
    // The prefix is checked separately to ignore letter case; other sounds in the folder, such as
    // the metronome, are left out.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name))
        if (name.startsWith(QLatin1String("zdbeep"), Qt::CaseInsensitive))
            beeps << name;
    if (beeps.isEmpty())
        return;
    // bounded excludes its upper limit, so three files give 0, 1 or 2.
    const int k = int(QRandomGenerator::global()->bounded(beeps.size()));
    // The ID of -1 marks a sound without a library entry. No bassSetVol follows, so previewVolume
    // and previewLineOutEnabled are not applied to it.
    bassPlay(0, folder + QStringLiteral("/") + beeps[k], -1);
}

namespace {
// The metronome and the trumpet: short sounds on the pre-listen player at the metronome volume.
void playBeepFile(TApp& app, const QString& file)
{
    const QString folder = zorvaneResource(QStringLiteral("mp3/beeps"));
    if (folder.isEmpty())
        return;
    // Takes over player 0, cutting off whatever is being pre-listened there.
    app.bassPlay(0, folder + QLatin1Char('/') + file, -1);
    // Has to follow bassPlay, which creates the channel. The default 0.5 is still scaled for
    // player 0: with previewVolume 0.8 and the line out enabled it becomes 0.4.
    app.bassSetVol(0, float(app.Ini->readFloat(QStringLiteral("audio"), QStringLiteral("metronomVol"), 0.5)), 0);
}
}  // namespace

void TApp::metronom() { playBeepFile(*this, QStringLiteral("metronom.mp3")); }

// Unlike the metronome, its name does not match containsMetronom, so a start is logged and may
// restart the preview stream.
void TApp::trumpet() { playBeepFile(*this, QStringLiteral("trumpet.mp3")); }
