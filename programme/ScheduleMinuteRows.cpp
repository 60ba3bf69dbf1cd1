/*
 * Keeps pins and visibility in clockStates and pixel heights in heights, both indexed by grid row.
 * loadPinned sets the pins, load derives visibility and heights from pins and rules, and fill then
 * spends spare grid height on the hour rows. foldOrUnfold changes visibility flags but no heights;
 * targetHeight tells where each height should end.
 */
#include "programme/ScheduleMinuteRows.h"

#include "core/AppUnit.h"

#include <QStringList>
#include <algorithm>

TScheduleMinuteRows::TScheduleMinuteRows() : clockStates(kRows + 1), heights(kRows, 0)
{
    heights[0] = kHeaderHeight;
}

int TScheduleMinuteRows::loadPinned(const QString& pinnedTime)
{
    // Splitting an empty text would give one empty part, and the built-in pins below would not be
    // chosen.
    const QStringList parts = pinnedTime.isEmpty() ? QStringList() : pinnedTime.split(QLatin1Char(','));
    for (TMinuteRowState& s : clockStates)
        s.pinned = false;
    builtInPins = parts.isEmpty();
    if (builtInPins) {
        for (int h = 10; h <= 15; ++h) {
            clockStates[rowOfMinute(h * 60 + 19)].pinned = true;
            clockStates[rowOfMinute(h * 60 + 35)].pinned = true;
        }
        return 0;
    }
    for (const QString& p : parts) {
        bool ok = false;
        const int m = p.toInt(&ok);
        // Exactly the decimal text: " 5" or "05" pin nothing.
        if (ok && m >= 0 && m < 1440 && QString::number(m) == p)
            clockStates[rowOfMinute(m)].pinned = true;
    }
    return static_cast<int>(parts.size());
}

QString TScheduleMinuteRows::pinnedText() const
{
    QStringList out;
    for (int r = 1; r < kRows; ++r)
        if (clockStates[r].pinned)
            out << QString::number(minuteOfRow(r));
    return out.join(QLatin1Char(','));
}

void TScheduleMinuteRows::load(const QVector<TRuleEntry>& rules)
{
    for (int r = 1; r < kRows; ++r) {
        TMinuteRowState& s = clockStates[r];
        s.isVisible = isWholeHour(r) || s.pinned;
        s.hasSchedule = false;
    }
    for (const TRuleEntry& e : rules) {
        // Rounding to the nearest minute gives even a rule stored some seconds off a minute a row
        // here.
        const int r = rowOfMinute(zsched::minuteOfKey(zsched::nearestKey(e.startdatetime)));
        // A pinned row is already visible at full height, so it keeps hasSchedule false even when
        // a rule starts there.
        if (!clockStates[r].pinned)
            clockStates[r].isVisible = clockStates[r].hasSchedule = true;
    }
    for (int r = 1; r < kRows; ++r) {
        const TMinuteRowState& s = clockStates[r];
        if (!s.isVisible)
            heights[r] = 0;
        else
            heights[r] = isWholeHour(r) && !s.pinned && !s.hasSchedule ? kThin : kFull;
    }
}

int TScheduleMinuteRows::sumHeights() const
{
    int sum = 0;
    for (int h : heights)
        sum += h;
    return sum;
}

bool TScheduleMinuteRows::raise(int row)
{
    if (heights[row] >= kFull)
        return false;
    heights[row] = kFull;
    return true;
}

void TScheduleMinuteRows::fill(int gridHeight, bool hideUnused)
{
    // The budget counts whole full-height rows, though raising a thin hour costs only 16 pixels.
    // With no pins or rules, a height of 300 leaves (300 - 146) / 20 = 7 rows, so the hours 7 to
    // 13 are raised.
    int free = (gridHeight - sumHeights()) / kFull;
    while (free > 0 && !hideUnused) {
        bool raised = false;
        // Hours of the minutes in view first.
        for (int r = 1; r < kRows && free > 0; ++r)
            if (heights[r] >= kFull && raise(hourRow(r))) {
                --free;
                raised = true;
            }
        // Then the day's hours from the morning on.
        for (int i = 0; i < 24 && free > 0; ++i)
            if (raise(rowOfMinute((7 + i) % 24 * 60))) {
                --free;
                raised = true;
            }
        // Once all 24 hours are full nothing more can be raised; counting down is what ends the
        // loop.
        if (!raised)
            --free;
    }
}

QString TScheduleMinuteRows::togglePin(int row)
{
    // A row outside the minutes flips nothing. Visibility and heights do not follow the new pin
    // until load runs again.
    if (row >= 1 && row < kRows)
        clockStates[row].pinned = !clockStates[row].pinned;
    return pinnedText();
}

TScheduleMinuteRows::Fold TScheduleMinuteRows::foldOrUnfold(int r)
{
    Fold f;
    if (r < 1 || r >= kRows)
        return f;
    f.first = r;
    f.last = hourRow(r) + 59;
    const int nextHour = f.last + 1;
    f.nearest = std::min(60, nextHour - r);
    for (int j = r + 1; j < nextHour; ++j)
        if (clockStates[j].isVisible) {
            f.nearest = j - r;
            App->Log(QStringLiteral("сворачивание: нашли nearestVisibleMinute=") + QString::number(f.nearest));
            break;
        }
    App->Log(QStringLiteral("сворачивание: нашли! nearestVisibleMinute=") + QString::number(f.nearest));
    const int m = minuteOfRow(r);
    // The gap to the next visible row picks the grain. A click on 10:20 with the rest of its hour
    // hidden has nearest 40, so step 10 shows 10:30, 10:40 and 10:50.
    if (f.nearest >= 60) {
        f.step = 20, f.limit = 60;
    } else if (f.nearest >= 20) {
        f.step = 10, f.limit = 40;
    } else if (f.nearest >= 10) {
        f.step = 5, f.limit = 20;
    } else if (f.nearest >= 5) {
        f.step = 1, f.limit = 10;
    } else {
        // Visible rows follow closely, so the click folds, as far as the clicked minute is round:
        // 10:20 hides 10:21 to 10:39 except pinned rows, while 10:23 has reach 0 and hides
        // nothing.
        f.limit = m % 60 == 0 ? 60 : m % 20 == 0 ? 20 : m % 10 == 0 ? 10 : m % 5 == 0 ? 5 : 0;
    }
    App->Log(QStringLiteral("сворачивание: showEveryMinute=") + QString::number(f.step) +
             QStringLiteral(", hideUptoMinute=") + QString::number(f.limit));
    for (int j = r + 1; j <= f.last; ++j) {
        const int dist = j - r;
        if (f.step > 0) {
            if (dist < f.nearest && minuteOfRow(j) % f.step == 0)
                clockStates[j].isVisible = true;
        } else if (dist < f.limit && !clockStates[j].pinned) {
            clockStates[j].isVisible = false;
        }
    }
    clockStates[r].isVisible = true;
    return f;
}

int TScheduleMinuteRows::targetHeight(int row, const Fold& f) const
{
    return row == f.first || clockStates[row].isVisible ? kFull : 0;
}
