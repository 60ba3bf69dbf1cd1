/*
 * Reads an airing plan from an .xls sheet, locates its times, days and first airing column, and
 * writes the resulting list as rules of a schedule. readXLS() fills cells; listing() or clicks
 * through fixedCellClick() set the three positions; guidance() asks for what is missing and, once
 * a start date is there too, hands over to recognise(). That builds text lines, where a leading
 * slash marks a comment. writeList() parses the lines back and stores them in one transaction, on
 * a pool thread with its own connection when called through writeListInBackground().
 */
#include "programming/logic/ScheduleXLSparser_logic.h"

#include "core/AppUnit.h"
#include "core/AppHealth.h"
#include "platform/sys/MainThread.h"
#include "platform/sys/Sqlite.h"
#include "programme/ScheduleRules.h"
#include "programme/ScheduleStore.h"
#include "programming/logic/TrackScheduleWindow_logic.h"
#include "xls/XLSFile.h"
#include "xls/XLSReader.h"
#include "xls/XLSStrUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace mediaplan {

namespace {

// Day numbers count from this date, both for dates read from the sheet and for the starts
// parseLine() returns: 45000 is 15.03.2023.
const QDate kDayZero(1899, 12, 30);
constexpr int kDaySeconds = 86400;

QString timeText(int secondsOfDay)
{
    return QStringLiteral("%1:%2:%3")
        .arg(secondsOfDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(secondsOfDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secondsOfDay % 60, 2, 10, QLatin1Char('0'));
}

// Fixed notation without a precision gives the shortest digits that read back as the same double,
// so 5.0 becomes "5" and no exponent appears. The longest such text, a tiny negative number, stays
// under 400 characters.
QString numberText(double v)
{
    if (!std::isfinite(v))
        return QString::number(v);
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        return QString::number(v, 'f');
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

// Values beyond the range of calendar dates (31.12.9999 is day 2958465) are shown as plain
// numbers, which also keeps the conversions to integers below in range.
QString dateValueText(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return numberText(days);
    // Rounding to whole seconds comes before the split, so a time stored a hair under the second
    // does not lose it. floor() then keeps the seconds within 0 to 86399: 45000.5 gives day 45000
    // and 43200 seconds, shown as "15.03.2023 12:00:00".
    const double total = std::nearbyint(days * kDaySeconds);
    qint64 day = static_cast<qint64>(std::floor(total / kDaySeconds));
    const int secs = static_cast<int>(total - static_cast<double>(day) * kDaySeconds);
    // Readers give a time-only value as a date on the first days of the count.
    const double whole = std::floor(days);
    // The test uses the unrounded value, so 0.999999, which rounds up to the next midnight, is
    // still a time and gives "00:00:00" instead of a date.
    if (whole == 0.0 || whole == 1.0)
        return timeText(secs % kDaySeconds);
    const QString date = kDayZero.addDays(day).toString(QStringLiteral("dd.MM.yyyy"));
    return secs == 0 ? date : date + QLatin1Char(' ') + timeText(secs);
}

// One or two ASCII digits; the length limit means toInt() in parseTime() cannot overflow.
bool allDigits(const QString& s)
{
    if (s.isEmpty() || s.size() > 2)
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

}  // namespace

// The rest of the import works on text alone, so each kind of cell value is flattened here. Empty
// and null cells give an empty string, which PlanCells::set() does not store.
QString cellText(const TXLSValue& value)
{
    struct Visit {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(TXLSNull) const { return {}; }
        QString operator()(bool b) const { return b ? QStringLiteral("True") : QStringLiteral("False"); }
        QString operator()(std::int64_t i) const { return QString::number(i); }
        QString operator()(double d) const { return numberText(d); }
        QString operator()(TXLSDate d) const { return dateValueText(d.Value); }
        QString operator()(const std::string& s) const { return QString::fromStdU16String(AnsiToWide(s)); }
        QString operator()(const std::u16string& s) const { return QString::fromStdU16String(s); }
    };
    return std::visit(Visit{}, value);
}

// Accepts hours and minutes with optional seconds; "9:05" gives 32700. On failure the output is
// left untouched.
bool parseTime(const QString& text, int* secondsOfDay)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int v[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        // Only the hour may have a single digit: "9:05" passes, "9:5" does not.
        if (!allDigits(parts[i]) || (i > 0 && parts[i].size() != 2))
            return false;
        v[i] = parts[i].toInt();
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59)
        return false;
    *secondsOfDay = v[0] * 3600 + v[1] * 60 + v[2];
    return true;
}

// Reads the day from the front of a header cell: "12 пн" gives 12, and a real date cell, turned
// into "15.03.2023" by cellText(), gives 15. No leading digits give 0, which callers take as no
// day.
int leadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    qint64 n = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        n = n * 10 + (text[i].unicode() - '0');
        if (n > 1000000)
            return 1000000;  // far past any day number; keeps the sum from overflowing
    }
    return static_cast<int>(n);
}

