/*
 * Checks the clipboard format of track rows in both directions, with no window or database.
 * clipboardText has to give exact bytes, and parseClipboard has to read the ids back or return no
 * value at all, so one bad id refuses the whole text.
 */
#include "air/TrackClipboard.h"

#include <gtest/gtest.h>

using namespace zmain;

TEST(TrackClipboard, TheTextKeepsTheMemberAndColumnOrderEveryValueAsAString)
{
    // The null comment must come out as "", just like the empty one, and the quotes inside the
    // title must be escaped.
    const QByteArray text = clipboardText("tracks", false, {"id", "title", "comments", "duration"},
                                          {{"12", "Привет \"мир\"", QString(), "2150"}, {"3", "B", "", "0"}});
    // The line end stands in an ordinary literal because a raw one would keep \r\n as four
    // characters.
    EXPECT_EQ(text, QByteArray(R"({"source":"tracks","isCut":false,"items":[{"id":"12","title":"Привет \"мир\"","comments":"",)"
                               R"("duration":"2150"},{"id":"3","title":"B","comments":"","duration":"0"}]})"
                               "\r\n"));
    const auto back = parseClipboard(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->source, "tracks");
    EXPECT_FALSE(back->isCut);
    EXPECT_EQ(back->ids, (QVector<qint32>{12, 3}));
}

TEST(TrackClipboard, OnlyAnObjectOfOurTablesWithWholeIdsIsSuitable)
{
    // 4294967303 cut to 32 bits would be 7, the id of some other row, so it must be refused both
    // as text and as a number. 2147483647 is the largest qint32 and must pass.
    const struct {
        const char* text;
        bool suitable;
        bool isCut;
        QVector<qint32> ids;
    } cases[] = {
        {R"({"source":"playlist","isCut":true,"items":[{"id":"7"},{"id":8}]})", true, true, {7, 8}},
        {R"({"source":"tracks","items":[{"id":"5","title":"x"}]})", true, false, {5}},  // isCut missing: a copy
        {"not json at all", false, false, {}},
        {R"(["tracks"])", false, false, {}},
        {R"({"source":"users","isCut":false,"items":[{"id":"1"}]})", false, false, {}},
        {R"({"source":"tracks","isCut":false,"items":[]})", false, false, {}},
        {R"({"source":"tracks","isCut":false,"items":[{"id":"1.5"}]})", false, false, {}},
        {R"({"source":"tracks","isCut":false,"items":[{"id":1.5}]})", false, false, {}},
        {R"({"source":"tracks","isCut":false,"items":[{"id":" 4"}]})", false, false, {}},
        {R"({"source":"tracks","isCut":false,"items":[{"id":"abc"}]})", false, false, {}},
        {R"({"source":"tracks","isCut":false,"items":[{"title":"no id"}]})", false, false, {}},
        {R"({"source":"tracks","isCut":false,"items":[{"id":"4294967303"}]})", false, false, {}},  // 2^32 + 7
        {R"({"source":"tracks","isCut":false,"items":[{"id":4294967303}]})", false, false, {}},
        {R"({"source":"tracks","isCut":false,"items":[{"id":"2147483647"}]})", true, false, {2147483647}},
    };
    for (const auto& c : cases) {
        const auto rows = parseClipboard(QByteArray(c.text));
        ASSERT_EQ(rows.has_value(), c.suitable) << c.text;
        // A refused text has nothing to compare; isCut and ids in its case are only fillers.
        if (!rows)
            continue;
        EXPECT_EQ(rows->isCut, c.isCut) << c.text;
        EXPECT_EQ(rows->ids, c.ids) << c.text;
    }
}
