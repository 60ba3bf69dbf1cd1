/*
 * Loads one row of the library table or the playlist into a view for the properties window and
 * writes each edit straight back to the database. fillData must succeed first: it sets inited, and
 * most edit methods do nothing while that flag is false. Single columns go through writeColumn,
 * and edits of a library track are then copied by mirror to the playlist rows made from it.
 * Comments and speech wait for ok, and a typed deviation waits for commitDeviation. Start times
 * and deviations are day numbers or fractions of a day, fades are seconds, and duration and
 * talkTime are stored in tenths of a second.
 */
#include "programming/logic/TrackPropertiesWindow_logic.h"

#include "core/AppUnit.h"
#include "platform/sys/Clock.h"
#include "programme/GeneratorTime.h"
#include "programme/TrackRowTables.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

// One second as a fraction of a day, the unit of startdatetime and deviation; 15 * kSecond is a
// deviation of 15 s.
constexpr double kSecond = 1.0 / 86400.0;

// Borrowed pointer, not deleted here; whoever sets it must keep the host alive or set null again.
TTrackPropsHost* gHost = nullptr;

// Rounded to one decimal (half to even), with the locale's separator and no trailing zero.
QString oneDecimal(double v)
{
    // Halves go to the even digit under the default rounding mode: 2.25 becomes 22.5, then 22,
    // then 2.2.
    const double r = std::nearbyint(v * 10) / 10;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Whole results are printed without decimals, so 3.04 shows as "3" and 3.14 as "3.1" (or
    // "3,1", by locale).
    return locale.toString(r, 'f', std::fmod(std::fabs(r), 1.0) < 1e-9 ? 0 : 1);
}

bool isStream(const QString& file)
{
    return file.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           file.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

const QString kScaleTitles[6] = {
    QStringLiteral("Повторять"),      QStringLiteral("Быстрая?"),         QStringLiteral("Весёлая?"),
    QStringLiteral("Мужской вокал?"), QStringLiteral("В стиле станции?"), QStringLiteral("Русскоязычный"),
};

}  // namespace

namespace zprog {

// Null is allowed and brings back the fallback host of trackPropsHost.
void setTrackPropsHost(TTrackPropsHost* host) { gHost = host; }

// With no host set, callers get a plain TTrackPropsHost, so the reference is valid at any time and
// needs no null check.
TTrackPropsHost& trackPropsHost()
{
    static TTrackPropsHost none;
    return gHost ? *gHost : none;
}

}  // namespace zprog

TTrackPropsLogic::TTrackPropsLogic(TTrackPropsHost* host) : host_(host) {}

// Reads the row and fills both the view and the fields later edits rely on. False means the table
// name was not accepted or the row is gone; the view then carries only the "missing" state and
// inited stays false.
bool TTrackPropsLogic::fillData(int id, const QString& table)
{
    // inited drops first, so change signals fired while the window's controls are being filled do
    // not write the loaded values back.
    inited = refreshTracks = synchPlaylist = speechEdited = deviationChanged = false;
    view = TTrackPropsView();
    view.report << QStringLiteral("Свойства трека при открытии: ");
    ID = id;
    // A table name cannot be bound as an SQL parameter and is spliced into the statements, so an
    // empty result from rowTable has to stop here, before any SQL is built.
    tablename = zprog::rowTable(table);
    if (tablename.isEmpty()) {
        App->Log(QStringLiteral("TTrackPropertiesWindowForm: fillData: таблица не наша: ") + table.left(40));
        view.missing = true;
        view.caption = QStringLiteral("Трек ИЗЪЯТ");
        view.fileMissing = true;
        return false;
    }
    auto q = App->FDConnectionTracks.query(QStringLiteral("select * from ") + tablename + QStringLiteral(" where id=:ID"));
    q.bind(QStringLiteral(":ID"), ID);
    if (!q.next()) {
        view.missing = true;
        view.caption = QStringLiteral("Трек ИЗЪЯТ");
        view.fileMissing = true;
        return false;
    }
    const bool playlist = isPlaylist();
    lineIn = q.integer(QStringLiteral("lineIn")) == 1;
    // A null volume counts as full volume, while a stored 0 is what marks a row as silence.
    volume = q.isNull(QStringLiteral("volume")) ? 1.0 : q.real(QStringLiteral("volume"));
    silence = volume == 0;
    const QString rowTitle = q.text(QStringLiteral("title"));
    // Line-in is tested first, so a row that is both line-in and silent is titled as a broadcast.
    const QString shown = lineIn ? QStringLiteral("Трансляция") : silence ? QStringLiteral("Тишина") : rowTitle;
    title = (playlist ? QStringLiteral("ЭФИР: ") : QString()) + QStringLiteral("Свойства трека \"") + shown + QLatin1Char('"');
    view.caption = title;
    view.titleText = rowTitle;
    view.findVisible = playlist;

    filename = q.text(QStringLiteral("filename"));
    view.filename = filename;
    // An internet stream has no file to miss.
    if (!lineIn && !silence && !isStream(filename) && !QFileInfo::exists(filename)) {
        view.report << QStringLiteral("ФАЙЛ НЕ НАЙДЕН!");
        view.fileMissing = true;
    }

    originalID = int(q.integer(QStringLiteral("originalId")));
    protectedd = int(q.integer(QStringLiteral("protected")));
    onAir = int(q.integer(QStringLiteral("onAir")));
    type = int(q.integer(QStringLiteral("type")));
    const int coldCut = int(q.integer(QStringLiteral("coldCut")));
    // Covers 2, written by the read-only switch, and 10, written by the played switch; a level of
    // 1 stays editable.
    view.readOnly = protectedd > 1;
    view.readOnlyCaption = playlist ? QStringLiteral("Трек в прошлом, только для чтения")
                                    : QStringLiteral("Не изменять, только для чтения");
    view.hidden = q.integer(QStringLiteral("hidden")) == 1;
    // coldCut packs two flags: 1 is the cold start and 2 the cold mix, so 3 sets both. setColdCut
    // builds the same number.
    view.coldStart = coldCut % 2 == 1;
    view.coldMix = coldCut / 2 == 1;
    view.cutByTTS = q.integer(QStringLiteral("cutByTTS")) == 1;
    view.lineIn = lineIn;
    view.silence = silence;
    view.played = protectedd == 10;
    view.playedVisible = App->debug_mode;
    view.decro = q.integer(QStringLiteral("decro")) == 1;
    view.error = q.integer(QStringLiteral("error")) == 1;

    view.comments = q.text(QStringLiteral("comments"));
    view.speech = q.text(QStringLiteral("speech"));
    const int voiceIdx = int(q.integer(QStringLiteral("voiceIdx")));
    // The stored index may point past the voices present now, so it is checked before use and the
    // bare number is shown instead.
    view.voiceText = QStringLiteral("Диктор: ") + (voiceIdx >= 0 && voiceIdx < App->Voices.size()
                                                        ? App->Voices[voiceIdx].name
                                                        : QStringLiteral("голос ") + QString::number(voiceIdx) +
                                                              QStringLiteral(" не установлен"));
    view.rebuildTTS = int(q.integer(QStringLiteral("rebuildTTS")));

    fadeInPos = q.real(QStringLiteral("fadeInPos"));
    fadeOutPos = q.real(QStringLiteral("fadeOutPos"));
    view.fadeOutPos = fadeOutPos;

    format = q.text(QStringLiteral("format"));
    view.formatVisible = type == 1;
    view.formatValues.fill(0);
    // One digit per scale, by position. Missing positions and non-digits stay 0, and digits above
    // 2 become -1: "1x5" gives 1, 0, -1, 0, 0, 0.
    for (int i = 0; i < 6 && i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c.isDigit())
            view.formatValues[i] = c.digitValue() > 2 ? -1 : c.digitValue();
    }

    const double duration = q.real(QStringLiteral("duration"));
    deviation = q.isNull(QStringLiteral("deviation")) ? 1.0 : q.real(QStringLiteral("deviation"));
    view.report << QStringLiteral("ID=") + QString::number(ID) + QStringLiteral(", originalID=") + QString::number(originalID) +
                       QStringLiteral(", type=") + QString::number(type) + QStringLiteral(", владелец ") +
                       q.text(QStringLiteral("userId"));
    const double updated = zsys::sqlDays(q.value(QStringLiteral("updated")));
    view.report << QStringLiteral("Обновлён ") + (updated > 0 ? gentime::dateTimeText(updated) : QStringLiteral("—"));
    view.report << QStringLiteral("Уровень защиты от удаления: ") + QString::number(protectedd);
    // duration is in tenths of a second, so 864000 of them make a day: 1855 is 185.5 s.
    view.report << QStringLiteral("Базовая длительность трека ") + gentime::timeText(duration / 864000) + QStringLiteral(" (") +
                       oneDecimal(duration / 10) + QStringLiteral(" сек)");
    view.report << QStringLiteral("Fade in ") + oneDecimal(fadeInPos) + QStringLiteral(" сек. / fade out ") +
                       oneDecimal(fadeOutPos) + QStringLiteral(" сек. (") + oneDecimal(fadeOutPos / 60) + QStringLiteral("мин.)");
    // A fade-out of 0 counts as not set and raises no warning.
    if (fadeOutPos > 0 && fadeOutPos <= fadeInPos)
        view.report << QStringLiteral("ВНИМАНИЕ! fadeout до fadein!");
    view.report << QStringLiteral("Отклонение ") + oneDecimal(deviation * 86400) + QStringLiteral(" s");
    view.report << QStringLiteral("Громкость ") + QLocale().toString(volume) + QStringLiteral(" = ") + oneDecimal(volume * 100) +
                       QStringLiteral("%") + (silence ? QStringLiteral(" - тишина") : QString());

    view.volumePos = int(std::nearbyint(volume * 100));
    talkTimeSec = q.real(QStringLiteral("talkTime")) / 10;
    view.talkTimeSec = talkTimeSec;
    view.priority = int(q.integer(QStringLiteral("priority")));

    // Only one section opens, and the first match wins: speech, then comments of a row marked with
    // an error, then a non-zero priority, then the options.
    if (!view.speech.isEmpty())
        view.expanded = TTrackPropsView::Speech;
    else if (!view.comments.isEmpty() && view.error) {
        view.expanded = TTrackPropsView::Comments;
        view.commentsRed = true;
    } else if (view.priority != 0)
        view.expanded = TTrackPropsView::Deviation;
    else
        view.expanded = TTrackPropsView::Options;

    // With both fades at 0 the whole duration counts, otherwise the span between them: fades at 2
    // and 182 s give three minutes.
    view.lengthText = gentime::timeText(fadeInPos == 0 && fadeOutPos == 0 ? duration / 864000 : (fadeOutPos - fadeInPos) / 86400);
    bpmValue = q.real(QStringLiteral("bpm"));
    view.bpmText = QString::number(std::nearbyint(bpmValue)) + QStringLiteral(" BPM");

    view.airTimeEnabled = playlist;
    startdatetime = newStartdatetime = zsys::sqlDays(q.value(QStringLiteral("startdatetime")));
    view.startdatetime = startdatetime;
    if (playlist)
        view.airGroupCaption = QStringLiteral("Время выхода в эфир на дату ") + zsys::fromDays(startdatetime).toString(QStringLiteral("dd.MM.yyyy"));
    view.deviationText = deviationText(deviation);

    // Opening the window marks the row as read. The update is issued directly because writeColumn
    // refuses while inited is still false, and it leaves the updated column alone.
    if (q.integer(QStringLiteral("unread")) == 1) {
        auto u = App->FDConnectionTracks.query(QStringLiteral("update ") + tablename + QStringLiteral(" set unread=0 where id=:ID"));
        u.bind(QStringLiteral(":ID"), ID);
        u.exec();
        host().refreshTracks(tablename);
    }
    inited = true;
    return true;
}

