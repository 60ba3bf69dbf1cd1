/*
 * Applies effects and channel matrices to players and mixers according to the settings, and feeds
 * mixers 0 and 1 into mp3 encoders. bassToggleFX first removes what the stored handles refer to
 * and then builds the chain again, so a repeated call does not stack effects. The encoder of mixer
 * 0 carries the preview server, that of mixer 1 the cast. While a cast connects, g_pendingCast
 * ties its encoder to the waiting title; the queued outcome or bassStopEncoder clears it. That
 * state has no lock, which is why the connecting thread leaves it alone and posts its result to
 * the main thread.
 */
#include "core/AppUnit.h"

#include "platform/audio/AudioLib.h"
#include "platform/sys/Secret.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <thread>

// The effect chain of each start and of the output mixers, the preview mp3 stream server and the
// cast of the air to a streaming server. Main thread only, except the cast's connection, which
// runs on a thread of its own so that a slow server never holds up the air.

namespace {

zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

QString num(qint64 v) { return QString::number(v); }

QString errCode() { return num(lib().errorGetCode()); }

// A cast whose connection is under way, and the newest title sent meanwhile.
struct PendingCast {
    // 0 means that no connection is under way.
    uint32_t encoder = 0;
    bool hasTitle = false;
    QString title;
};
PendingCast g_pendingCast;

// The phase-inverting sample routine: the left float of each stereo frame is negated.
void invertLeft(float* stereo, int frames)
{
    // Works in place on interleaved samples: the even indexes are left, the odd ones right and
    // untouched.
    for (int i = 0; i < frames; ++i)
        stereo[2 * i] = -stereo[2 * i];
}

void setMatrix(uint32_t ch, float ll, float lr, float rl, float rr)
{
    // The rows are outputs and the columns inputs: lr is the share of the right input in the left
    // output.
    const float m[2][2] = {{ll, lr}, {rl, rr}};
    lib().mixerChannelSetMatrix(ch, m);
}

}  // namespace

// Takes the handle by reference and zeroes it, so the caller's field cannot keep a stopped
// encoder. Clearing the matching pending cast also voids a connection result that arrives later.
void TApp::bassStopEncoder(uint32_t& encoder)
{
    if (encoder != 0)
        lib().encodeStop(encoder);
    if (g_pendingCast.encoder == encoder)
        g_pendingCast = PendingCast{};
    encoder = 0;
}

// Adds an effect with its parameters; a failure is logged and the chain goes on without it.
static uint32_t addFx(TApp* app, uint32_t ch, zaudio::FxType type, int priority, const zaudio::FxParams& p,
                      const QString& where)
{
    const uint32_t fx = lib().channelSetFX(ch, type, priority);
    // An effect that was created but refused its parameters is removed again below, so 0 always
    // means that nothing was left on the channel by this call.
    if (fx == 0 || !lib().fxSetParameters(fx, p)) {
        app->Log(QStringLiteral("bassToggleFX: can't set effect ") + num(type) + QStringLiteral(" on ") + where +
                 QStringLiteral(", error ") + errCode());
        if (fx != 0)
            lib().channelRemoveFX(ch, fx);
        return 0;
    }
    return fx;
}

