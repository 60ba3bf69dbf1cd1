#include "platform/sys/Sqlite.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fields by name in any order and case, over several rows and runs of one statement; a name two
// columns share (a join) answers with its first column; a missing name is -1 and throws on read.
TEST(SqlFields, ByNameInAnyOrderTheFirstOfTwinColumnsAndMissingOnes)
{
    QTemporaryDir dir;
    zsys::SqliteDb db;
    db.open(dir.filePath("fields.sdb"));
    db.exec("create table a (id integer primary key, title text, type integer)");
    db.exec("create table b (id integer primary key, aId integer, title text)");
    db.exec("insert into a (id, title, type) values (1, 'one', 10), (2, 'two', 20)");
    db.exec("insert into b (id, aId, title) values (7, 1, 'seven'), (8, 2, 'eight')");

    auto q = db.query("select a.*, b.* from a join b on b.aId=a.id where a.id>=:FROM order by a.id");
    for (int run = 0; run < 2; ++run) {
        q.reset();
        q.bind(":FROM", 1);
        const struct {
            qint64 id, type, bId;
            const char* title;
        } rows[] = {{1, 10, 7, "one"}, {2, 20, 8, "two"}};
        for (const auto& want : rows) {
            ASSERT_TRUE(q.next());
            // In the columns' order, backwards, and in another case.
            EXPECT_EQ(q.integer("id"), want.id);
            EXPECT_EQ(q.text("title"), QString::fromLatin1(want.title));
            EXPECT_EQ(q.integer("TYPE"), want.type);
            EXPECT_EQ(q.integer("aid"), want.id);
            EXPECT_EQ(q.text("Title"), QString::fromLatin1(want.title));
            EXPECT_EQ(q.integer("ID"), want.id);
            EXPECT_EQ(q.integerAt(3), want.bId);
            EXPECT_EQ(q.columnIndex("id"), 0);
            EXPECT_EQ(q.columnIndex("title"), 1);
            EXPECT_EQ(q.columnIndex("aId"), 4);
            EXPECT_EQ(q.columnIndex("missing"), -1);
            EXPECT_THROW(q.value("missing"), zsys::SqlError);
        }
        EXPECT_FALSE(q.next());
    }
}

// A statement run again after the table gained a column reads the new column by name.
TEST(SqlFields, ARunAfterTheSchemaChangedSeesTheNewColumns)
{
    QTemporaryDir dir;
    zsys::SqliteDb db;
    db.open(dir.filePath("fields.sdb"));
    db.exec("create table a (id integer primary key, title text)");
    db.exec("insert into a (id, title) values (1, 'one')");
    auto q = db.query("select * from a");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text("title"), "one");
    EXPECT_EQ(q.columnIndex("note"), -1);
    q.reset();
    db.exec("alter table a add column note text default 'new'");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text("note"), "new");
    EXPECT_EQ(q.text("title"), "one");
}

}  // namespace
