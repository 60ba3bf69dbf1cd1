/*
 * Decides what the formats panel shows for a track type and what a drop on a category writes, all
 * from one fixed table. fill() walks the table, keeps what shownWith() accepts and adds counts
 * taken from a single grouped query; drop() and highlightText() take one entry of that table.
 * Track types up to 1 are special throughout: there "A" stands for any non-empty format and "B"
 * for an empty one, while for other types the tag is compared and written literally. No state is
 * kept between calls.
 */
#include "mainwindow/logic/FormatsPanel.h"

#include "platform/sys/Sqlite.h"

#include <QStringList>

namespace zmain {

namespace {

// Shared by the categories that have no count.
const QString kSoon = QStringLiteral("Демо. Ожидается...");

}  // namespace

const QVector<FormatCategory>& TFormatsPanelCore::formatCategories()
{
    // Built on the first call and kept. The order matters because CategoryLook::index is a
    // position in this list, and the tags "A", "B", "ДОБ" and "РЕК" are compared as literals in
    // the methods below, so a renamed tag must be changed there too.
    static const QVector<FormatCategory> all = {
        {"CategoryPanel4", 1, QStringLiteral("A"), QStringLiteral("Форматные"), 140, true,
         QStringLiteral("ТОП-треки по <a href=\"rotation\">правилам ротации</a>"), FormatLink::Rotation},
        {"CategoryPanel5", 1, QStringLiteral("B"), QStringLiteral("Без формата"), 140, true,
         QStringLiteral("Треки, игнорирующие <a href=\"rotation\">автоматическое форматирование</a> эфира"),
         FormatLink::Rotation},
        {"CategoryPanel9", 1, QStringLiteral("ДОБ"), QStringLiteral("Добивки"), 140, true,
         QStringLiteral("Добивки блоков. Встраиваются по длине"), FormatLink::None},
        {"CategoryPanel6", 2, QStringLiteral("ЧАС"), QStringLiteral("Часовой"), 140, true,
         QStringLiteral("Начало часа<br>по <a href=\"schedule\">общему расписанию</a>"), FormatLink::Schedule, true},
        {"CategoryPanel8", 2, QStringLiteral("РЕК"), QStringLiteral("Реклама начало"), 140, true,
         QStringLiteral("Начало рекламного блока<br>по <a href=\"schedule\">общему расписанию</a>"), FormatLink::Schedule},
        {"CategoryPanel7", 2, QStringLiteral("ТЕЛ"), QStringLiteral("Конец рекламы"), 140, true,
         QStringLiteral("Конец рекламы. Автоматически закрывает блок"), FormatLink::Schedule},
        {"CategoryPanel2", 2, QStringLiteral("СМИ"), QStringLiteral("Данные СМИ"), 65, false, kSoon, FormatLink::None},
        {"CategoryPanel11", 3, QStringLiteral("ОБЪ"), QStringLiteral("Объявление"), 140, true,
         QStringLiteral("Подложки для Цифрового диктора"), FormatLink::None},
        {"CategoryPanel10", 3, QStringLiteral("промо"), QStringLiteral("Промо"), 65, false, kSoon, FormatLink::None},
        {"CategoryPanel12", 3, QStringLiteral("спонсор"), QStringLiteral("Спонсор"), 65, false, kSoon, FormatLink::None},
        {"CategoryPanel15", 4, QStringLiteral("I"), QStringLiteral("I группа"), 140, true, QStringLiteral("демо"),
         FormatLink::Rotation},
        {"CategoryPanel14", 4, QStringLiteral("II"), QStringLiteral("II группа"), 65, false, kSoon, FormatLink::None},
        {"CategoryPanel13", 4, QStringLiteral("III"), QStringLiteral("III группа"), 65, false, kSoon, FormatLink::None},
        {"CategoryPanel16", 5, QStringLiteral("ПОД"), QStringLiteral("Подложки"), 140, true,
         QStringLiteral("Используются для заполнения часа"), FormatLink::Rotation},
    };
    return all;
}

bool TFormatsPanelCore::shownWith(const FormatCategory& c, int currentType)
{
    if (c.tag == currentType || currentType == 6)  // the trash shows every category
        return true;
    // "ДОБ" is listed under type 1 but is offered for types 2 and 5 as well; other categories
    // appear only under their own tag or in the trash.
    return c.format == QStringLiteral("ДОБ") && (currentType == 1 || currentType == 2 || currentType == 5);
}

QVector<CategoryLook> TFormatsPanelCore::fill(zsys::SqliteDb& db, int currentType)
{
    struct Group {
        QString format;
        int count;
    };
    QVector<Group> groups;
    // One query serves all categories. count(format) ignores NULL, so tracks whose format is NULL
    // add nothing to a sum, while those with an empty string are counted.
    auto q = db.query(QStringLiteral("select count(format) as c,format from tracks where type=:T group by format"));
    q.bind(QStringLiteral(":T"), currentType);
    while (q.next())
        groups.push_back({q.text(QStringLiteral("format")), int(q.integer(QStringLiteral("c")))});

    QVector<CategoryLook> out;
    const auto& all = formatCategories();
    for (int i = 0; i < all.size(); ++i) {
        const FormatCategory& c = all[i];
        if (!shownWith(c, currentType))
            continue;
        // The table position is stored because skipped entries shift the output: for type 2 the
        // first look is "ДОБ" with index 2, the next "ЧАС" with index 3.
        CategoryLook look{i, c.caption, QString()};
        if (c.counted) {
            int sum = 0;
            // With type 1 and groups "" = 4, "A" = 3, "ДОБ" = 2, category "A" sums to 5, "B" to 4
            // and "ДОБ" to 2, so a "ДОБ" track is counted twice across the panel.
            for (const Group& g : groups) {
                bool match = g.format == c.format;
                if (currentType <= 1 && c.format == QStringLiteral("A"))
                    match = !g.format.isEmpty();
                else if (currentType <= 1 && c.format == QStringLiteral("B"))
                    match = g.format.isEmpty();
                if (match)
                    sum += g.count;
            }
            look.countText = sum == 0 ? QStringLiteral("нет треков") : QStringLiteral("треков: ") + QString::number(sum);
            if (sum > 0)
                look.caption = c.caption + QStringLiteral(" - ") + QString::number(sum);
        }
        out.push_back(look);
    }
    return out;
}

CategoryDrop TFormatsPanelCore::drop(zsys::SqliteDb& db, const FormatCategory& c, int currentType, const QList<int>& ids)
{
    // Ids of 0 and below are skipped: 7, 0, 9 becomes "in (-1,7,9)". The ids are ints, so only
    // digits and a sign can enter the SQL text.
    QStringList list{QStringLiteral("-1")};  // never an empty list
    for (int id : ids)
        if (id > 0)
            list << QString::number(id);
    const QString where = QStringLiteral(" where id in (") + list.join(QLatin1Char(',')) + QLatin1Char(')');
    // For these types "A" covers every non-empty format, so there is no single tag to write and
    // the drop is answered with a toast. "B" clears the format; the remaining categories change
    // nothing and return no toast.
    if (currentType <= 1) {
        if (c.format == QStringLiteral("A"))
            return {false, QStringLiteral("Здесь не так. Выставьте форматы в свойствах трека")};
        if (c.format != QStringLiteral("B"))
            return {};
        db.exec(QStringLiteral("update tracks set format=''") + where);
        return {true, QString()};
    }
    // The opening jingle of an advert block goes first among equals.
    auto q = db.query(QStringLiteral("update tracks set format=:F") +
                      (c.format == QStringLiteral("РЕК") ? QStringLiteral(", priority=2") : QString()) + where);
    q.bind(QStringLiteral(":F"), c.format);
    q.exec();
    return {true, QString()};
}

QString TFormatsPanelCore::highlightText(const FormatCategory& c, int currentType)
{
    // Follows the same rule as the counts in fill(), so the highlighted tracks agree with the
    // number shown: type 1 with "A" gives field:format "nonempty", type 2 with "РЕК" gives
    // field:format "РЕК".
    QString word = c.format;
    if (currentType <= 1 && c.format == QStringLiteral("A"))
        word = QStringLiteral("nonempty");
    else if (currentType <= 1 && c.format == QStringLiteral("B"))
        word = QStringLiteral("empty");
    return QStringLiteral("field:format \"") + word + QLatin1Char('"');
}

}  // namespace zmain