// A negative toPlayerIdx selects output mixer toMixerCh, 0 to 2; otherwise the call is for player
// 0 to 7 and toMixerCh is not used. Indexes outside these ranges are ignored.
void TApp::bassToggleFX(int toPlayerIdx, int toMixerCh, bool setOn)
{
    const QString audio = QStringLiteral("audio");
    if (toPlayerIdx < 0) {
        if (toMixerCh < 0 || toMixerCh > 2)
            return;
        TPlayer& mx = bassMixers[size_t(toMixerCh)];
        if (mx.FX_compressor != 0)
            lib().channelRemoveFX(mx.hStream, mx.FX_compressor);
        mx.FX_compressor = 0;
        // Tested after the removal, so switching off and changing the settings share one path.
        if (!setOn || !Ini->readBool(audio, QStringLiteral("mp3Compressor"), true))
            return;
        zaudio::FxParams p;
        p.gain = float(Ini->readInteger(audio, QStringLiteral("mp3CompGain"), 0));
        p.attack = float(Ini->readInteger(audio, QStringLiteral("mp3CompAttack"), 10));
        p.release = float(Ini->readInteger(audio, QStringLiteral("mp3CompRelease"), 1000));
        p.threshold = float(Ini->readInteger(audio, QStringLiteral("mp3CompThreshold"), -6));
        p.ratio = float(Ini->readInteger(audio, QStringLiteral("mp3CompRatio"), 4));
        mx.FX_compressor = addFx(this, mx.hStream, zaudio::FX_COMPRESSOR, 1, p, QStringLiteral("mixer ") + num(toMixerCh));
        return;
    }
    if (toPlayerIdx > 7)
        return;

    TPlayer& pl = bassPlayers[size_t(toPlayerIdx)];
    const QString player = num(toPlayerIdx);
    // 1. what the player had
    for (uint32_t* fx : {&pl.FX_eq[0], &pl.FX_chorus, &pl.FX_echo, &pl.FX_flanger, &pl.FX_compressor})
        if (*fx != 0)
            lib().channelRemoveFX(pl.hStream, *fx);
    // The voice chain puts its single band, slot 0, on hStream, while line input puts its bands on
    // hRecord. Slot 0 is therefore tried on both channels, the other slots only on hRecord.
    for (uint32_t& fx : pl.FX_eq) {
        if (fx != 0)
            lib().channelRemoveFX(pl.hRecord, fx);
        fx = 0;
    }
    // The handle does not tell which channel it was set on, so both are tried.
    if (pl.FX_DSP != 0) {
        lib().channelRemoveDSP(pl.hStream, pl.FX_DSP);
        lib().channelRemoveDSP(pl.hRecord, pl.FX_DSP);
    }
    pl.FX_chorus = pl.FX_echo = pl.FX_flanger = pl.FX_compressor = pl.FX_DSP = 0;

    // 2. the routing of line input and of the DTMF source stays whatever setOn says
    const bool lineinItem = pl.filename == QLatin1String("linein");
    // For other players, switching off is complete once the old effects are gone.
    if (!setOn && !lineinItem && pl.mixerIdx != 2)
        return;

    // 3. the DTMF source
    if (pl.mixerIdx == 2) {
        // A source from the sound card plays through hRecord, one from a URL through hStream; the
        // routing must go on the channel that carries the sound.
        const bool rec = pl.lineIn && !pl.filename.startsWith(QLatin1String("http"));
        const uint32_t ch = rec ? pl.hRecord : pl.hStream;
        const QString chText = (rec ? QStringLiteral("hRecord ") : QStringLiteral("hStream ")) + num(ch);
        switch (Ini->readInteger(audio, QStringLiteral("dtmfSubtractCase"), 0)) {
        case 0:
            Log(QStringLiteral("bassToggleFX: ставим вычитание на канале ") + player + QStringLiteral(" ") + chText);
            // With the left side negated, the equal halves of the matrix give (right - left) / 2
            // on both outputs. Left 0.2 and right 0.6 give 0.2, and a sound equal on both sides
            // cancels out.
            pl.FX_DSP = lib().channelSetDSP(ch, invertLeft, 2);
            setMatrix(ch, 0.5f, 0.5f, 0.5f, 0.5f);
            break;
        case 2:
            Log(QStringLiteral("bassToggleFX: ставим LEFT на канале ") + player + QStringLiteral(" ") + chText);
            // Both outputs get half of the left input, and the right input is dropped.
            setMatrix(ch, 0.5f, 0, 0.5f, 0);
            break;
        case 3:
            Log(QStringLiteral("bassToggleFX: ставим RIGHT на канале ") + player + QStringLiteral(" ") + chText);
            setMatrix(ch, 0, 0.5f, 0, 0.5f);
            break;
        default:
            // Takes 1 and any value without a case of its own. The same matrix without the
            // inversion gives the mean: 0.2 and 0.6 become 0.4.
            Log(QStringLiteral("bassToggleFX: ставим сложение на канале ") + player + QStringLiteral(" ") + chText);
            setMatrix(ch, 0.5f, 0.5f, 0.5f, 0.5f);
            break;
        }
        return;
    }

    // 4. the voice chain of speech on air
    if (toPlayerIdx == 4 && Ini->readBool(QStringLiteral("air"), QStringLiteral("ttsImprove"), true)) {
        const QString where = QStringLiteral("player ") + player;
        zaudio::FxParams eq;
        eq.center = 8000;
        eq.bandwidth = 15;
        eq.gain = 8;
        // The priorities step down from 10 here to 6 for the flanger. No two are equal, so the
        // order in the chain does not hang on ties. An effect that fails leaves 0 in its field and
        // the rest are still added.
        pl.FX_eq[0] = addFx(this, pl.hStream, zaudio::FX_PARAMEQ, 10, eq, where);
        zaudio::FxParams comp;
        comp.gain = 20;
        comp.attack = 0.01f;
        comp.release = 500;
        comp.threshold = -25;
        comp.ratio = 25;
        pl.FX_compressor = addFx(this, pl.hStream, zaudio::FX_COMPRESSOR, 9, comp, where);
        zaudio::FxParams chorus;
        chorus.wetDryMix = 20;
        pl.FX_chorus = addFx(this, pl.hStream, zaudio::FX_CHORUS, 8, chorus, where);
        zaudio::FxParams echo;
        echo.wetDryMix = 15;
        echo.leftDelay = 75;
        echo.rightDelay = 90;
        echo.panDelay = true;
        pl.FX_echo = addFx(this, pl.hStream, zaudio::FX_ECHO, 7, echo, where);
        zaudio::FxParams flanger;
        flanger.wetDryMix = 10;
        pl.FX_flanger = addFx(this, pl.hStream, zaudio::FX_FLANGER, 6, flanger, where);
        return;
    }

    // 5. line input
    if (!lineinItem)
        return;
    // The identity matrix: left to left, right to right. It stays when setOn is false or lineinEq
    // is off, and setting it at the end then undoes an earlier balance, mono or swap.
    float m[4] = {1, 0, 0, 1};
    if (setOn && Ini->readBool(audio, QStringLiteral("lineinEq"), false)) {
        static const float centres[10] = {80, 170, 310, 600, 1000, 3000, 6000, 10000, 12000, 14000};
        const QString where = QStringLiteral("line in of player ") + player;
        for (int b = 0; b < 10; ++b) {
            zaudio::FxParams eq;
            eq.center = centres[b];
            eq.bandwidth = 24;
            // The bands read lineinEq0 to lineinEq9, and a missing key means no gain. The bare
            // lineinEq key is the switch for this whole block.
            eq.gain = float(Ini->readInteger(audio, QStringLiteral("lineinEq") + num(b), 0));
            pl.FX_eq[size_t(b)] = addFx(this, pl.hRecord, zaudio::FX_PARAMEQ, 1, eq, where);
        }
        // A positive balance turns the left side down, a negative one the right: 3 gives left 0.7
        // and right 1, -3 the reverse, and 10 or -10 mutes one side.
        const int balance = Ini->readInteger(audio, QStringLiteral("lineinBalance"), 0);
        float left = 1, right = 1;
        if (balance >= 1)
            left = float(10 - balance) / 10;
        if (balance <= -1)
            right = float(balance + 10) / 10;
        if (Ini->readBool(audio, QStringLiteral("lineinMono"), false)) {
            // Each output gets the mean of both inputs, scaled by its own side of the balance.
            // Mono is tested first, so lineinSwap has no effect while it is on.
            m[0] = m[1] = left / 2;
            m[2] = m[3] = right / 2;
        } else if (Ini->readBool(audio, QStringLiteral("lineinSwap"), false)) {
            // The factors belong to the outputs: after the swap, left still scales what is heard
            // on the left, which is now the right input.
            m[0] = 0;
            m[1] = left;
            m[2] = right;
            m[3] = 0;
        } else {
            m[0] = left;
            m[3] = right;
        }
        if (Ini->readBool(audio, QStringLiteral("lineinPhase"), false))
            pl.FX_DSP = lib().channelSetDSP(pl.hRecord, invertLeft, 2);
        const int hum = Ini->readInteger(audio, QStringLiteral("lineinDCfilterIdx"), 0);
        if (hum > 0) {
            zaudio::FxParams notch;
            // The setting counts steps of 22050 / 512, about 43.07 Hz: 2 puts the centre near
            // 86.13 Hz. The value 0 means no filter.
            notch.center = float(hum) * 22050.f / 512.f;
            notch.bandwidth = 1;
            notch.gain = -15;
            // Slot 10 follows the ten bands in slots 0 to 9, so the removal loop above finds this
            // one too.
            pl.FX_eq[10] = addFx(this, pl.hRecord, zaudio::FX_PARAMEQ, 2, notch, where);
        }
    }
    setMatrix(pl.hRecord, m[0], m[1], m[2], m[3]);
}