// Common path for single-column edits. The column name is spliced into the SQL, so it must be a
// fixed name from the code and not user input; the value is bound. True means the statement was
// run, not that a row matched.
bool TTrackPropsLogic::writeColumn(const char* column, const QVariant& value, bool touchUpdated)
{
    if (!inited || tablename.isEmpty())
        return false;
    auto q = App->FDConnectionTracks.query(QStringLiteral("update ") + tablename + QStringLiteral(" set ") + QLatin1String(column) +
                                           QStringLiteral("=:V") + (touchUpdated ? QStringLiteral(",updated=now()") : QString()) +
                                           QStringLiteral(" where id=:ID"));
    q.bind(QStringLiteral(":V"), value);
    q.bind(QStringLiteral(":ID"), ID);
    q.exec();
    return true;
}

// Copies a library track's new value to the playlist rows whose originalId is this track. Does
// nothing when the open row is itself a playlist row, so an edit there stays with that airing.
// With unprotectedOnly, rows whose protected is not 0 keep their old value.
void TTrackPropsLogic::mirror(const char* column, const QVariant& value, bool unprotectedOnly)
{
    if (isPlaylist())
        return;
    auto q = App->FDConnectionTracks.query(QStringLiteral("update playlist set ") + QLatin1String(column) +
                                           QStringLiteral("=:V,updated=now() where ") +
                                           (unprotectedOnly ? QStringLiteral("protected=0 and ") : QString()) +
                                           QStringLiteral("originalId=:ID"));
    q.bind(QStringLiteral(":V"), value);
    q.bind(QStringLiteral(":ID"), ID);
    q.exec();
}

