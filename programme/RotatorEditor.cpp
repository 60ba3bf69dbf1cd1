/*
 * Holds the editing logic behind the rotator grid, apart from any widget. gridRow tells what a
 * grid row shows, and the Editor methods change the clocks through clicks, menu items and clock
 * commands. lastCursor is shared state: N3Click and the clock commands act on the place it holds,
 * so it must be set before they are called. Pattern values carry the level as v mod 3 and are
 * pinned from 3 up, a rule that each edit keeps.
 */
#include "programme/RotatorEditor.h"

#include "core/FormatScales.h"
#include "platform/sys/Sqlite.h"
#include "programme/GeneratorTime.h"

#include <algorithm>
#include <cmath>

namespace rotator {

using gentime::roundHalfEven;

// Below a clock's header each scale takes four rows: its own header, then high, normal and low.
// For s = 7, (7 - 1) / 4 gives scale 1 and the remainder 2 gives level 1. The row right after the
// last clock is the one for adding; rows outside the grid keep the default kind.
GridRow gridRow(int row, int clockCount)
{
    GridRow r;
    if (row < 0)
        return r;
    if (row == clockCount * kRowsPerClock) {
        r.kind = GridRow::AddClock;
        return r;
    }
    if (row > clockCount * kRowsPerClock)
        return r;
    r.clock = row / kRowsPerClock;
    const int s = row % kRowsPerClock;
    if (s == 0) {
        r.kind = GridRow::ClockHeader;
        return r;
    }
    r.scale = (s - 1) / 4;
    const int kind = (s - 1) % 4;
    if (kind == 0) {
        r.kind = GridRow::ScaleHeader;
    } else {
        r.kind = GridRow::Level;
        r.level = 3 - kind;  // high, normal, low
    }
    return r;
}

// Splits the pattern into a low and a high share, with a normal position counting half to each.
// For 2, 2, 1, 1, 0 low is (1 + 1) / 5 = 40% and high is (2 + 1) / 5 = 60%. An empty pattern gives
// 50% each.
QString averageHint(const TatPositions& pattern, int scale)
{
    double low = 0.5, high = 0.5;
    if (!pattern.isEmpty()) {
        int n[3] = {0, 0, 0};
        // Pinned values fold onto their level, 5 to 2. The added 3 keeps the index from going
        // negative, as % in C++ keeps the sign.
        for (qint8 v : pattern)
            ++n[((v % 3) + 3) % 3];
        const double count = pattern.size();
        low = (n[0] + n[1] / 2.0) / count;
        high = (n[2] + n[1] / 2.0) / count;
    }
    const auto& names = songScales()[std::clamp(scale, 0, kSongScaleCount - 1)].shortNames;
    QString hint;
    if (low > 0.01)
        hint = QString::fromUtf8(names[0]) + QLatin1Char(' ') + QString::number(roundHalfEven(low * 100)) + QLatin1Char('%');
    if (high > 0.01) {
        if (!hint.isEmpty())
            hint += QLatin1Char('/');
        hint += QString::number(roundHalfEven(high * 100)) + QStringLiteral("% ") + QString::fromUtf8(names[2]);
    }
    return hint.isEmpty() ? QStringLiteral("Норма") : hint;
}

// A click on another level sets it unpinned, and a click on the present level switches the pin: 2
// becomes 5, then 2 again. A click past the end lengthens the pattern, with level 0 in the
// positions between.
void Editor::levelClick(int clock, int scale, int level, int pos)
{
    if (clock < 0 || clock >= clocks.size() || scale < 0 || scale >= kSongScaleCount || level < 0 || level > 2 || pos < 0)
        return;
    TatPositions& p = clocks[clock].formats[scale].atPosition;
    if (pos >= p.size()) {
        p.resize(pos + 1, 0);
        lastCursor.justIncreased = true;
        p[pos] = qint8(level);
    } else if (p[pos] % 3 == level) {
        p[pos] = qint8(p[pos] >= 3 ? level : level + 3);
    } else {
        p[pos] = qint8(level);
    }
}

// Returns false and changes nothing when the cursor is not on an existing position. Insert puts a
// 0 before that position and moves the rest to the right.
bool Editor::N3Click(MenuItem item)
{
    const Cursor c = lastCursor;
    if (c.clockIdx < 0 || c.clockIdx >= clocks.size() || c.formatIdxInClock < 0 || c.formatIdxInClock >= kSongScaleCount)
        return false;
    TatPositions& p = clocks[c.clockIdx].formats[c.formatIdxInClock].atPosition;
    if (c.ACol < 0 || c.ACol >= p.size())
        return false;
    switch (item) {
    case MenuItem::Insert:
        p.insert(c.ACol, qint8(0));
        break;
    case MenuItem::Pin: {
        // The level comes from the row under the cursor, not from the value in the cell: a 1
        // pinned from the high row becomes 5.
        const int level = std::clamp(c.posInFormat, 0, 2);
        p[c.ACol] = qint8(p[c.ACol] >= 3 ? level : level + 3);
        break;
    }
    case MenuItem::Delete:
        p.remove(c.ACol);
        break;
    }
    return true;
}

// Also writes the corrected index back, so the -1 left by deleteClock and moveClock turns into the
// first clock.
int Editor::selectedClock()
{
    lastCursor.clockIdx = std::clamp(lastCursor.clockIdx, 0, std::max(0, int(clocks.size()) - 1));
    return lastCursor.clockIdx;
}

bool Editor::rollUp()
{
    const int sel = selectedClock();
    bool changed = false;
    for (int i = 0; i < clocks.size(); ++i) {
        const bool hide = i != sel;
        if (clocks[i].hidden != hide) {
            clocks[i].hidden = hide;
            changed = true;
        }
    }
    return changed;
}

TformatClock Editor::newClockDefaults() const
{
    TformatClock c;
    // The new clock starts one hour after the last one ends: an end of 23:00 leads to 24, which
    // wraps to 00. The small addend below keeps a product just under a whole hour from falling
    // into the hour before.
    const double next = clocks.isEmpty() ? 0.0 : clocks.last().timeTo + 1.0 / 24;
    // Only the hour counts; past midnight it starts again from 00.
    const double hour = std::fmod(std::floor(next * 24 + 1e-6), 24.0) / 24;
    c.timeFrom = c.timeTo = hour;
    c.title = QStringLiteral("Клок №") + QString::number(clocks.size() + 1);
    return c;
}

int Editor::appendClock(const TformatClock& clock)
{
    clocks.append(clock);
    lastCursor.clockIdx = int(clocks.size()) - 1;
    return lastCursor.clockIdx;
}

// The last remaining clock cannot be deleted, so the list never becomes empty this way.
bool Editor::deleteClock(int idx)
{
    if (clocks.size() <= 1 || idx < 0 || idx >= clocks.size())
        return false;
    clocks.remove(idx);
    lastCursor.clockIdx = -1;
    return true;
}

// Moves the selected clock up one place; the first goes round to the end. Order matters because
// clockOfHour picks the last clock that covers an hour.
bool Editor::moveClock()
{
    if (clocks.size() < 2)
        return false;
    const int sel = selectedClock();
    if (sel == 0)
        clocks.append(clocks.takeFirst());
    else
        std::swap(clocks[sel], clocks[sel - 1]);
    lastCursor.clockIdx = -1;
    return true;
}

void Editor::recalcHints()
{
    for (auto& clock : clocks)
        for (int s = 0; s < kSongScaleCount; ++s) {
            clock.formats[s].averageHint = averageHint(clock.formats[s].atPosition, s);
            clock.formats[s].resultingHint.clear();
        }
}

int Editor::columnCount() const
{
    int longest = 15;
    for (const auto& clock : clocks)
        for (const auto& f : clock.formats)
            longest = std::max(longest, int(f.atPosition.size()));
    return longest + 2;
}

// All codes are checked before the clock is touched, so a failure leaves its patterns as they
// were. Each code becomes one position: "12" and "21" give scale 0 the pattern 1, 2 and scale 1
// the pattern 2, 1, while scales beyond a code's length get 0.
bool Editor::rebuildPatterns(TformatClock& clock, const QStringList& formats, QString* error)
{
    for (const QString& f : formats)
        for (int k = 0; k < std::min<int>(f.size(), kSongScaleCount); ++k)
            if (!f[k].isDigit() || f[k].digitValue() > 9) {
                if (error)
                    *error = QStringLiteral("формат \"") + f + QStringLiteral("\": не цифра \"") + f[k] + QLatin1Char('"');
                return false;
            }
    std::array<TatPositions, kSongScaleCount> patterns;
    for (const QString& f : formats)
        for (int k = 0; k < kSongScaleCount; ++k)
            patterns[k].append(qint8(k < f.size() ? f[k].digitValue() : 0));
    for (int k = 0; k < kSongScaleCount; ++k)
        clock.formats[k].atPosition = patterns[k];
    return true;
}

QStringList Editor::referenceFormats(zsys::SqliteDb& db, double ref)
{
    // Both bounds are moved back by 1e-9 day, under a tenth of a millisecond. A start on the full
    // hour that is stored slightly too low then still falls into its own hour, and not into the
    // one before.
    const double hourStart = std::floor(ref * 24 + 1e-7) / 24;
    auto q = db.query(QStringLiteral("select format from playlist where hidden = 0 and type = 1 and format <> '' "
                                     "and startdatetime >= :a and startdatetime < :b order by startdatetime"));
    q.bind(QStringLiteral(":a"), hourStart - 1e-9);
    q.bind(QStringLiteral(":b"), hourStart + 1.0 / 24 - 1e-9);
    QStringList out;
    while (q.next())
        out << q.text(QStringLiteral("format"));
    return out;
}

FillerCount countFillers(zsys::SqliteDb& db, int useSweeperGap)
{
    FillerCount r;
    auto q = db.query(QStringLiteral(
        "select duration, fadeInPos, fadeOutPos from tracks where hidden = 0 and (format = 'ДОБ' or "
        "(type = 2 and duration < 70 and format not in ('РЕК', 'ТЕЛ', 'ЧАС')))"));
    while (q.next()) {
        const double fadeOut = q.real(QStringLiteral("fadeOutPos"));
        const double fadeIn = q.real(QStringLiteral("fadeInPos"));
        // Lengths are in whole seconds, while duration is in tenths, so the limit of 70 in the
        // query means 7 seconds. A fade-out at 6.4 and a fade-in at 1 give 6 - 1 = 5.
        int len = fadeOut > 0 ? roundHalfEven(fadeOut) : int(q.integer(QStringLiteral("duration")) / 10);
        if (fadeIn > 0)
            len -= roundHalfEven(fadeIn);
        ++r.count;
        r.smallest = std::min(r.smallest, len);
        r.largest = std::max(r.largest, len);
    }
    const QString text = QStringLiteral("Найдено ") + QString::number(r.count) + QStringLiteral(" добивок от ") +
                         QString::number(r.smallest) + QStringLiteral(" до ") + QString::number(r.largest);
    // Only the longest filler decides: many short ones do not make up for a gap that none of them
    // reaches.
    r.enough = r.largest >= useSweeperGap;
    r.text = r.enough ? text : QStringLiteral("Внимание! ") + text + QStringLiteral(". Не хватает!");
    return r;
}

}  // namespace rotator