void TApp::bassRestartPreviewStream()
{
    // The new encoder starts while the old one still runs, because the server can only be moved
    // between two live encoders.
    const uint32_t previous = bassLameEncoder;
    bassLameEncoder = lib().encodeMp3Start(bassMixers[0].hStream, "-V 9");
    if (bassLameEncoder == 0) {
        Log(QStringLiteral("bassPlay can`t start mp3 encoding. Error ") + errCode());
        // The old handle goes back into the field so that the call below stops that encoder and
        // leaves the field at 0.
        bassLameEncoder = previous;
        bassStopEncoder(bassLameEncoder);
        return;
    }
    Log(QStringLiteral("bassPlay started mp3 encoder"));
    // every interface: listeners open the preview from other computers of the station's network
    const int wanted = Ini->readInteger(QStringLiteral("audio"), QStringLiteral("output2Mp3StreamPort"), 8089);
    // The running server goes on with the new encoder: connected listeners stay connected and
    // hear the new pre-listen after a moment.
    if (previous != 0) {
        // The result is the port of the moved server, or 0 when nothing was moved. In that last
        // case the new encoder has no server yet, and one is started at the end of the method.
        const int kept = lib().encodeServerMove(previous, bassLameEncoder);
        // A copy is stopped, since the field already holds the new encoder and must not be zeroed.
        uint32_t old = previous;
        bassStopEncoder(old);
        if (kept == wanted) {
            Log(QStringLiteral("bassPlay mp3 stream server goes on with the new encoder, port=") + num(kept));
            return;
        }
        if (kept != 0) {
            // the port setting changed: the old server goes, a new one starts on the new port
            bassStopEncoder(bassLameEncoder);
            // The moved server belonged to the encoder just stopped, so the new port gets a fresh
            // encoder.
            bassLameEncoder = lib().encodeMp3Start(bassMixers[0].hStream, "-V 9");
            if (bassLameEncoder == 0) {
                Log(QStringLiteral("bassPlay can`t start mp3 encoding. Error ") + errCode());
                return;
            }
        }
    }
    const int got = lib().encodeServerInit(bassLameEncoder, num(wanted).toStdString(), 64000, 64000);
    if (got != 0)
        Log(QStringLiteral("bassPlay started mp3 stream server, port=") + num(got));
    else
        Log(QStringLiteral("bassPlay can`t init mp3 stream server. Error ") + errCode());
}

