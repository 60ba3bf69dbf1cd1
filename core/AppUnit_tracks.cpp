/*
 * Turns stored track data and typed text into forms that can be shown or compared: format
 * summaries, titles, packed file times and search terms. For a search, doSearch fills searchField
 * and searchArr, FDTableTracksFilter copies them into a filter, and the filter judges values
 * without going back to that shared state. Terms are alternatives, so one match accepts a row.
 */
#include "core/AppUnit.h"
#include "core/FormatScales.h"
#include "platform/sys/Clock.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

// The position of a digit picks the scale and its value the level; levels other than 0 and 2 add
// nothing. "021" gives the level 0 name of the first scale and the level 2 name of the second. A
// skipped character still takes up its position.
QString TApp::getFormatSummary(const QString& format)
{
    // Only songs carry codes, but a tag or a typo must not break a caller (a generator run logs this):
    // characters that are not digits are skipped.
    QString out;
    const int n = std::min<int>(format.size(), kSongScaleCount);
    for (int i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            continue;
        const int level = c.unicode() - '0';
        if (level != 0 && level != 2)
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += QString::fromUtf8(songScales()[i].levelNames[level]);
    }
    return out;
}

int TApp::IndexOf(const QList<int>& List, int Value)
{
    return static_cast<int>(List.indexOf(Value));
}

namespace {

// The Russian layout over the same keys of the US one, character by character.
const QString& layoutRu()
{
    static const QString s = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ");
    return s;
}
// Must keep the length and order of layoutRu, because layoutTwin uses an index found in one string
// to read the other.
const QString& layoutEn()
{
    static const QString s = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,.QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>");
    return s;
}

void addTerm(QStringList& terms, const QString& t)
{
    // A repeated term cannot accept a row the first one refused.
    if (!terms.contains(t))
        terms << t;
}

}  // namespace

// Each character is swapped by itself, in whichever direction applies: "ghbdtn" becomes "привет".
// Characters in neither string stay, and a second pass gives the original back.
QString TApp::layoutTwin(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        qsizetype i = layoutRu().indexOf(c);
        if (i >= 0) {
            c = layoutEn().at(i);
            continue;
        }
        i = layoutEn().indexOf(c);
        if (i >= 0)
            c = layoutRu().at(i);
    }
    return out;
}