// An empty title is refused and the stored one stays. The copies in the playlist change only where
// they are unprotected.
bool TTrackPropsLogic::setTitle(const QString& text)
{
    if (text.isEmpty() || !writeColumn("title", text))
        return false;
    title = text;
    mirror("title", text, true);
    return true;
}

bool TTrackPropsLogic::setFilename(const QString& text)
{
    if (!inited)
        return false;
    App->Log(QStringLiteral("sFilenameEdit1Change, inited=-1, filename=") + text);
    writeColumn("filename", text);
    filename = text;
    mirror("filename", text, true);
    return true;
}

// Before loading nothing is changed, not even the fields that some switches set ahead of their
// write.
bool TTrackPropsLogic::setSwitch(Switch which, bool on)
{
    if (!inited)
        return false;
    switch (which) {
    // ReadOnly and Played share the protected column: switching one on replaces the other's value,
    // and switching either off writes 0.
    case ReadOnly:
        return writeColumn("protected", on ? 2 : 0);
    case Hidden:
        return writeColumn("hidden", on ? 1 : 0);
    case Decro:
        return writeColumn("decro", on ? 1 : 0);
    case CutByTTS:
        return writeColumn("cutByTTS", on ? 1 : 0);
    case LineIn:
        lineIn = on;
        return writeColumn("lineIn", on ? 1 : 0);
    case Played:
        // Passes false so that marking a row as played does not renew its updated time.
        return writeColumn("protected", on ? 10 : 0, false);
    // Silence has no column of its own and is volume 0. Switching it off sets full volume, not the
    // level from before.
    case Silence:
        silence = on;
        volume = on ? 0 : 1;
        return writeColumn("volume", volume);
    case Error:
        return writeColumn("error", on ? 1 : 0);
    }
    return false;
}

