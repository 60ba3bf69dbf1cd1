/*
 * Reads the airlog table for a span of time and writes the rows to a spreadsheet. rowsOfDay turns
 * a date into a span for rowsBetween, which returns rows sorted by start; writeReport then filters
 * them by type and fills the sheet. Moments are day numbers counted from kDayZero and are compared
 * as whole milliseconds. Database errors leave rowsBetween as exceptions, while writeReport
 * catches its own and puts them into its result.
 */
#include "programme/AirLogRows.h"

#include "platform/sys/Clock.h"
#include "platform/sys/Sqlite.h"
#include "xls/XLSFile.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace airlog {

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr int kMaxCellText = 32767;  // what the spreadsheet programs show of a cell
constexpr int kMaxColumnPx = 600;     // a long title wraps no wider than this

// Two doubles for one moment can differ in their last bits; as whole milliseconds they compare
// equal.
qint64 ms(double days) { return static_cast<qint64>(std::nearbyint(days * 86400000.0)); }

// SQLite's own UTC text of a moment, for comparing against rows written with CURRENT_TIMESTAMP.
QString utcText(double days)
{
    return zsys::fromDays(days).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void setText(TSheet& sheet, int row, int col, const QString& text)
{
    sheet.Cells().Cell(row, col)->SetValue(text.toStdU16String());
}

}  // namespace

QVector<Row> rowsBetween(zsys::SqliteDb& db, double from, double to, int type)
{
    // Numbers are compared as numbers; texts as texts a second wider, then exactly below.
    static const QString kBoth = QStringLiteral(
        "((typeof(startdatetime) in ('integer','real') and startdatetime between :FROM and :TO) or "
        "(typeof(startdatetime)='text' and startdatetime between :FROMTEXT and :TOTEXT))");
    // The order by rowid matters: the stable sort below keeps it for rows with the same start.
    const QString sql = QStringLiteral("select trackId, type, title, startdatetime from airlog where ") + kBoth +
                        (type == kAnyType ? QString() : QStringLiteral(" and type=:TYPE")) +
                        QStringLiteral(" order by rowid");
    auto q = db.query(sql);
    q.bind(QStringLiteral(":FROM"), from);
    q.bind(QStringLiteral(":TO"), to);
    // Texts of this form sort like the times they name. The spare second makes up for the fraction
    // of a second that utcText drops.
    q.bind(QStringLiteral(":FROMTEXT"), utcText(from - zsys::kSecond));
    // The cap keeps a far-off end within four-digit years, without which the comparison as text
    // would not hold.
    q.bind(QStringLiteral(":TOTEXT"), utcText(std::min(to, 2.0e6) + zsys::kSecond));
    // The parameter is in the SQL only when a type was asked for, and binding an unknown name
    // throws.
    if (type != kAnyType)
        q.bind(QStringLiteral(":TYPE"), type);
    QVector<Row> rows;
    const qint64 lo = ms(from), hi = ms(to);
    while (q.next()) {
        Row r;
        const QVariant v = q.value(3);
        r.start = zsys::sqlDays(v);
        if (v.typeId() == QMetaType::QString) {
            // The first 19 characters are the date and time down to the second; a fraction behind
            // them would make the parse fail. utcMs is set for text rows only.
            QDateTime utc = QDateTime::fromString(v.toString().left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (utc.isValid()) {
                utc.setTimeSpec(Qt::UTC);
                r.utcMs = utc.toMSecsSinceEpoch();
            }
        }
        // The exact test for both kinds of row, with both ends included; it drops what the widened
        // text range let in.
        const qint64 at = ms(r.start);
        if (at < lo || at > hi)
            continue;
        r.trackId = q.integerAt(0);
        r.type = static_cast<int>(q.integerAt(1));
        r.title = q.textAt(2);
        rows.push_back(std::move(r));
    }
    // Air order: by start, rows of one moment in the order they were written.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return ms(a.start) < ms(b.start); });
    return rows;
}

QVector<Row> rowsOfDay(zsys::SqliteDb& db, const QDate& day)
{
    // 15 March 2023 is day 45000, so its span runs from 45000.0 to 45001.0.
    const double from = static_cast<double>(kDayZero.daysTo(day));
    return rowsBetween(db, from, from + 1.0);
}

QString startText(double days)
{
    // Rounding to seconds before splitting carries over cleanly: a time just short of midnight
    // becomes 00:00:00 of the next day, never a second 60. 45000.75 gives 3888064800, that is day
    // 45000 and 64800 seconds, written as 15.03.2023 18:00:00.
    const qint64 total = static_cast<qint64>(std::nearbyint(days * 86400.0));
    // Integer division cuts towards zero, so moments before day zero need rounding down: a total
    // of -1 gives day -1 and 86399 seconds, 23:59:59 on 29.12.1899.
    const qint64 day = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    const int secs = static_cast<int>(total - day * 86400);
    int y = 0, m = 0, d = 0;
    kDayZero.addDays(day).getDate(&y, &m, &d);
    // A report writes tens of thousands of these: no QString::arg chain.
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d, m, y, secs / 3600, secs / 60 % 60,
                                secs % 60);
    return QString::fromLatin1(buf, n);
}

