/*
 * Turns input reports of a device into named events by comparing chosen byte columns with learned
 * values. InitIt loads slots 1 to 20 from the settings, and learn rewrites one slot's keys and
 * calls InitIt again. ShowRead goes over the actions twice for a report: first it marks matches
 * and arms their codes, then it fires armed codes as the mode demands. ShitHappens supplies the
 * event's text, which goes to the history callback. Logging runs beside this and switches itself
 * off at the size cap or when the file can't be opened.
 */
#include "settings/logic/PedalLearner.h"

#include "platform/sys/Clock.h"
#include "platform/sys/IniFile.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <cstdlib>

namespace zset {

namespace {
const QString kUsb = QStringLiteral("USB");
// Builds the settings key of one action's field: 3 and "item" give "LearnBox3_item".
QString key(int n, const char* suffix) { return QStringLiteral("LearnBox%1_%2").arg(n).arg(QLatin1String(suffix)); }
}  // namespace

PedalLearner::PedalLearner(Ports ports) : ports_(std::move(ports))
{
    // The list must have its full length from the start, since InitIt and ShowRead assign lines by
    // index.
    for (int i = 0; i < kResultLines; ++i)
        resultLines << QStringLiteral("n/a");
}

QString PedalLearner::now() const
{
    return ports_.timeText ? ports_.timeText() : QLocale::system().toString(zsys::Clock::now().time(), QLocale::LongFormat);
}

QSet<int> PedalLearner::parseExcluded(const QString& text)
{
    // Pieces that are no decimal byte are dropped without a message: "3, 300; x; 7" gives {3, 7}.
    QSet<int> set;
    for (const QString& piece : text.split(QRegularExpression(QStringLiteral("[,;]")))) {
        bool ok = false;
        const int v = piece.trimmed().toInt(&ok);
        if (ok && v >= 0 && v <= 255)
            set.insert(v);
    }
    return set;
}

quint8 PedalLearner::parseHexByte(const QString& text)
{
    bool ok = false;
    // Spaces go first, even inner ones, so "1 F" reads as 31. Only the low byte is kept: "1FF"
    // gives 255.
    const qulonglong v = QString(text).remove(QLatin1Char(' ')).toULongLong(&ok, 16);
    return ok ? quint8(v & 0xFF) : 0;
}

void PedalLearner::resetActions()
{
    for (auto& a : actions) {
        // Clears the run state only; what was learned stays. A time of -1 also lets the next event
        // pass the spacing check.
        a.a_time = -1;
        a.shit = -1;
        a.is_shit = false;
    }
}

void PedalLearner::InitIt()
{
    zsys::IniFile* ini = ports_.ini;
    for (int n = 1; n <= kActions; ++n) {
        TLearnedAction& a = actions[n];
        // Without a settings file the actions keep their current values, and the result lines are
        // still rebuilt from them.
        if (ini) {
            a._item = ini->readInteger(kUsb, key(n, "item"), -1);
            a._value = parseHexByte(ini->readString(kUsb, key(n, "value"), QStringLiteral("0")));
            a._p = ini->readBool(kUsb, key(n, "p"), true);
            a._iskls = ini->readString(kUsb, key(n, "iskl"), QString());
        }
        // ShowRead uses this number as an index into eight columns, so anything outside 0..7 from
        // the settings becomes "not learned".
        if (a._item < -1 || a._item > 7)
            a._item = -1;
        a._iskl = parseExcluded(a._iskls);
        // A learned line reads, for example, "№2 = 127 o1 - 0,255": column, value in decimal,
        // exact flag, exclusions. Actions 19 and 20 have no line.
        if (n <= kResultLines)
            resultLines[n - 1] = a._item == -1 ? QStringLiteral("n/a")
                                               : QStringLiteral("№%1 = %2 o%3 - %4")
                                                     .arg(a._item)
                                                     .arg(a._value)
                                                     .arg(a._p ? 1 : 0)
                                                     .arg(a._iskls);
    }
    // An open log is left alone, so the reloads made by learn add no second "started" line. A file
    // already at the cap is not opened again.
    if (logAll && !myLog_ && !ports_.logFile.isEmpty()) {
        QFile f(ports_.logFile);
        if (f.size() < kLogCap && f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            myLog_ = true;
            // logLine opens the file by itself, so this handle is closed first; the open here only
            // proves that writing works.
            f.close();
            logLine(now() + QStringLiteral("-started"));
        }
    }
}

void PedalLearner::logLine(const QString& line)
{
    if (!myLog_)
        return;
    // The file is opened anew for each line and closed on return. One failed open ends logging
    // until InitIt starts it again.
    QFile f(ports_.logFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        myLog_ = false;
        return;
    }
    f.write((line + QStringLiteral("\r\n")).toUtf8());
    // Checked after the write, so the line that crosses the cap is kept, followed by one closing
    // note.
    if (f.size() > kLogCap) {
        // A device sending 125 reports a second would fill the disk.
        f.write((now() + QStringLiteral("-остановлено, превышен размер ") + QString::number(f.size()) +
                 QStringLiteral("\r\n"))
                    .toUtf8());
        myLog_ = false;
    }
}

void PedalLearner::closeLog()
{
    if (!myLog_)
        return;
    logLine(now() + QStringLiteral("-closed"));
    myLog_ = false;
}

std::array<quint8, 8> PedalLearner::columns(const QByteArray& data)
{
    std::array<quint8, 8> c{};
    // Byte 0 is skipped and a short report is padded: three data bytes fill columns 0 and 1, and
    // the other six read 0.
    for (int k = 0; k < 8; ++k)
        c[size_t(k)] = k + 1 < data.size() ? quint8(data[k + 1]) : 0;
    return c;
}

std::array<quint8, 8> PedalLearner::ShowRead(const QByteArray& data)
{
    const auto col = columns(data);
    // Ignored reports are neither logged nor matched, but the caller still gets the columns to
    // show.
    if (ignoreReports)
        return col;
    const QString stamp = zsys::Clock::now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
    if (logAll && myLog_) {
        QStringList boxes;
        for (quint8 b : col)
            boxes << QString::asprintf("%.2x ", unsigned(b));
        logLine(stamp + QLatin1Char(' ') + boxes.join(QLatin1Char(' ')));
    }
    for (int n = 1; n <= kActions; ++n) {
        TLearnedAction& a = actions[n];
        // The match flag belongs to this report alone, while the armed code in shit lives on
        // between reports; firing on release depends on that.
        a.is_shit = false;
        if (a._item < 0)
            continue;
        const int b = col[size_t(a._item)];
        // An exclusion beats a match: the action counts as not matching even when the byte equals
        // the learned value.
        if (a._iskl.contains(b)) {
            if (logAll && myLog_)
                logLine(stamp + QStringLiteral(" исключение![action=%1] %2").arg(n).arg(b));
            continue;
        }
        // Inexact matching allows 50 either way: a learned 100 accepts 50..150. The comparison is
        // made in int, so 250 accepts 200..255 and does not wrap round to small values.
        if (std::abs(b - int(a._value)) <= (a._p ? 0 : 50)) {
            a.is_shit = true;
            a.shit = n * 10;
            if (n <= kResultLines)
                resultLines[n - 1] = QStringLiteral("[") + now() + QStringLiteral("]-");
        }
    }
    for (int n = 1; n <= kActions; ++n) {
        TLearnedAction& a = actions[n];
        // With mode 0 an armed action fires while it matches, so each matching report fires it.
        // Otherwise it waits for the first report that no longer matches. Example: learned 1,
        // bytes 1, 1, 0 give two events in mode 0 and one in mode 1.
        if (a.shit < 0 || a.is_shit == (mode != 0))
            continue;
        const int what = a.shit;
        // The code is taken and cleared before the event is handled, so one arming gives one
        // event.
        a.shit = -1;
        const QString text = ShitHappens(what, a.a_time);
        // Set after ShitHappens has compared the previous time. A refused event renews it too, so
        // the spacing is counted from the last attempt, not from the last accepted one.
        a.a_time = zsys::Clock::now().toMSecsSinceEpoch();
        if (ports_.history)
            ports_.history(QStringLiteral("[") + now() + QStringLiteral("]") + text);
    }
    return col;
}

QString PedalLearner::ShitHappens(int what, qint64 a_time)
{
    QString text;
    double spacingMs = 0;
    // The codes are action numbers times ten. Spacings are written as fractions of a day: 0.00001
    // is 864 ms, 0.000006 is 518.4 ms and 0.000016 is 1382.4 ms. Actions 1 to 4 have none.
    switch (what) {
    case 10:
        text = QStringLiteral("LEFT");
        break;
    case 20:
        text = QStringLiteral("RIGHT");
        break;
    case 30:
        text = QStringLiteral("Микрофон включен");
        break;
    case 40:
        text = QStringLiteral("Спутник сигнализирует");
        break;
    case 50:
        text = QStringLiteral("NEXT TRACK");
        spacingMs = 0.00001 * 86400000.0;
        break;
    case 60:
        text = QStringLiteral("ЦЕНТРОВКА");
        spacingMs = 0.000006 * 86400000.0;
        break;
    default:
        if (what >= 70 && what <= 900) {
            // Action 7 (code 70) gives FX0 and action 20 (code 200) gives FX13.
            text = QStringLiteral("FX") + QString::number(what / 10 - 7);
            spacingMs = 0.000016 * 86400000.0;
        }
        break;
    }
    // The refusal replaces the event's name, so the history shows the attempt without saying which
    // action it was.
    if (spacingMs > 0 && a_time >= 0 && double(zsys::Clock::now().toMSecsSinceEpoch() - a_time) <= spacingMs)
        text = QStringLiteral(" отклонено, мало прошло");
    return text;
}

void PedalLearner::learn(int n, int column, const QString& valueText, bool exact, const QString& excluded)
{
    if (!ports_.ini || n < 1 || n > kActions)
        return;
    // The four keys must match those InitIt reads, because the new values reach memory only
    // through the reload below.
    ports_.ini->writeInteger(kUsb, key(n, "item"), column);
    ports_.ini->writeString(kUsb, key(n, "value"), QString(valueText).remove(QLatin1Char(' ')));
    ports_.ini->writeBool(kUsb, key(n, "p"), exact);
    ports_.ini->writeString(kUsb, key(n, "iskl"), excluded);
    InitIt();
}

QByteArray PedalLearner::writeReport(const QStringList& boxes, int length, QStringList* shown)
{
    // A length of zero or less gives an empty report; the boxes are still parsed and appended to
    // shown.
    QByteArray report(std::max(length, 0), '\0');
    for (int k = 0; k < 8; ++k) {
        const quint8 v = parseHexByte(boxes.value(k));
        if (shown)
            shown->append(QString::asprintf("%.2x", unsigned(v)));
        // Byte 0 stays zero as the id. Boxes beyond the length are left out: length 5 carries only
        // the first four.
        if (k + 1 < report.size())
            report[k + 1] = char(v);
    }
    return report;
}

QByteArray PedalLearner::testReport(int column, quint8 value)
{
    QByteArray r(10, '\0');
    // A column outside 0..7 leaves the report all zeros.
    if (column >= 0 && column < 8)
        r[column + 1] = char(value);
    return r;
}

}  // namespace zset