bool TTrackPropsLogic::setColdCut(bool coldStart, bool coldMix)
{
    return writeColumn("coldCut", (coldStart ? 1 : 0) + (coldMix ? 2 : 0));
}

// Ignored covers text that is not a whole number, such as a lone "-" while typing, and a row not
// loaded yet. Only -5 to 5, both included, is written.
TTrackPropsLogic::PriorityResult TTrackPropsLogic::setPriority(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || !inited)
        return PriorityResult::Ignored;
    if (n < -5 || n > 5)
        return PriorityResult::OutOfRange;
    writeColumn("priority", n);
    return PriorityResult::Written;
}

bool TTrackPropsLogic::setTalkTime(double seconds)
{
    // Cut down to tenths: 12.34 s is stored as 123. The small addend catches sums that land just
    // under a tenth; 0.1 + 0.7 times ten is slightly below 8 and would otherwise be stored as 7.
    const int n = int(std::floor(seconds * 10 + 1e-9));
    if (!writeColumn("talkTime", n))
        return false;
    talkTimeSec = n / 10.0;
    // Unlike title and filename, the talk time also reaches protected playlist rows.
    mirror("talkTime", n, false);
    return true;
}

bool TTrackPropsLogic::setFormat(const QList<int>& values)
{
    QString digits;
    // Clamping keeps each value to a single character, since fillData reads the scales by
    // position: 2, -1, 1 becomes "201".
    for (int i = 0; i < values.size() && i < 6; ++i)
        digits += QString::number(std::clamp(values[i], 0, 9));
    if (!writeColumn("format", digits))
        return false;
    format = digits;
    return true;
}