// Cuts a field name out of the text and returns the rest in several spellings. "abba field:artist
// gold" sets field to "artist" and searches "abba gold", its other-layout twin, "abba_gold" and
// "abba-gold". Single words are added from seven characters up, so these two are not.
QStringList TApp::searchTerms(const QString& typed, QString& field)
{
    field = QStringLiteral("title");
    QString s = typed;
    const QString prefix = QStringLiteral("field:");
    const qsizetype p = s.indexOf(prefix);
    if (p >= 0) {
        const qsizetype nameStart = p + prefix.size();
        qsizetype nameEnd = s.indexOf(QLatin1Char(' '), nameStart);
        if (nameEnd < 0)
            nameEnd = s.size();
        field = s.mid(nameStart, nameEnd - nameStart);
        s = (s.left(p).trimmed() + QLatin1Char(' ') + s.mid(nameEnd).trimmed()).trimmed();
    }
    QStringList terms{s};
    const QString twin = layoutTwin(s);
    if (twin != s)
        addTerm(terms, twin);
    if (s.contains(QLatin1Char(' '))) {
        addTerm(terms, QString(s).replace(QLatin1Char(' '), QLatin1Char('_')));
        addTerm(terms, QString(s).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
    static const QRegularExpression blanksAndCommas(QStringLiteral("[ ,]"));
    for (const QString& w : s.split(blanksAndCommas, Qt::SkipEmptyParts)) {
        if (w.size() <= 6)
            continue;
        addTerm(terms, w);
        addTerm(terms, layoutTwin(w));
    }
    QStringList out;
    // Quotes go last because the quote is also the key of Э, which layoutTwin needs to see.
    // Removing them can make two terms equal, hence the second pass through addTerm.
    for (QString t : terms)
        addTerm(out, t.remove(QLatin1Char('"')));
    return out;
}

void TApp::doSearch(const QString& s)
{
    if (s.isEmpty()) {
        searchField = QStringLiteral("title");
        searchArr.clear();
    } else {
        searchArr = searchTerms(s, searchField);
    }
    emit tracksSearchChanged();
}

TApp::TrackFilter TApp::FDTableTracksFilter(const QStringList& columns)
{
    TrackFilter f;
    f.all = searchArr.isEmpty();
    if (f.all)
        return f;
    // The name is only compared with the table's own columns, so it never reaches a statement.
    f.column = static_cast<int>(columns.indexOf(searchField));
    // The filter is still returned; with column at -1 it accepts no row while a search is set.
    if (f.column < 0)
        Log(QStringLiteral("FDTableTracksFilterRecord! нет поля ") + searchField);
    f.terms = searchArr;
    // Kept index for index with terms, so accepts can pair them, and upper-cased once per filter
    // instead of once per row.
    for (const QString& t : searchArr)
        f.upperTerms << t.toUpper();
    return f;
}

bool TApp::TrackFilter::accepts(const QString& value, const QString& upperValue) const
{
    if (all)
        return true;
    if (column < 0)
        return false;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const QString& t = terms.at(i);
        // These two words test whether the value is filled instead of being searched for in it.
        if (t == QLatin1String("nonempty")) {
            if (!value.isEmpty())
                return true;
        } else if (t == QLatin1String("empty")) {
            if (value.isEmpty())
                return true;
        } else if (upperValue.contains(upperTerms.at(i)) || value == t) {
            return true;
        }
    }
    return false;
}

bool TApp::FDTableTracksFilterRecord(const TrackFilter& filter, const QString& value, const QString& upperValue)
{
    return filter.accepts(value, upperValue);
}

QString TApp::getTitleFromFilename(const QString& filename)
{
    // Stored paths may come from either kind of separator.
    const qsizetype slash = std::max(filename.lastIndexOf(QLatin1Char('/')), filename.lastIndexOf(QLatin1Char('\\')));
    QString name = filename.mid(slash + 1);
    // Drops a fixed four characters as the extension, then skips leading ones up to code 64, such
    // as digits, spaces and dashes: "01 - Abba.mp3" gives "Abba". If nothing would remain, as with
    // "1999.mp3", the name "1999" is kept.
    name.chop(std::min<qsizetype>(4, name.size()));
    qsizetype i = 0;
    while (i < name.size() && name.at(i).unicode() <= 64)
        ++i;
    return i < name.size() ? name.mid(i) : name;
}

int TApp::packDateTime(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    // The DOS layout, date in the high half and time in the low one. 2024-03-15 12:30:10 gives
    // 0x586F and 0x63C5, so 0x586F63C5. Seconds are halved to fit five bits, and years are held to
    // 1980 through 2107.
    const quint32 date = (quint32(std::clamp(d.year() - 1980, 0, 127)) << 9) | (quint32(d.month()) << 5) | quint32(d.day());
    const quint32 time = (quint32(tm.hour()) << 11) | (quint32(tm.minute()) << 5) | quint32(tm.second() / 2);
    return static_cast<int>((date << 16) | time);
}

int TApp::FileAgeC(const QString& FileName)
{
    const QFileInfo fi(FileName);
    // A missing file or a folder gets the current time, so it looks brand new to a caller
    // comparing ages.
    if (!fi.exists() || fi.isDir())
        return packDateTime(zsys::Clock::now());
    return packDateTime(fi.lastModified().toLocalTime());
}

// Despite the name, quotes are doubled, not removed. A run of them becomes exactly one pair, so
// a"b gives a""b, and text already treated comes out unchanged.
QString TApp::stripQuotes(const QString& s)
{
    if (!s.contains(QLatin1Char('"')))
        return s;
    QString out;
    out.reserve(s.size() + 4);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('"')) {
            out += QStringLiteral("\"\"");
            while (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('"'))
                ++i;
        } else {
            out += s.at(i);
        }
    }
    return out;
}
