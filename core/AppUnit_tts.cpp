/*
 * Decides for a text whether its wave file can be played, is still being made or has to be
 * synthesised, and lowers the music while an announcement is on air. The file name comes from the
 * prepared text and the voice setting, so a repeated text finds its earlier file. speak puts a
 * lock file beside it and queues the work on a one-thread pool; the worker renames the finished
 * file into place and posts the database update back to the main thread. ttsShutdown must run
 * while the object is still whole, since workers use it directly.
 */
#include "core/AppUnit.h"

#include "core/SpeechMarkup.h"
#include "core/WebModulePort.h"
#include "platform/audio/AudioLib.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainThread.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

// Speech announcements: a text is synthesised once into a wave file in the temporary folder and
// played from there. speak runs on the main thread and never waits for a synthesis.

namespace {

zaudio::AudioLib& lib() { return zaudio::AudioLib::instance(); }

// The decks that an announcement on air turned down, with the channel volume each gets back.
// Shared with the end routine, which runs on the library's thread.
struct DuckedDeck {
    uint32_t channel;
    float target;
};
struct DuckList {
    std::mutex mx;
    std::vector<DuckedDeck> decks;
};

// A deck at 0.8 goes down to 0.24 over 250 ms and returns to 0.8 over 500 ms.
constexpr float kDuckFactor = 0.3f;
constexpr int kDuckDownMs = 250;
constexpr int kDuckUpMs = 500;

// Everything up to U+0020 counts as blank, control characters included, and so does an empty
// string.
bool blank(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() > 0x20)
            return false;
    return true;
}

}  // namespace

// Queued tasks hold alive, and the end-of-speech callback holds ducked, through their own shared
// pointers, so both stay valid if this struct goes first.
struct TApp::TtsState {
    std::shared_ptr<zspeech::SpeechEngine> engine;
    QThreadPool pool;        // one thread: syntheses run one after another
    QSet<QString> runLocks;  // lock files made by this run (main thread)
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<DuckList> ducked = std::make_shared<DuckList>();
    int samples = 0;  // voice tests asked for (main thread)

    TtsState() { pool.setMaxThreadCount(1); }
};

// Built on first use. The engine is checked separately, so after setSpeechEngine is given a null
// pointer the next call falls back to espeak.
std::shared_ptr<TApp::TtsState> TApp::ttsState()
{
    if (!tts_)
        tts_ = std::make_shared<TtsState>();
    if (!tts_->engine)
        tts_->engine = zspeech::espeakEngine();
    return tts_;
}

// Syntheses already queued keep the engine they captured; later ones get the new one.
void TApp::setSpeechEngine(std::shared_ptr<zspeech::SpeechEngine> engine) { ttsState()->engine = std::move(engine); }

// Clearing alive makes completions already queued for the main thread return before they touch
// this object. Waiting for the pool matters as well, because the running worker holds a plain
// this.
void TApp::ttsShutdown()
{
    if (!tts_)
        return;
    // Texts still waiting are dropped (their locks count as stale at the next start); workers never
    // wait for the main thread, so this wait ends with the synthesis under way.
    tts_->pool.clear();
    *tts_->alive = false;
    tts_->pool.waitForDone();
}

// Stays false if speech was never used, since there was no queue to drop.
bool TApp::speechQueueDropped() const { return tts_ && !*tts_->alive; }

void TApp::setupTTSvoices()
{
    auto st = ttsState();
    Voices = st->engine->voices();
    currentVoice = Ini->readInteger(QStringLiteral("tts"), QStringLiteral("currentVoice"), -1);
    if (Voices.isEmpty()) {
        // Announcements stay silent (speak answers 3); the air goes on.
        Log(QStringLiteral("setupTTSvoices: нет голосов синтеза речи, объявления не озвучиваются"));
        if (currentVoice == -1)
            currentVoice = 0;
        ttsIsRus = false;
        return;
    }
    // -1 means no voice was chosen yet. The first Russian voice is taken and saved; the fallback
    // to voice 0 is not saved, so the next setup searches again and can pick up a Russian voice
    // installed meanwhile.
    if (currentVoice == -1) {
        for (int i = 0; i < Voices.size(); ++i) {
            if (zspeech::isRussian(Voices[i].language)) {
                currentVoice = i;
                Ini->writeInteger(QStringLiteral("tts"), QStringLiteral("currentVoice"), i);
                Splash(QStringLiteral("Найден русский голос №") + QString::number(i) + QStringLiteral(" ") + Voices[i].name);
                break;
            }
        }
        if (currentVoice == -1)
            currentVoice = 0;
    }
    // A saved number past the end of the list is kept but counts as not Russian, and speak will
    // not synthesise with it.
    ttsIsRus = currentVoice >= 0 && currentVoice < Voices.size() && zspeech::isRussian(Voices[currentVoice].language);
}