// Moves a playlist row to another time on its own date and shifts the later rows by the same
// amount. A refusal puts its reason into refusal when that is given, and writes nothing to the
// database.
TTrackPropsLogic::AirTimeResult TTrackPropsLogic::changeAirTime(int secondsOfDay, QString* refusal)
{
    if (!inited || !isPlaylist())
        return AirTimeResult::Unchanged;
    // The whole part of the day number is the date, so only the time of day is replaced.
    newStartdatetime = std::floor(startdatetime) + secondsOfDay * kSecond;
    QString why;
    // The new time must lie at least 10 s ahead of the clock; a played row (protected 10) is
    // refused even then.
    if (newStartdatetime < zsys::Clock::nowDays() + 10 * kSecond)
        why = QStringLiteral(" Н Е А К Т У А Л Ь Н О Е   В Р Е М Я ! ");
    else if (protectedd == 10)
        why = QStringLiteral(" Т Р Е К   У Ж Е   Б Ы Л ");
    if (!why.isEmpty()) {
        if (refusal)
            *refusal = why;
        return AirTimeResult::Refused;
    }
    // Day fractions are not exact in floating point, so a difference under a millisecond counts as
    // no move.
    if (std::fabs(newStartdatetime - startdatetime) < 0.001 * kSecond)
        return AirTimeResult::Unchanged;
    // A hand-set time gets a deviation of at most 15 s: "any" (1.0) becomes 15 s, while 5 s or
    // exact stays. The negated test also sends a NaN to 15 s.
    const double newDeviation = !(deviation <= 15 * kSecond) ? 15 * kSecond : deviation;
    auto& db = App->FDConnectionTracks;
    {
        // Both updates are committed together, and the order matters: were the row itself written
        // first, a move to a later time would put it past OLD and shift it twice. Moving 12:00 to
        // 12:05 turns a following 12:03 into 12:08; rows at exactly the old time stay.
        zsys::SqlTransaction tx(db);
        // Only timed rows move: the marker row holds a text date and must keep it.
        auto move = db.query(QStringLiteral("update ") + tablename +
                             QStringLiteral(" set startdatetime=startdatetime+:DIFF where startdatetime>:OLD and type>0 "
                                            "and typeof(startdatetime) in ('integer','real')"));
        move.bind(QStringLiteral(":DIFF"), newStartdatetime - startdatetime);
        move.bind(QStringLiteral(":OLD"), startdatetime);
        move.exec();
        auto row = db.query(QStringLiteral("update ") + tablename +
                            QStringLiteral(" set updated=now(), startdatetime=:STARTDATETIME, deviation=:DEVIATION where id=:ID"));
        row.bind(QStringLiteral(":STARTDATETIME"), newStartdatetime);
        row.bind(QStringLiteral(":DEVIATION"), newDeviation);
        row.bind(QStringLiteral(":ID"), ID);
        row.exec();
        tx.commit();
    }
    // The fields follow only after the commit, so they keep matching the table if a statement
    // throws.
    startdatetime = newStartdatetime;
    deviation = newDeviation;
    deviationChanged = false;
    airTimeWritten();
    return AirTimeResult::Moved;
}