// The reverse of lineText(): "15.03.2023 12:00:00" gives 45000.5. A date alone means midnight,
// while a blank followed by a bad time fails the whole line.
bool parseLine(const QString& line, double* days)
{
    const QString s = line.trimmed();
    const int blank = s.indexOf(QLatin1Char(' '));
    const QString datePart = blank < 0 ? s : s.left(blank);
    QDate date;
    for (const char* f : {"dd.MM.yyyy", "d.M.yyyy"}) {
        date = QDate::fromString(datePart, QString::fromLatin1(f));
        if (date.isValid())
            break;
    }
    if (!date.isValid())
        return false;
    int secs = 0;
    if (blank >= 0 && !parseTime(s.mid(blank + 1), &secs))
        return false;
    *days = static_cast<double>(kDayZero.daysTo(date)) + static_cast<double>(secs) / kDaySeconds;
    return true;
}

QString lineText(const QDate& date, int secondsOfDay)
{
    return date.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + timeText(secondsOfDay);
}

// PlanCells

QString PlanCells::at(int col, int row) const
{
    // Any position outside the stored columns reads as empty, so listing() can look two cells
    // ahead without checking the sheet's edge.
    if (col < 0 || col >= byCol_.size())
        return {};
    const QVector<Entry>& c = byCol_[col];
    const auto it = std::lower_bound(c.begin(), c.end(), row, [](const Entry& e, int r) { return e.row < r; });
    return it != c.end() && it->row == row ? it->text : QString();
}

void PlanCells::set(int col, int row, const QString& text)
{
    if (col < 0 || row < 0)
        return;
    // The size grows even for an empty text, but only non-empty cells are stored. rowsOf()
    // therefore lists just the filled rows, which recognise() relies on to find airings.
    cols = std::max(cols, col + 1);
    rows = std::max(rows, row + 1);
    if (text.isEmpty())
        return;
    if (byCol_.size() <= col)
        byCol_.resize(col + 1);
    QVector<Entry>& c = byCol_[col];
    // Entries stay sorted by row, as the binary search in at() and the top-down walk in
    // recognise() need. Setting the same cell again replaces its text.
    auto it = std::lower_bound(c.begin(), c.end(), row, [](const Entry& e, int r) { return e.row < r; });
    if (it != c.end() && it->row == row)
        it->text = text;
    else
        c.insert(it, Entry{row, text});
}

QVector<int> PlanCells::rowsOf(int col) const
{
    QVector<int> out;
    if (col < 0 || col >= byCol_.size())
        return out;
    out.reserve(byCol_[col].size());
    for (const Entry& e : byCol_[col])
        out.push_back(e.row);
    return out;
}

int PlanCells::count() const
{
    int n = 0;
    for (const auto& c : byCol_)
        n += c.size();
    return n;
}

void PlanCells::clear()
{
    byCol_.clear();
    cols = rows = unread = 0;
}

// Takes the first sheet only. A workbook without sheets gives zero columns and rows, which
// readXLS() treats as unreadable; exceptions are left for it to catch.
PlanCells readPlanCells(const QString& fileName)
{
    TXLSFile f;
    f.ReaderOptions().ReadDrawings = false;
    f.OpenFile(QFile::encodeName(fileName).toStdString());
    PlanCells out;
    if (f.Workbook().Sheets().Count() == 0)
        return out;
    // What the library could not take from the file, counted in cells.
    static const QRegularExpression skipped(QStringLiteral("(\\d+) (cell|formula)\\(s\\)"));
    // A note containing "12 cell(s)" adds 12 to unread; notes of another form are passed over.
    for (const std::string& note : f.ReadNotes())
        if (const auto m = skipped.match(QString::fromStdString(note)); m.hasMatch())
            out.unread += m.captured(1).toInt();
    TCells& cells = f.Workbook().Sheets().Item(0).Cells();
    // Cells come in key order (column by column), so each column's rows arrive sorted.
    for (int i = 0; i < cells.Count(); ++i) {
        const TCell* c = cells.StoredItem(i);
        out.set(c->Col(), c->Row(), cellText(c->Value()));
    }
    return out;
}