QString typeName(int type)
{
    switch (type) {
    case 1: return QStringLiteral("песня");
    case 2: return QStringLiteral("джингл");
    case 3: return QStringLiteral("реклама");
    case 4: return QStringLiteral("передача");
    case 5: return QStringLiteral("спецтреки");
    case 6: return QStringLiteral("архив");
    case 7: return QStringLiteral("личное");
    // An unknown type has no name, and its cell in the report gets empty text.
    default: return {};
    }
}

const std::array<QString, TypeFilter::Count>& TypeFilter::captions()
{
    static const std::array<QString, Count> c{QStringLiteral("Песни"),    QStringLiteral("Джинглы"),
                                              QStringLiteral("Реклама"),  QStringLiteral("Передачи"),
                                              QStringLiteral("Спецтреки"), QStringLiteral("Личные")};
    return c;
}

bool TypeFilter::passes(int type) const
{
    switch (type) {
    case 1: return ticked[Songs];
    case 2: return ticked[Jingles];
    case 3: return ticked[Adverts];
    case 4: return ticked[Programmes];
    case 7: return ticked[Personal];
    // Types 5 and 6 and unknown numbers all follow the Special tick, so no row is beyond the
    // filter's reach.
    default: return ticked[Special];
    }
}

QString reportFileName(const QDate& day)
{
    // The date's dots become underscores: 15 March 2023 gives air_report_15_03_2023.xls.
    QString d = day.toString(QStringLiteral("dd.MM.yyyy"));
    for (QChar c : {QLatin1Char(' '), QLatin1Char(':'), QLatin1Char('.'), QLatin1Char('/')})
        d.replace(c, QLatin1Char('_'));
    return QStringLiteral("air_report_") + d + QStringLiteral(".xls");
}

ReportResult writeReport(const QString& path, const QVector<Row>& rows, const TypeFilter& filter)
{
    ReportResult res;
    try {
        TXLSFile f;
        TSheet& sheet = f.Workbook().Sheets().Item(0);
        const QString titles[] = {QStringLiteral("Время выхода"), QStringLiteral("ID"), QStringLiteral("Тип"),
                                  QStringLiteral("Название")};
        for (int c = 0; c < 4; ++c)
            setText(sheet, 0, c, titles[c]);
        int next = 1;
        for (const Row& r : rows) {
            if (!filter.passes(r.type))
                continue;
            // Tested after the filter, so leftOut counts only rows the user asked for. The title
            // row is not counted in written.
            if (res.written >= kMaxReportRows) {
                ++res.leftOut;
                continue;
            }
            setText(sheet, next, 0, startText(r.start));
            setText(sheet, next, 1, QString::number(r.trackId));
            setText(sheet, next, 2, typeName(r.type));
            setText(sheet, next, 3, r.title.left(kMaxCellText));
            ++next;
            ++res.written;
        }
        // A column as wide as its longest text, so that no text hides behind its neighbour's.
        sheet.Columns().AutoFit(0, 3, kMaxColumnPx);
        f.SaveAs(QFile::encodeName(path).toStdString());
        // Reached only when SaveAs did not throw. After a failure written can already be above
        // zero, so saved is what tells whether the report was written out.
        res.saved = true;
    } catch (const std::exception& e) {
        res.error = QString::fromUtf8(e.what());
    } catch (...) {
        res.error = QStringLiteral("неизвестная ошибка");
    }
    return res;
}

}  // namespace airlog