// Shared ending of a change to air time or deviation: the list is refreshed first, then a playlist
// is also sanitized.
void TTrackPropsLogic::airTimeWritten()
{
    host().refreshTracks(tablename);
    if (isPlaylist())
        host().sanitizePlaylist();
}

// Sets the air time to so many seconds from now, with a deviation of 15 s. tomorrow tells whether
// the row's date, after the attempt, lies beyond today.
TTrackPropsLogic::AirTimeResult TTrackPropsLogic::fromNow(int seconds, bool* tomorrow, QString* refusal)
{
    // Set in memory first, so that changeAirTime stores it in the same update as the time. If the
    // move is refused, it stays pending for commitDeviation.
    typeDeviation(QStringLiteral("15"));
    const QDateTime now = zsys::Clock::now();
    // Wraps at midnight: 23:59:50 plus 30 s gives 00:00:20. The date still comes from the row, so
    // on a row dated today that time is refused as past.
    const int secs = (now.time().msecsSinceStartOfDay() / 1000 + seconds) % 86400;
    const AirTimeResult r = changeAirTime(secs, refusal);
    if (tomorrow)
        *tomorrow = std::floor(startdatetime) > std::floor(zsys::Clock::nowDays());
    return r;
}

// Inverse of typeDeviation: a day or more reads as "any", 0 as "exact", and the rest as whole
// seconds.
QString TTrackPropsLogic::deviationText(double days)
{
    if (days >= 1)
        return QStringLiteral("любое");
    if (days == 0)
        return QStringLiteral("точно");
    return QString::number(std::nearbyint((days - std::floor(days)) * 86400));
}

// Takes the text into memory only; commitDeviation writes it. True means the value changed.
bool TTrackPropsLogic::typeDeviation(const QString& text)
{
    if (!inited)
        return false;
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // A whole number is seconds and the word for "exact" is 0; other text, an empty field
    // included, means "any", a full day.
    const double v = ok ? n * kSecond : text.trimmed() == QStringLiteral("точно") ? 0.0 : 1.0;
    if (v == deviation)
        return false;
    deviation = v;
    deviationChanged = true;
    return true;
}

// Writes only a pending change, so calling it again, for instance on each loss of focus, costs no
// further update or refresh.
bool TTrackPropsLogic::commitDeviation()
{
    if (!inited || !deviationChanged || tablename.isEmpty())
        return false;
    const QString sql = QStringLiteral("update ") + tablename + QStringLiteral(" set updated=now(), deviation=:DEVIATION where id=:ID");
    App->Log(sql + QStringLiteral(" (DEVIATION=") + QString::number(deviation * 86400) + QStringLiteral(" s, ID=") +
             QString::number(ID) + QLatin1Char(')'));
    auto q = App->FDConnectionTracks.query(sql);
    q.bind(QStringLiteral(":DEVIATION"), deviation);
    q.bind(QStringLiteral(":ID"), ID);
    q.exec();
    deviationChanged = false;
    airTimeWritten();
    return true;
}

QString TTrackPropsLogic::deviationButton(int seconds)
{
    const QString text = seconds >= 86400 ? QStringLiteral("любое") : seconds == 0 ? QStringLiteral("точно") : QString::number(seconds);
    typeDeviation(text);
    // Forces the write even when typeDeviation found the value unchanged; before loading it stays
    // false and commitDeviation returns at once.
    deviationChanged = inited;
    commitDeviation();
    return text;
}