// ImportLogic

void ImportLogic::reset()
{
    filename.clear();
    cells.clear();
    blocksCol = startCol = dayRow = -1;
    startDate = QDate();
    hint.clear();
    list.clear();
    listOpen = false;
    firstTimeRow = -1;
}

void ImportLogic::say(const QString& line) const
{
    if (log)
        log(line);
}

QString ImportLogic::shortName() const { return QFileInfo(filename).fileName(); }

bool ImportLogic::readXLS(const QString& fileName)
{
    filename = fileName;
    hint = QStringLiteral("Открываем ") + shortName();
    cells.clear();
    try {
        cells = readPlanCells(fileName);
        say(QStringLiteral("parse: colAmount=%1, rowAmount=%2").arg(cells.cols).arg(cells.rows));
    } catch (const std::exception& e) {
        say(QStringLiteral("readXLS ") + fileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        // Clearing brings the size back to zero, so an exception ends in the same refusal below as
        // an empty sheet.
        cells.clear();
    }
    if (cells.cols > 0 && cells.rows > 0) {
        if (cells.unread > 0)
            say(QStringLiteral("readXLS ") + fileName + QStringLiteral(": не прочитано ячеек ") + QString::number(cells.unread));
        return true;
    }
    hint = QStringLiteral("Не могу прочитать ") + shortName() + unreadableWhy(fileName);
    return false;
}

// Looks for a reason to add to the "cannot read" hint; an empty result means none was found. The
// zip signature of a plain .xlsx is tested first, since such a file needs converting, not a
// password removed.
QString unreadableWhy(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A plan is small; a big file is no plan the library reads anyway.
    const QByteArray bytes = f.read(64 << 20);
    if (bytes.startsWith("PK\x03\x04"))
        return QStringLiteral(": это файл .xlsx, сохраните его в Excel как «Книга Excel 97-2003» (.xls)");
    // An .xls with a password, or an .xlsx with one (kept in a compound file as an encrypted package).
    bool password = bytes.contains(QByteArray::fromRawData(reinterpret_cast<const char*>(u"EncryptedPackage"), 32));
    try {
        password = password || TXLSReader::GetFileProtectionMethod(QFile::encodeName(fileName).toStdString()) != 0;
    } catch (const std::exception&) {
        // No workbook the library knows: nothing to say beyond "cannot read".
    }
    if (password)
        return QStringLiteral(": файл защищён паролем, снимите пароль в Excel и сохраните файл заново");
    return {};
}

// Table coordinates put one label column and two label rows before the sheet, so sheet cell (0, 0)
// stands at x = 1, y = 2. listing() and recognise() use these coordinates for T, S and D.
QString ImportLogic::tableText(int x, int y) const { return cells.at(x - 1, y - 2); }

// Until a position is picked, the question stands along its whole label strip; afterwards only the
// chosen column or row is named.
QString ImportLogic::labelAt(int x, int y) const
{
    if (y == 0 && x > 0)
        return blocksCol < 0 ? QStringLiteral("время?") : (x == blocksCol + 1 ? QStringLiteral("время") : QString());
    if (y == 1 && x > 0)
        return startCol < 0 ? QStringLiteral("старт?") : (x == startCol + 1 ? QStringLiteral("старт") : QString());
    if (x == 0 && y > 1)
        return dayRow < 0 ? QStringLiteral("даты?") : (y == dayRow + 1 ? QStringLiteral("даты") : QString());
    return {};
}

// Guesses the layout within the first 50 columns and rows, then applies it as if the user had
// clicked it. T, S and D are the time column, the first airing column and the day row; -1 means
// not found.
Step ImportLogic::listing()
{
    const int C = cells.cols;
    const int R = cells.rows;
    int T = -1, S = -1, y0 = -1, D = -1;
    // Time column: three rising times one under another, down to the last three rows of the sheet.
    for (int x = 1; x <= std::min(C - 1, 50) && T < 0; ++x) {
        for (int y = 2; y <= std::min(R - 1, 50); ++y) {
            int a, b, c;
            if (parseTime(tableText(x, y), &a) && parseTime(tableText(x, y + 1), &b) &&
                parseTime(tableText(x, y + 2), &c) && a < b && b < c) {
                T = x;
                // The column after the times is the default start; a day row found below moves it
                // to the first day number.
                S = x + 1;
                y0 = y;
                break;
            }
        }
    }
    // Day row: three day numbers side by side above the first time row, one rising.
    if (y0 > 2) {
        for (int y = 2; y <= y0 - 1 && D < 0; ++y) {
            for (int x = T + 1; x <= std::min(C - 1, 50); ++x) {
                const QString a = tableText(x, y), b = tableText(x + 1, y), c = tableText(x + 2, y);
                if (a.isEmpty() || b.isEmpty() || c.isEmpty())
                    continue;
                const int na = leadingNumber(a), nb = leadingNumber(b), nc = leadingNumber(c);
                // One rising pair is enough because a month may end inside the three: 30, 31, 1
                // passes, while 7, 7, 7 does not.
                if (na > 0 && nb > 0 && nc > 0 && (na < nb || nb < nc)) {
                    D = y;
                    S = x;
                    break;
                }
            }
        }
    }
    if (T < 0 && D < 0)
        return guidance();
    Step step = Step::Hint;
    if (T >= 0) {
        fixedCellClick(T, 0);
        step = fixedCellClick(S, 1);
    }
    if (D >= 0) {
        fixedCellClick(0, D);
        step = fixedCellClick(S, 1);
    }
    return step;
}

// Label row 0 picks the time column, label row 1 the first airing column, label column 0 the day
// row. blocksCol and startCol become sheet columns, but dayRow is one more than the sheet row: a
// click at y = 5 stores 4 and means sheet row 3. Other clicks change nothing and just repeat the
// guidance.
Step ImportLogic::fixedCellClick(int x, int y)
{
    say(QStringLiteral("StringGridFixedCellClick: %1/%2").arg(x).arg(y));
    if (x > 0 && y == 0)
        blocksCol = x - 1;
    else if (x > 0 && y == 1)
        startCol = x - 1;
    else if (x == 0 && y > 1)
        dayRow = y - 1;
    return guidance();
}

Step ImportLogic::pickStartDate(const QDate& date)
{
    // A date on or before day zero is ignored and an earlier choice stays.
    if (!date.isValid() || kDayZero.daysTo(date) <= 0)
        return Step::Hint;
    startDate = date;
    return guidance();
}

// Asks for the first missing position in a fixed order, and for the start date only when all three
// are set. recognise() calls back here only if one of the four is missing, so the two cannot loop.
Step ImportLogic::guidance()
{
    if (blocksCol < 0 && startCol < 0 && dayRow < 0)
        hint = QStringLiteral("Укажите столбцы времени, выходов и строку дней");
    else if (blocksCol < 0)
        hint = QStringLiteral("Укажите столбец времени (ЧЧ:ММ)");
    else if (startCol < 0)
        hint = QStringLiteral("Укажите столбец первого выхода ролика");
    else if (dayRow < 0)
        hint = QStringLiteral("Укажите строку, где перечислены даты выхода");
    else if (startDate.isValid())
        return recognise();
    else {
        hint = QStringLiteral("Укажите в календаре дату начала кампании");
        return Step::OpenCalendar;
    }
    return Step::Hint;
}

Step ImportLogic::recognise()
{
    if (blocksCol < 0 || startCol < 0 || dayRow < 0 || !startDate.isValid())
        return guidance();
    // Everything is rebuilt from scratch, since one listing() with a start date already set may
    // come through here more than once.
    hint.clear();
    list.clear();
    bool errors = false;
    int prevDay = -1;
    // Only the year and month of the start date matter: they belong to the first day number, and
    // later months follow from the numbers themselves.
    int year = startDate.year(), month = startDate.month();
    const int T = blocksCol + 1, S = startCol + 1, D = dayRow + 1;
    const int lastCol = cells.cols;  // the table's last column

    // Rows above the first converting time (a weekday row under the dates) are not airings.
    firstTimeRow = -1;
    for (int row : cells.rowsOf(T - 1)) {
        int secs;
        if (row + 2 > D && parseTime(cells.at(T - 1, row), &secs)) {
            firstTimeRow = row + 2;
            break;
        }
    }

    for (int x = S; x <= lastCol; ++x) {
        const QString dayText = tableText(x, D);
        const int n = leadingNumber(dayText);
        // Columns without a day number, such as totals or notes, are passed over and leave prevDay
        // as it was.
        if (n < 1 || n > 31)
            continue;
        // A smaller number than the last one means a new month: starting in December 2024, the
        // days 30, 31, 1 become 30.12.2024, 31.12.2024 and 01.01.2025. An equal number stays in
        // the same month.
        if (n < prevDay && ++month > 12) {
            month = 1;
            ++year;
        }
        prevDay = n;
        const QDate date(year, month, n);
        // A day the month does not have, such as 31 in April, becomes a comment line and its
        // column gives no airings.
        if (!date.isValid()) {
            list << QStringLiteral("// ") + dayText + QStringLiteral(" - ошибочная дата");
            errors = true;
            continue;
        }
        if (firstTimeRow < 0)
            continue;
        // Any text in a cell under the day counts as one airing; its content is not looked at.
        for (int row : cells.rowsOf(x - 1)) {
            const int y = row + 2;
            if (y <= D || y < firstTimeRow)
                continue;
            const QString timeCell = tableText(T, y);
            if (timeCell.isEmpty())
                break;  // a totals row ends the column
            int secs;
            if (parseTime(timeCell, &secs)) {
                list << lineText(date, secs);
            } else {
                list << QStringLiteral("// ") + timeCell + QStringLiteral(" - ошибочное время");
                errors = true;
            }
        }
    }

    // Unread cells are reported only beside some result, so that an otherwise empty list still
    // counts as a failure.
    if (cells.unread > 0 && !list.isEmpty()) {
        list.prepend(QStringLiteral("// Не прочитано ячеек: ") + QString::number(cells.unread));
        errors = true;
    }
    if (list.isEmpty()) {
        list << QStringLiteral("// Неуспешно");
        hint = QStringLiteral("Ничего не удалось. Проверьте столбцы");
    } else {
        // A list holding nothing but error lines opens too, so the user can see what was refused.
        listOpen = true;
        hint = errors ? QStringLiteral("Были ошибки в распознавании. См.список")
                      : QStringLiteral("Распознано. Проверьте список выходов");
    }
    // The file name goes in last, or the list would never test as empty above.
    list.prepend(QStringLiteral("// ") + shortName());
    return Step::Recognised;
}

// Writing

QString WriteSummary::message() const
{
    // The order is by severity: with any error the counts are not shown, even if other lines were
    // written.
    if (nothingSaved)
        return QStringLiteral("Ничего не сохранено. ") + errors;
    if (!errors.isEmpty())
        return QStringLiteral("Что-то не так. ") + errors;
    QString m = QStringLiteral("Успешно выставлено выходов %1.").arg(written);
    if (duplicates > 0)
        m += QStringLiteral(" Удалено дубликатов %1").arg(duplicates);
    if (kept > 0)
        m += QStringLiteral(" Уже в расписании %1").arg(kept);
    return m;
}

namespace {

void addError(WriteSummary& sum, const QString& text)
{
    if (!sum.errors.isEmpty())
        sum.errors += QStringLiteral(", ");
    sum.errors += text;
}

WriteSummary nothingSaved(const QString& why)
{
    WriteSummary sum;
    sum.nothingSaved = true;
    sum.errors = why;
    return sum;
}

// Progress is said every this many lines: often enough for a bar, rarely enough to cost nothing.
constexpr int kProgressStep = 250;

}  // namespace

// A line that does not parse is noted and skipped while the others go on. An exception leaves
// before tx.commit(), and the counts gathered so far are dropped for a nothingSaved summary.
WriteSummary writeList(zsys::SqliteDb& db, int scheduleId, const QStringList& lines, const WriteProgress& progress)
{
    WriteSummary sum;
    // Counts the same lines the loop does not skip, so done reaches total exactly.
    const int total = static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                                     [](const QString& l) { return !l.startsWith(QLatin1Char('/')); }));
    int done = 0;
    QString current;
    try {
        zsys::SqlTransaction tx(db);
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1Char('/')))
                continue;
            // With 600 lines this reports 0, 250 and 500; the call after the commit reports 600 of
            // 600.
            if (progress && done % kProgressStep == 0)
                progress(done, total);
            ++done;
            double t = 0;
            if (!parseLine(line, &t)) {
                addError(sum, QStringLiteral("ошибка записи строки ") + line);
                continue;
            }
            current = line;
            const qint64 key = zsched::nearestKey(t);
            const QVector<zsched::RuleRow> at = zsched::rulesAt(db, scheduleId, key);
            // A repeating rule at this minute airs here already and carries later airings: keep it.
            const bool repeating = std::any_of(at.begin(), at.end(), [](const zsched::RuleRow& r) {
                return r.repeatMinutes > 0 && r.repeatCount > 0;
            });
            if (repeating) {
                ++sum.kept;
                continue;
            }
            // All rules at the minute give way to one active airing without repeats, and count as
            // one duplicate however many there were. A line standing twice in the list replaces
            // its own first rule: written 2, duplicates 1.
            for (const zsched::RuleRow& r : at)
                zsched::deleteRule(db, r.id);
            zsched::insertRule(db, scheduleId, zsched::RuleSpec{key, 0, 0, 1});
            if (!at.isEmpty())
                ++sum.duplicates;
            ++sum.written;
        }
        // From here on no line is to blame, so a failing commit is reported without one.
        current.clear();
        tx.commit();
    } catch (const std::exception& e) {
        const QString why = QString::fromUtf8(e.what());
        return nothingSaved(current.isEmpty() ? QStringLiteral("Ошибка записи: ") + why
                                              : QStringLiteral("ошибка записи строки ") + current + QStringLiteral(": ") + why);
    }
    if (progress)
        progress(total, total);
    return sum;
}