QString TApp::Transliterate(const QString& S)
{
    // Indexed by distance from А, so the 32 entries must follow the Unicode order А to Я. Ё lies
    // outside that range and has its own branches below.
    static const char* const upper[] = {"A", "B", "V", "G", "D", "E", "Zh", "Z", "I", "Y", "K", "L", "M", "N", "O", "P",
                                        "R", "S", "T", "U", "F", "Ch", "Z", "Ch", "Sh", "Ch", "'", "Y", "'", "E", "Yu", "Ya"};
    QString out;
    out.reserve(S.size() + S.size() / 4);
    for (const QChar c : S) {
        const char16_t u = c.unicode();
        if (u >= u'А' && u <= u'Я') {
            out += QLatin1String(upper[u - u'А']);
        } else if (u >= u'а' && u <= u'я') {
            // Only the first letter is lowered, which suffices because the rest of each entry is
            // lower case already: ж takes "Zh" and becomes "zh".
            const QString up = QLatin1String(upper[u - u'а']);
            out += up.left(1).toLower() + up.mid(1);
        } else if (u == u'Ё') {
            out += QLatin1String("Ye");
        } else if (u == u'ё') {
            out += QLatin1String("ye");
        } else {
            out += c;
        }
    }
    return out;
}

QString TApp::ttsPrepare(QString text) const
{
    if (!ttsIsRus)
        text = Transliterate(text);
    // The marker is plain ASCII and comes through Transliterate unchanged, so it can still be
    // found here. The phrase goes into the text before the file name is computed, so a different
    // phrase leads to a different file.
    if (text.contains(QLatin1String("<clock>"), Qt::CaseInsensitive)) {
        QString phrase = humanTimePhrase(-1);
        // the phrase is Russian too: another voice reads it in Latin letters like the rest
        if (!ttsIsRus)
            phrase = Transliterate(phrase);
        text.replace(QLatin1String("<clock>"), QStringLiteral(" - ") + phrase);
    }
    return text;
}