// May be called repeatedly: it returns while a cast is connecting or active, and otherwise tries
// to start one. A start that fails leaves bassLameEncoderAir at 0, so the next call tries again.
void TApp::bassRunStreamcastIfNeed()
{
    const QString audio = QStringLiteral("audio");
    if (!Ini->readBool(audio, QStringLiteral("outputMp3Stream"), false))
        return;
    if (bassLameEncoderAir != 0) {
        // a cast whose server went away is started anew, like one the server refused
        if (g_pendingCast.encoder == bassLameEncoderAir || lib().encodeIsActive(bassLameEncoderAir))
            return;
        Log(QStringLiteral("bassRunStreamcastIfNot: cast server lost, starting again"));
        bassStopEncoder(bassLameEncoderAir);
    }
    if (debug_mode) {
        Log(QStringLiteral("bassRunStreamcastIfNot: imm ret cuz debugmode"));
        return;
    }
    QString password;
    // Read before the encoder starts, so an unreadable password leaves nothing to undo.
    if (!zsys::unprotectSecret(Ini->readString(audio, QStringLiteral("outputMp3StreamPass"), QStringLiteral("MapleOrbitVane9")),
                               password)) {
        Log(QStringLiteral("bassRunStreamcastIfNot: the stored stream password cannot be read (key file ") +
            zsys::secretKeyFile() + QStringLiteral("); enter it again in the audio settings"));
        return;
    }
    bassLameEncoderAir = lib().encodeMp3Start(bassMixers[1].hStream, "-V");
    if (bassLameEncoderAir == 0) {
        Log(QStringLiteral("initBass can`t start mp3 encoding air. Error ") + errCode());
        return;
    }
    Log(QStringLiteral("initBass started mp3 encoder air"));

    zaudio::CastParams p;
    p.server = Ini->readString(audio, QStringLiteral("outputMp3StreamUrl"), QStringLiteral("127.0.0.1:8000")).toStdString();
    p.password = password.toStdString();
    p.contentType = "audio/mpeg";
    p.name = (Ini->readString(QStringLiteral("main"), QStringLiteral("stationName")) + QStringLiteral(" ") +
              Ini->readString(QStringLiteral("main"), QStringLiteral("stationFreq")))
                 .toStdString();
    p.url = zorvaneBaseSite.toStdString();
    p.genre = "radio";
    p.description = "radio";
    p.bitrate = 0;
    p.isPublic = false;

    // The connection runs off the main thread; its outcome comes back here.
    const uint32_t enc = bassLameEncoderAir;
    // Set before the thread starts: from here on titles are held back, and a further
    // bassRunStreamcastIfNeed takes the cast as running.
    g_pendingCast = PendingCast{enc, false, {}};
    QPointer<TApp> self(this);
    // The thread gets copies of the handle and the parameters, and the guarded pointer is only
    // followed in the queued call. That call uses the application object as its context, since
    // this TApp may be gone by then.
    std::thread([self, enc, p] {
        const bool ok = lib().encodeCastInit(enc, p);
        // Read here, straight after the attempt, because other library calls may have been made by
        // the time the main thread handles the result.
        const QString code = errCode();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, enc, ok, code] {
                // bassStopEncoder zeroes the field and clears the pending cast, and a newer cast
                // stores its own handle in both. Either way an outdated result ends here without
                // touching the current cast.
                if (!self || self->bassLameEncoderAir != enc || g_pendingCast.encoder != enc)
                    return;  // stopped meanwhile
                // Copied and cleared before the title is sent; with the entry still set,
                // bassCastSendTitle would only store the title again.
                const PendingCast pending = g_pendingCast;
                g_pendingCast = PendingCast{};
                if (!ok) {
                    // Zeroes the field as well, which lets the next bassRunStreamcastIfNeed make a
                    // new attempt.
                    self->bassStopEncoder(self->bassLameEncoderAir);
                    self->Log(QStringLiteral("bassRunStreamcastIfNot can`t init mp3 stream server. Error ") + code);
                    return;
                }
                self->Log(QStringLiteral("bassRunStreamcastIfNot started mp3 cast server"));
                if (pending.hasTitle)
                    self->bassCastSendTitle(pending.title);
            },
            Qt::QueuedConnection);
    }).detach();
}

// Without a cast the title is dropped. While the connection is under way only the newest title is
// kept, and the queued outcome sends it once the server has accepted.
void TApp::bassCastSendTitle(const QString& title)
{
    if (bassLameEncoderAir == 0)
        return;
    if (g_pendingCast.encoder == bassLameEncoderAir) {
        g_pendingCast.hasTitle = true;  // sent once the server has taken the cast
        g_pendingCast.title = title;
        return;
    }
    lib().encodeCastSetTitle(bassLameEncoderAir, title.toUtf8().toStdString());
}