// The worker opens its own connection from the path, so the caller's is not used across threads.
// progress is called on the pool thread; done runs later on the main thread.
void writeListInBackground(const QString& databasePath, int scheduleId, const QStringList& lines, WriteProgress progress,
                           std::function<void(const WriteSummary&)> done)
{
    QThreadPool::globalInstance()->start([databasePath, scheduleId, lines, progress = std::move(progress),
                                          done = std::move(done)] {
        // Each outcome, even an unknown exception, ends up in sum, so nothing is thrown out of the
        // pool task and done is queued in every case.
        WriteSummary sum;
        try {
            zsys::SqliteDb db;
            db.open(databasePath);
            sum = writeList(db, scheduleId, lines, progress);
        } catch (const std::exception& e) {
            sum = nothingSaved(QStringLiteral("Ошибка записи: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            sum = nothingSaved(QStringLiteral("Ошибка записи"));
        }
        zsys::runOnMainQueued([done, sum] {
            zapp::guardedCall("writeListInBackground", [&] { done(sum); });
        });
    });
}

void writeToEditor(TTrackScheduleLogic& editor, const QStringList& lines, QObject* guard, WriteProgress progress,
                   std::function<void(const WriteSummary&)> done)
{
    // The rules need a schedule id, so the editor's schedule must exist before the list goes to
    // the background. Without one, done is still queued rather than called at once, as on the
    // normal path.
    editor.checkOrCreateSchedule4track();
    if (editor.scheduleID <= 0) {
        WriteSummary sum;
        sum.errors = QStringLiteral("нет расписания");
        zsys::runOnMainQueued([done, sum] { done(sum); });
        return;
    }
    QPointer<QObject> alive(guard);
    // A null QPointer could mean either that no guard was given or that it has been destroyed;
    // this flag tells them apart.
    const bool guarded = guard != nullptr;
    writeListInBackground(App->FDConnectionSchedule.path(), editor.scheduleID, lines, std::move(progress),
                          [&editor, alive, guarded, done](const WriteSummary& sum) {
                              if (guarded && !alive)
                                  return;
                              // The editor is held by reference, so it must live until this runs,
                              // or the guard must be gone by then. It reloads before done, which
                              // can thus rely on the new rules being shown.
                              editor.refressh(false);
                              done(sum);
                          });
}

// Computes where the list and the calendar rest over the table and where they slide in from. A
// table from 0, 800 wide, with a line advance of 100 puts a list of 150 at x = 650.
PanelPlaces panelPlaces(const QRect& table, int windowWidth, int lineAdvance, const QSize& calendarSize)
{
    PanelPlaces p;
    // At least the 150 px of old, wider when a whole line needs it.
    const int listW = std::max(150, lineAdvance + 40);
    // Over the table's right end, so the columns just found (times, starts) stay in view.
    p.list = QRect(std::max(table.left(), table.right() + 1 - listW), table.top(), std::min(listW, table.width()), table.height());
    // Shifted so that its left edge meets the window's right edge, just out of view: in a window
    // 1000 wide, a list at 650 starts at 1000. The calendar does the same below.
    p.listFrom = p.list.translated(std::max(0, windowWidth - p.list.left()), 0);
    // Top right of the table, never left of it in a narrow window.
    const int calX = std::max(table.left(), table.right() - calendarSize.width() - 10);
    p.calendar = QRect(QPoint(calX, table.top()), calendarSize);
    p.calendarFrom = p.calendar.translated(std::max(0, windowWidth - calX), 0);
    return p;
}

}  // namespace mediaplan
