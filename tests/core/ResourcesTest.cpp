/*
 * Checks where resources are looked for: the station folder first, then the executable's folder,
 * and nowhere else. The findResource tests pass both folders in and compare the path found or the
 * list of places searched. The ResourceLogTest ones go through zorvaneResource, which takes the
 * folders from the running program and logs a miss.
 */
#include "core/Resources.h"
#include "support/AppFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A station two folders below a root, and the executable's folder beside it: nothing above the
// station folder is ever read (for a station in the temporary folder, anyone could plant it there).
TEST(FindResource, StationFolderThenBesideTheExecutableNeverAbove)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString station = root + "/a/b/station";
    const QString twoUp = root + "/a";
    const QString exe = root + "/exe";
    // Bit flags, so a case can put the same name in several folders: TwoUp | Exe is 6, which skips
    // the station and fills the other two.
    enum Where { Station = 1, TwoUp = 2, Exe = 4 };
    const struct {
        const char* name;
        // The cases share one tree. By the time mp3/fx is looked up, the first case has already
        // made an mp3 folder in both searched places, so a matching parent folder alone must not
        // count as found.
        int placedIn;
        QString expected;
    } cases[] = {
        {"mp3/beeps", Station | TwoUp | Exe, station + "/mp3/beeps"},
        {"Web", TwoUp | Exe, exe + "/Web"},
        {"img/arrow.cur", Exe, exe + "/img/arrow.cur"},
        {"mp3/fx", TwoUp, QString()},
        {"mp3/demo", 0, QString()},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        for (const auto& [bit, folder] : {std::pair{Station, station}, {TwoUp, twoUp}, {Exe, exe}}) {
            if (!(c.placedIn & bit))
                continue;
            const QString path = folder + "/" + name;
            // Names ending in .cur are made as files and the others as folders, since the lookup
            // has to find both. QFile does not create missing parent folders, hence the mkpath
            // before it.
            if (name.endsWith(".cur")) {
                QDir().mkpath(QFileInfo(path).path());
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            } else {
                QDir().mkpath(path);
            }
        }
        // The station folder is given with a trailing slash, yet the expected paths hold a single
        // one.
        const zrv::ResourceLookup r = zrv::findResource(name, station + "/", exe);
        EXPECT_EQ(r.path, c.expected) << c.name;
        if (c.expected.isEmpty())
            EXPECT_EQ(r.searched, QStringList({station + "/" + name, exe + "/" + name}));
    }
}

TEST(FindResource, AProgramFolderThatIsTheExecutablesIsSearchedOnce)
{
    QTemporaryDir tmp;
    const QString bin = tmp.path() + "/build/bin";
    QDir().mkpath(bin);
    const zrv::ResourceLookup r = zrv::findResource("Web", bin, bin);
    EXPECT_TRUE(r.path.isEmpty());
    // With both folders equal, the list has one entry, not the same path twice.
    EXPECT_EQ(r.searched, QStringList({bin + "/Web"}));
}

class ResourceLogTest : public AppFixture {};

TEST_F(ResourceLogTest, AMissingResourceIsLoggedOnceWithTheFoldersSearched)
{
    EXPECT_TRUE(zorvaneResource("Web/no-such-page.html").isEmpty());
    EXPECT_TRUE(zorvaneResource("Web/no-such-page.html").isEmpty());
    const QString line = "zorvaneResource: не найден Web/no-such-page.html, искали: " +
                         folder.file("Web/no-such-page.html") + "; " + QCoreApplication::applicationDirPath() + "/Web/no-such-page.html";
    // The whole line is counted after two identical requests, so a second report of the same miss
    // would make it 2.
    EXPECT_EQ(logText().count(line), 1) << logText().toStdString();
}

TEST_F(ResourceLogTest, TheStationsOwnCopyWins)
{
    QDir().mkpath(folder.file("mp3/beeps"));
    // The slash is added to the result because the path comes back without one, even for a folder.
    EXPECT_EQ(zorvaneResource("mp3/beeps") + "/", folder.file("mp3/beeps/"));
}

}  // namespace