namespace {
// Voice 2 gives a name ending in "_v2.wav", so changing the voice setting leads to new files
// instead of replaying the old voice. The folder has to end with a separator.
QString cacheName(const QString& folder, const QString& prepared, int voiceSetting)
{
    const QByteArray hash = QCryptographicHash::hash(prepared.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + QString::fromLatin1(hash) + QStringLiteral("_v") + QString::number(voiceSetting) + QStringLiteral(".wav");
}
}  // namespace

// Has to build the name from the same prepared text and setting as speak, or callers would look
// for a file that speak never makes.
QString TApp::ttsFileName(const QString& text) const
{
    return cacheName(tempDirectory, ttsPrepare(text), Ini->readInteger(QStringLiteral("tts"), QStringLiteral("currentVoice"), -1));
}

// Returns 0 after deleting, 1 when the file exists, 2 when a synthesis was queued, 3 when nothing
// can be spoken and 4 when this run already holds the lock. A call that returns 2 plays nothing,
// even later: the caller has to ask again once the file is there.
int TApp::speak(bool preview, int id, const QString& text, bool deleteIt, bool dontSound)
{
    if (!Ini->readBool(QStringLiteral("air"), QStringLiteral("ttsEnabled"), true) || blank(text))
        return 3;
    auto st = ttsState();
    const QString prepared = ttsPrepare(text);
    const QString file =
        cacheName(tempDirectory, prepared, Ini->readInteger(QStringLiteral("tts"), QStringLiteral("currentVoice"), -1));
    const QString lock = file + QStringLiteral(".lock");
    // The speech state column is a display aid: a database fault must not stop the announcement.
    const auto record = [&](int value, const QString& name) {
        try {
            setRebuildTTS(id, value, name);
        } catch (const std::exception& e) {
            Log(QStringLiteral("speak: ") + QString::fromUtf8(e.what()));
        }
    };

    // Forgetting the lock as well lets the next call for this text start afresh instead of
    // answering 4.
    if (deleteIt) {
        QFile::remove(file);
        QFile::remove(lock);
        st->runLocks.remove(lock);
        record(0, QString());
        return 0;
    }

    // Tested before the lock: the worker renames the file first and removes the lock after, so a
    // finished file counts even while its lock remains.
    if (QFileInfo::exists(file)) {
        if (dontSound) {
            record(1, file);
            return 1;
        }
        // Previews use player 3 and leave the music alone; announcements on air use player 4,
        // whose stream is handed to ttsDuck.
        const int p = preview ? 3 : 4;
        const QString error = bassPlay(p, file, -1);
        bassSetVol(p, float(Ini->readFloat(QStringLiteral("audio"), QStringLiteral("ttsVolume"), 0.8)), 0);
        // Only a started speech ends and brings the music back.
        if (!preview && error.isEmpty() && Ini->readBool(QStringLiteral("air"), QStringLiteral("ttsDucking"), true))
            ttsDuck(bassPlayers[4].hStream);
        return 1;
    }

    if (QFileInfo::exists(lock)) {
        if (st->runLocks.contains(lock)) {
            Log(QStringLiteral("speak: есть лок! ждем ") + file);
            return 4;
        }
        // No synthesis of this run holds it: a crash left it behind.
        Log(QStringLiteral("speak: лок от прошлого запуска, делаем заново ") + lock);
        QFile::remove(lock);
    }

    if (currentVoice < 0 || currentVoice >= Voices.size()) {
        Log(QStringLiteral("speak: gpIVTxt.Voice error: нет голоса №") + QString::number(currentVoice));
        return 3;
    }

    Log(QStringLiteral("speak: создадим ") + file + QStringLiteral(".lock") + QStringLiteral(" для ") + prepared +
        QStringLiteral(" голосом ") + QString::number(currentVoice));
    QFile lockFile(lock);
    if (!lockFile.open(QIODevice::WriteOnly)) {
        Log(QStringLiteral("speak: не создаётся ") + lock + QStringLiteral(": ") + lockFile.errorString());
        return 3;
    }
    lockFile.close();
    // Entered before the task is queued, so that a second call for the same text finds the lock in
    // this run's set and answers 4 instead of taking it for a leftover.
    st->runLocks.insert(lock);
    // Recorded before the task starts, so the later value 1 from its completion cannot be
    // overwritten by this 2.
    record(2, QString());

    // Made under another name and renamed when complete: a player never opens a half-made file.
    const QString part = file + QStringLiteral(".part");
    const QString ssml = speechToSsml(prepared);
    // Copied now because the task runs later on another thread, when currentVoice may have
    // changed.
    const int voice = currentVoice;
    auto engine = st->engine;
    auto alive = st->alive;
    st->pool.start([this, engine, alive, voice, ssml, file, part, lock, id] {
        try {
            QString error;
            if (!engine->synthesize(voice, ssml, part, error)) {
                QFile::remove(part);
                Log(QStringLiteral("speak: ") + error);
                return;
            }
            if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0) {
                QFile::remove(part);
                Log(QStringLiteral("speak: не переименовывается ") + part);
                return;
            }
            // Removed only after the rename. The other way round, a call in between would find
            // neither file nor lock and queue the same text again.
            QFile::remove(lock);
            // runLocks and the database belong to the main thread. The call is queued, not waited
            // for, because ttsShutdown blocks the main thread until this worker ends.
            zsys::runOnMainQueued([this, alive, id, file, lock] {
                if (!*alive)
                    return;
                try {
                    tts_->runLocks.remove(lock);
                    setRebuildTTS(id, 1, file);
                } catch (const std::exception& e) {
                    Log(QStringLiteral("speak: ") + QString::fromUtf8(e.what()));
                }
            });
        } catch (const std::exception& e) {
            QFile::remove(part);
            Log(QStringLiteral("speak: ") + QString::fromUtf8(e.what()));
        }
    });
    return 2;
}