// Only speech edits raise flags. Comments need none, because ok writes them each time.
void TTrackPropsLogic::memoEdited(bool speech)
{
    if (!inited || !speech)
        return;
    refreshTracks = true;
    speechEdited = true;
    if (!isPlaylist())
        synchPlaylist = true;
}

// Saves both memos, then does the follow-up work that memoEdited asked for. The flags are cleared
// on the way, so a second call does not repeat the copying or the speaking.
void TTrackPropsLogic::ok(const QString& comments, const QString& speech)
{
    if (tablename.isEmpty())
        return;
    // Kept in a local because the flag is cleared before the speech is handed over at the end.
    const bool spoken = speechEdited;
    // rebuildTTS is reset only when the speech was edited; a change to the comments alone leaves
    // it as it is.
    const QString set = QStringLiteral(" set updated=now(), comments=:COMMENTS, ") +
                        (spoken ? QStringLiteral(" rebuildTTS=0, ") : QString()) + QStringLiteral(" speech=:SPEECH ");
    speechEdited = false;
    auto& db = App->FDConnectionTracks;
    auto q = db.query(QStringLiteral("update ") + tablename + set + QStringLiteral(" where id=:ID"));
    q.bind(QStringLiteral(":COMMENTS"), comments);
    q.bind(QStringLiteral(":SPEECH"), speech);
    q.bind(QStringLiteral(":ID"), ID);
    q.exec();
    if (synchPlaylist) {
        synchPlaylist = false;
        // The copy goes to all playlist rows of this track, protected ones too, and carries the
        // comments along with the speech.
        auto m = db.query(QStringLiteral("update playlist") + set + QStringLiteral(" where originalID=:ID"));
        m.bind(QStringLiteral(":COMMENTS"), comments);
        m.bind(QStringLiteral(":SPEECH"), speech);
        m.bind(QStringLiteral(":ID"), ID);
        m.exec();
        host().sanitizePlaylist();
    }
    if (refreshTracks) {
        refreshTracks = false;
        host().refreshTracks(QStringLiteral("tracks"));
    }
    if (spoken && !speech.isEmpty())
        App->speak(true, speechId(), speech, false, true);
}

// Returns an empty string once the delete has run, otherwise the reason to show.
QString TTrackPropsLogic::deleteRow()
{
    if (tablename.isEmpty())
        return QStringLiteral("Трек ИЗЪЯТ");
    auto& db = App->FDConnectionTracks;
    // Asked again: the row may have gone on air since the window opened.
    auto a = db.query(QStringLiteral("select onAir from ") + tablename + QStringLiteral(" where id=:ID"));
    a.bind(QStringLiteral(":ID"), ID);
    if (a.next() && a.integerAt(0) == 1)
        return QStringLiteral("Трек сейчас в эфире — удалить нельзя");
    auto q = db.query(QStringLiteral("delete from ") + tablename + QStringLiteral(" where id=:ID"));
    q.bind(QStringLiteral(":ID"), ID);
    q.exec();
    // The row is gone, so edits arriving from a window still open are dropped from here on.
    inited = false;
    host().refreshTracks(tablename);
    return {};
}

// Shows the counterpart in the other list: an airing leads to its original in the library, a
// library track to its earliest airing. A track without airings still gets the library search.
void TTrackPropsLogic::find()
{
    if (isPlaylist()) {
        host().locatePlaylistRow(ID);
        host().searchInTracks(originalID);
        host().blinkCurrentRow(QStringLiteral("tracks"), true);
        return;
    }
    auto q = App->FDConnectionTracks.query(
        QStringLiteral("select id from playlist where originalId=:ID order by startdatetime, id limit 1"));
    q.bind(QStringLiteral(":ID"), ID);
    if (q.next())
        host().locatePlaylistRow(int(q.integerAt(0)));
    host().searchInTracks(ID);
    host().blinkCurrentRow(QStringLiteral("playlist"), true);
}

// Number of the library track behind the row; 0 when a playlist row has no original, which
// storeFades uses to choose its target.
int TTrackPropsLogic::trackId() const
{
    if (!isPlaylist())
        return ID;
    return originalID > 0 ? originalID : 0;
}

