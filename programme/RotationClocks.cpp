/*
 * Turns the rotator settings into clocks and back, and finds the clock that applies to an hour.
 * loadClocks and saveClocks use the same key names and rely on two pairs of converters, one for
 * times of day and one for patterns, so a change to one side of a pair needs the same change on
 * the other. Times are held as fractions of a day and are compared by their hour alone.
 */
#include "programme/RotationClocks.h"

#include "platform/sys/IniFile.h"

#include <QTime>
#include <algorithm>
#include <cmath>

namespace {
const QString kSection = QStringLiteral("rotator");

// Rounds to milliseconds before dividing, so a fraction such as 23.0 / 24 cannot slip into the
// hour before. A value that rounds up to a full day counts as hour 0.
int hourOfTime(double days)
{
    const double frac = days - std::floor(days);
    qint64 ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000)
        ms = 0;
    return static_cast<int>(ms / 3600000);
}
}  // namespace

// Both ends are included: 10:00 to 12:00 covers hours 10, 11 and 12. The range does not run over
// midnight, so a start hour later than the end hour covers nothing.
bool TformatClock::coversHour(int h) const { return hourOfTime(timeFrom) <= h && h <= hourOfTime(timeTo); }

namespace rotation {

// Scales beyond the end of the code stay at 1: "3x0" gives 2, 1, 0, 1, 1, 1.
std::array<qint8, 6> formatLevels(const QString& format)
{
    std::array<qint8, 6> out{1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 6 && i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out[i] = static_cast<qint8>(std::min(c.unicode() - '0', 2));
    }
    return out;
}

RepeatWindows RepeatWindows::read(const zsys::IniFile& ini)
{
    RepeatWindows w;
    for (int i = 0; i < 3; ++i)
        w.hours[i] = ini.readInteger(kSection, QStringLiteral("rotationHours%1").arg(i), w.hours[i]);
    w.strict = ini.readBool(kSection, QStringLiteral("rotationHoursStrict"), true);
    return w;
}

TatPositions parsePattern(const QString& text)
{
    TatPositions out;
    out.reserve(text.size());
    // isDigit also accepts digits of other scripts, whose codes would give wrong values; the limit
    // of 128 keeps to 0..9.
    for (const QChar c : text)
        out.push_back(c.isDigit() && c.unicode() < 128 ? static_cast<qint8>(c.unicode() - '0') : qint8(1));
    return out;
}

QString patternText(const TatPositions& pattern)
{
    QString s;
    for (qint8 v : pattern)
        s += QString::number(v);
    return s;
}

// Tries clock times first, then a plain number whose whole days are dropped: "1,25" gives 0.25,
// which is 06:00. Text that fits neither gives def.
double parseTimeOfDay(const QString& text, double def)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return def;
    for (const char* fmt : {"H:mm:ss", "H:mm"}) {
        const QTime time = QTime::fromString(t, QString::fromLatin1(fmt));
        if (time.isValid())
            return time.msecsSinceStartOfDay() / 86400000.0;
    }
    // A day fraction, as some older files hold it.
    bool ok = false;
    const double d = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? d - std::floor(d) : def;
}

QString timeOfDayText(double days)
{
    const double frac = days - std::floor(days);
    qint64 ms = std::llround(frac * 86400000.0);
    // Without this wrap QTime would be invalid and the text empty.
    if (ms >= 86400000)
        ms = 0;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)).toString(QStringLiteral("HH:mm:ss"));
}

TformatClocks loadClocks(const zsys::IniFile& ini)
{
    const int n = std::max(ini.readInteger(kSection, QStringLiteral("clockAmount"), 0), 1);
    TformatClocks clocks(n);
    for (int i = 0; i < n; ++i) {
        const QString p = QStringLiteral("clock%1").arg(i);
        TformatClock& c = clocks[i];
        c.title = ini.readString(kSection, p + QStringLiteral("title"), QStringLiteral("Клок №%1").arg(i + 1));
        c.timeFrom = parseTimeOfDay(ini.readString(kSection, p + QStringLiteral("from")), 0.0);
        c.timeTo = parseTimeOfDay(ini.readString(kSection, p + QStringLiteral("to")), 23.0 / 24);
        for (int j = 0; j < 6; ++j)
            c.formats[j].atPosition = parsePattern(ini.readString(kSection, p + QStringLiteral("format%1").arg(j)));
    }
    return clocks;
}

void saveClocks(zsys::IniFile& ini, const TformatClocks& clocks)
{
    // Every write replaces the file: a key that already holds its value is left alone.
    const auto put = [&ini](const QString& key, const QString& value) {
        // The existence test matters for empty values: a missing key reads as empty too, and would
        // otherwise never be written.
        if (!ini.valueExists(kSection, key) || ini.readString(kSection, key) != value)
            ini.writeString(kSection, key, value);
    };
    put(QStringLiteral("clockAmount"), QString::number(clocks.size()));
    for (int i = 0; i < clocks.size(); ++i) {
        const QString p = QStringLiteral("clock%1").arg(i);
        const TformatClock& c = clocks[i];
        put(p + QStringLiteral("title"), c.title);
        put(p + QStringLiteral("from"), timeOfDayText(c.timeFrom));
        put(p + QStringLiteral("to"), timeOfDayText(c.timeTo));
        for (int j = 0; j < 6; ++j)
            put(p + QStringLiteral("format%1").arg(j), patternText(c.formats[j].atPosition));
    }
}

int clockOfHour(const TformatClocks& clocks, int hour)
{
    int found = -1;
    for (int i = 0; i < clocks.size(); ++i)
        if (clocks[i].coversHour(hour))
            found = i;
    return found;
}

}  // namespace rotation