// true means only that the test was queued; synthesis or playback can still fail, which is not
// reported back.
bool TApp::speakSample(int voice, const QString& text)
{
    if (voice < 0 || voice >= Voices.size())
        return false;
    auto st = ttsState();
    QString prepared = text;
    // Judged by the voice under test, not by ttsIsRus, which describes the current voice.
    if (!zspeech::isRussian(Voices[voice].language))
        prepared = Transliterate(prepared);
    // Three quick tests get 1, 2 and 3. Each is synthesised, but completions 1 and 2 find samples
    // at 3 and stay silent. They can share one file name because the pool runs one task at a time.
    const int serial = ++st->samples;
    const QString file = tempDirectory + QStringLiteral("voicetest.wav");
    const QString part = file + QStringLiteral(".part");
    const QString ssml = speechToSsml(prepared);
    auto engine = st->engine;
    auto alive = st->alive;
    st->pool.start([this, engine, alive, voice, ssml, file, part, serial] {
        try {
            QString error;
            // the open file of a test still playing keeps its own copy through the rename
            if (!engine->synthesize(voice, ssml, part, error) ||
                std::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()) != 0) {
                QFile::remove(part);
                Log(QStringLiteral("speakSample: ") + (error.isEmpty() ? QStringLiteral("не переименовывается ") + part : error));
                return;
            }
            zsys::runOnMainQueued([this, alive, file, serial] {
                // only the latest test is heard
                if (!*alive || serial != tts_->samples)
                    return;
                try {
                    if (bassPlay(3, file, -1).isEmpty())
                        bassSetVol(3, float(Ini->readFloat(QStringLiteral("audio"), QStringLiteral("ttsVolume"), 0.8)), 0);
                } catch (const std::exception& e) {
                    Log(QStringLiteral("speakSample: ") + QString::fromUtf8(e.what()));
                }
            });
        } catch (const std::exception& e) {
            QFile::remove(part);
            Log(QStringLiteral("speakSample: ") + QString::fromUtf8(e.what()));
        }
    });
    return true;
}

// Lowers decks 1 and 2 and arranges for the end of speechStream to bring them back. A deck enters
// the list once, together with its full volume, so a second announcement does not take the lowered
// level for the normal one.
void TApp::ttsDuck(uint32_t speechStream)
{
    auto list = ttsState()->ducked;
    {
        std::lock_guard<std::mutex> lock(list->mx);
        for (int p : {1, 2}) {
            const TPlayer& pl = bassPlayers[size_t(p)];
            const uint32_t ch = pl.soundChannel();
            if (ch == 0 || lib().channelIsActive(ch) == zaudio::Active::Stopped)
                continue;
            // Worked out from the player's set volume, not read from the channel, which may be at
            // its lowered level right now.
            const float target = bassEffectiveVolume(p, pl.volume);
            auto it = std::find_if(list->decks.begin(), list->decks.end(),
                                   [ch](const DuckedDeck& d) { return d.channel == ch; });
            if (it == list->decks.end()) {
                // a deck fading out keeps its fade
                if (lib().channelIsSliding(ch))
                    continue;
                list->decks.push_back({ch, target});
            } else {
                // still down from an announcement this one cut short
                it->target = target;
            }
            lib().channelSlideVolume(ch, kDuckFactor * target, kDuckDownMs);
        }
    }
    TPlayer& speech = bassPlayers[4];
    // The earlier announcement's callback must go before a new one is set, or its end would raise
    // the music in the middle of this speech. ttsDuckChannel_ remembers which channel that
    // callback belongs to.
    lib().channelRemoveSync(ttsDuckChannel_, speech.PlaySync);
    ttsDuckChannel_ = speechStream;
    speech.PlaySync = lib().channelSetEndSync(speechStream, [list](zaudio::HSYNC sync, zaudio::HCHANNEL ch) {
        try {
            lib().channelRemoveSync(ch, sync);
            std::vector<DuckedDeck> decks;
            {
                // The list is emptied under the lock and worked through after it, so the mutex is
                // not held during library calls and a deck is brought back once.
                std::lock_guard<std::mutex> lock(list->mx);
                decks.swap(list->decks);
            }
            // A deck already sliding is left alone, so that a fade begun during the speech is not
            // turned back up.
            for (const DuckedDeck& d : decks)
                if (!lib().channelIsSliding(d.channel))
                    lib().channelSlideVolume(d.channel, d.target, kDuckUpMs);
        } catch (const std::exception& e) {
            qWarning("speak: end of speech: %s", e.what());
        }
    });
}