// Speech belongs to the original, so an airing passes its originalID, here without the check
// trackId makes.
int TTrackPropsLogic::speechId() const { return isPlaylist() ? originalID : ID; }

// Follows the slider while it moves and touches only the sound and the field; volumeRelease does
// the database write. Position 75 gives a volume of 0.75.
void TTrackPropsLogic::volumeLive(int position)
{
    volume = position / 100.0;
    if (!inited)
        return;
    // Library tracks are heard on player 0, airings on the player now current; an index outside
    // the list is dropped.
    const int player = isPlaylist() ? host().currentPlayerNo() : 0;
    if (player < 0 || player >= int(App->bassPlayers.size()))
        return;
    const TPlayer& p = App->bassPlayers[player];
    // Both file and ID must match, or the slider would change the volume of some other track
    // loaded there. Players other than 0 must also be playing.
    if (p.filename == filename && p.ID == ID && (player == 0 || App->bassIsPlay(player)))
        App->bassSetVol(player, float(volume), 0);
}

void TTrackPropsLogic::volumeRelease()
{
    if (!inited || tablename.isEmpty())
        return;
    auto& db = App->FDConnectionTracks;
    // Rows already played (protected 10) keep the volume they had, except one still on air. The
    // brackets keep the "or" from swallowing the row condition appended after it.
    const QString set = QStringLiteral(" set volume=:VOL,updated=now() where (protected<>10 or onAir=1) and ");
    QStringList statements;
    if (!isPlaylist()) {
        statements << QStringLiteral("update tracks") + set + QStringLiteral("(id=:ID)")
                   << QStringLiteral("update playlist") + set + QStringLiteral("originalId=:ID");
    } else if (originalID > 0) {
        // A change on one airing reaches its original and the other airings of that original.
        statements << QStringLiteral("update playlist") + set + QStringLiteral("(id=:ID or originalId=:ORIG)")
                   << QStringLiteral("update tracks") + set + QStringLiteral("id=:ORIG");
    } else {
        // No original: the row alone, never a track that happens to share its number.
        statements << QStringLiteral("update playlist") + set + QStringLiteral("(id=:ID)");
    }
    for (const QString& sql : statements) {
        App->Log(QStringLiteral("AdvTrackBar31Changed: ") + sql);
        auto q = db.query(sql);
        q.bind(QStringLiteral(":VOL"), volume);
        // The statements use different parameters, so each is bound only where its name occurs;
        // ":ORIG" does not contain ":ID".
        if (sql.contains(QLatin1String(":ID")))
            q.bind(QStringLiteral(":ID"), ID);
        if (sql.contains(QLatin1String(":ORIG")))
            q.bind(QStringLiteral(":ORIG"), originalID);
        q.exec();
    }
    host().refreshTracks(tablename);
}

// Keeps the fades in the fields even before loading, but stores them only afterwards. The current
// volume is saved along with them.
void TTrackPropsLogic::storeFades(double fadeInSec, double fadeOutSec)
{
    fadeInPos = fadeInSec;
    fadeOutPos = fadeOutSec;
    if (!inited)
        return;
    // With a library track behind the row, saving goes through App under that track's number; only
    // a row without one is updated directly, by its own ID.
    if (const int track = trackId(); track > 0) {
        App->saveWaveFadeInOutVolBpm(track, volume, fadeInSec, fadeOutSec, 0);
        return;
    }
    auto q = App->FDConnectionTracks.query(QStringLiteral(
        "update playlist set volume=:VOLUME,fadeInPos=:FADEIN,fadeOutPos=:FADEOUT,updated=now() where id=:ID"));
    q.bind(QStringLiteral(":VOLUME"), volume);
    q.bind(QStringLiteral(":FADEIN"), fadeInSec);
    q.bind(QStringLiteral(":FADEOUT"), fadeOutSec);
    q.bind(QStringLiteral(":ID"), ID);
    q.exec();
}
