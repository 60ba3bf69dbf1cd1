/*
 * Converts table rows to clipboard text and back, and joins row ids into comma lists. The two
 * directions are not symmetrical: writing stores each cell as a string, so an id arrives back as
 * text, and wholeId takes it in that form or as a JSON number. Reading is all or nothing, since
 * one bad item rejects the whole text. The functions share no state.
 */
#include "air/TrackClipboard.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace zmain {

namespace {

using ojson = nlohmann::ordered_json;

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// A whole number of the 32-bit range, given as a JSON number or a string of digits.
std::optional<qint32> wholeId(const ojson& v)
{
    qint64 n = 0;
    if (v.is_number_integer()) {
        // Must come before the signed read: 18446744073709551615 would turn into -1 there and pass
        // the range test at the end.
        if (v.is_number_unsigned() && v.get<quint64>() > quint64(std::numeric_limits<qint32>::max()))
            return std::nullopt;
        n = v.get<qint64>();
    } else if (v.is_string()) {
        const QString s = QString::fromStdString(v.get<std::string>());
        // "-2147483648" has 11 characters, so no value in range is longer unless padded with
        // zeros, and toLongLong cannot overflow.
        if (s.isEmpty() || s.size() > 11)
            return std::nullopt;
        // isDigit also accepts digits of other scripts, hence the test against 128. A minus counts
        // only in front of something; a plus sign or a space is refused.
        for (int i = 0; i < s.size(); ++i)
            if (!(s[i].isDigit() && s[i].unicode() < 128) && !(i == 0 && s[i] == QLatin1Char('-') && s.size() > 1))
                return std::nullopt;
        n = s.toLongLong();
    } else {
        return std::nullopt;
    }
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(n);
}

}  // namespace

QString sqlIdList(const QVector<int>& ids)
{
    QString s = QStringLiteral("-1");
    for (int id : ids)
        s += QLatin1Char(',') + QString::number(id);
    return s;
}

QString idList(const QVector<int>& ids)
{
    // An empty list gives an empty string here, unlike sqlIdList.
    QStringList l;
    for (int id : ids)
        l << QString::number(id);
    return l.join(QLatin1Char(','));
}

QByteArray clipboardText(const QString& source, bool isCut, const QStringList& columns, const QVector<QStringList>& values)
{
    ojson o = ojson::object();
    o["source"] = utf8(source);
    o["isCut"] = isCut;
    ojson items = ojson::array();
    for (const QStringList& row : values) {
        ojson item = ojson::object();
        // A row with fewer cells than columns is filled up with ""; surplus cells are dropped.
        for (int c = 0; c < columns.size(); ++c)
            item[utf8(columns[c])] = c < row.size() ? utf8(row[c]) : std::string();
        items.push_back(std::move(item));
    }
    o["items"] = std::move(items);
    // With the replace handler a malformed UTF-8 sequence becomes a replacement character instead
    // of making dump throw.
    const std::string text = o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray::fromStdString(text) + "\r\n";
}

std::optional<ClipboardRows> parseClipboard(const QByteArray& utf8)
{
    // The false makes a syntax error come back as a discarded value, not an exception. The closing
    // CR LF is plain whitespace to the parser.
    const ojson o = ojson::parse(utf8.toStdString(), nullptr, false);
    if (o.is_discarded() || !o.is_object())
        return std::nullopt;
    const auto source = o.find("source");
    if (source == o.end() || !source->is_string())
        return std::nullopt;
    ClipboardRows rows;
    rows.source = QString::fromStdString(source->get<std::string>());
    if (rows.source != QStringLiteral("tracks") && rows.source != QStringLiteral("playlist"))
        return std::nullopt;
    const auto cut = o.find("isCut");
    // A missing or non-boolean isCut reads as a copy, so the source rows are not taken for cut
    // ones.
    rows.isCut = cut != o.end() && cut->is_boolean() && cut->get<bool>();
    const auto items = o.find("items");
    if (items == o.end() || !items->is_array() || items->empty())
        return std::nullopt;
    for (const ojson& item : *items) {
        if (!item.is_object() || !item.contains("id"))
            return std::nullopt;
        // The contains test above is required: operator[] on a const object must not be given an
        // absent key.
        const std::optional<qint32> id = wholeId(item["id"]);
        if (!id)
            return std::nullopt;
        rows.ids << *id;
    }
    return rows;
}

}  // namespace zmain