// Stores the speech state of a track and of its playlist rows, which point to it through
// originalID. Ids of zero or less have no row and are ignored, so speak can be used for texts that
// are not tracks.
void TApp::setRebuildTTS(int thisId, int rebuildTTS, const QString& hashFileName)
{
    if (thisId <= 0)
        return;
    if (!zsys::onMainThread()) {
        // Capturing by reference works because this call returns only after the lambda has run.
        zsys::runOnMainSync([&] { setRebuildTTS(thisId, rebuildTTS, hashFileName); });
        return;
    }
    zsys::SqliteDb& db = FDConnectionTracks;
    // State 2 also stores the voice in use, then returns early: there is no file to measure yet,
    // and the track list is not refreshed.
    if (rebuildTTS == 2) {
        for (const char* sql : {"update tracks set rebuildTTS=2, voiceIdx=:VOICE where id=:ID",
                                "update playlist set rebuildTTS=2, voiceIdx=:VOICE where originalID=:ID"})
            db.query(QString::fromLatin1(sql)).bind(QStringLiteral(":VOICE"), currentVoice).bind(QStringLiteral(":ID"), thisId).exec();
        return;
    }
    for (const char* sql : {"update tracks set rebuildTTS=:VALUE where id=:ID",
                            "update playlist set rebuildTTS=:VALUE where originalID=:ID"})
        db.query(QString::fromLatin1(sql)).bind(QStringLiteral(":VALUE"), rebuildTTS).bind(QStringLiteral(":ID"), thisId).exec();

    // Only a finished file has a length, and only tracks with cutByTTS set to 1 are recut to it.
    if (rebuildTTS == 1 && !hashFileName.isEmpty()) {
        const QString select = QStringLiteral("select cutByTTS,talkTime,title from tracks where id=:ID");
        lastDBaction = zsys::Clock::now().toString(QStringLiteral("HH:mm:ss:zzz")) + select;
        auto q = db.query(select);
        q.bind(QStringLiteral(":ID"), thisId);
        if (q.next() && q.integer(QStringLiteral("cutByTTS")) == 1) {
            const double length = zspeech::wavSeconds(hashFileName);
            // An unreadable file leaves the cut and duration as they were; state 1 is already
            // stored by then.
            if (length < 0) {
                Log(QStringLiteral("setRebuildTTS: не читается длина ") + hashFileName);
            } else {
                // The track is cut 2 s after its talk-over and the speech.
                const double s = std::nearbyint(length);
                // talkTime is in tenths of a second, fadeOutPos in seconds. With talkTime 50 and a
                // speech of 7.4 s, rounded to 7, this gives 5 + 7 + 2 = 14.
                const double fadeOutPos = q.real(QStringLiteral("talkTime")) / 10.0 + s + 2;
                // Back in tenths, plus 20 for two more seconds after the cut: 14 becomes 160.
                const qint64 duration = qint64(std::nearbyint(fadeOutPos * 10)) + 20;
                for (const char* sql : {"update tracks set fadeOutPos=:FADEOUT,duration=:DURATION where id=:ID",
                                        "update playlist set fadeOutPos=:FADEOUT,duration=:DURATION where originalID=:ID"})
                    db.query(QString::fromLatin1(sql))
                        .bind(QStringLiteral(":FADEOUT"), fadeOutPos)
                        .bind(QStringLiteral(":DURATION"), duration)
                        .bind(QStringLiteral(":ID"), thisId)
                        .exec();
            }
        }
    }
    // There may be no main form, in which case the database is updated and nothing is redrawn.
    if (IMainForm* form = mainForm())
        form->refreshTracks(QStringLiteral("tracks"));
}

// An unknown id gives 0, the same value speak records when it deletes a file, so callers cannot
// tell the two apart.
int TApp::getRebuildTTS(int thisId)
{
    auto q = FDConnectionTracks.query(QStringLiteral("select rebuildTTS from tracks where id=:ID"));
    q.bind(QStringLiteral(":ID"), thisId);
    return q.next() ? int(q.integer(QStringLiteral("rebuildTTS"))) : 0;
}
