/*
 * Drives IniFile against a real file in a temporary folder and checks both the object's answers
 * and the text left on disk. Several tests write through one object and read through a second one
 * on the same path, so the answer has to come from the file and not from the first object's
 * memory. The failure tests break one step of saving, through the fault hook or a kernel file size
 * limit. They expect the old file untouched, the new values kept in memory, and the next working
 * save to store them.
 */
#include "platform/sys/IniFile.h"
#include "platform/sys/FileReplace.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using zsys::IniFile;

namespace {

// Opened without text mode, so "\r\n" reaches the comparisons unchanged.
QString readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// WriteOnly truncates, so a call replaces the whole file. The QFile destructor flushes and closes
// it before the caller goes on.
void writeAll(const QString& path, const QByteArray& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

class IniFileTest : public ::testing::Test {
protected:
    // Each test gets its own fixture and so its own folder, which is removed with everything in it
    // afterwards. The ini file does not exist until a test writes it.
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/zorvane.ini"; }
};

TEST_F(IniFileTest, StringsRoundTripVerbatim)
{
    const struct {
        const char* key;
        QString value;
    } cases[] = {
        {"list", "ABCD,ABC,BCD"},
        {"path", "C:\\Zorvane\\mp3\\fx\\"},
        {"spaces", "  leading and trailing  "},
        {"cyrillic", "Зорвейн в эфире"},
        {"equals", "a=b=c"},
        {"empty", ""},
    };
    {
        // The writer ends with this scope, before the reader below is created.
        IniFile ini(path());
        for (const auto& c : cases)
            ini.writeString("main", c.key, c.value);
    }
    IniFile again(path());
    for (const auto& c : cases) {
        EXPECT_EQ(again.readString("main", c.key, "default"), c.value) << c.key;
        EXPECT_TRUE(again.valueExists("main", c.key)) << c.key;
    }
}

TEST_F(IniFileTest, SectionsAndKeysIgnoreCase)
{
    IniFile ini(path());
    ini.writeString("Main", "Working", "1");
    ini.writeString("MAIN", "working", "0");
    // The second write must find the entry made under another case and replace its value, while
    // the spelling of the first write stays: one [Main], one Working. A case-sensitive match would
    // leave two sections in the file.
    EXPECT_EQ(ini.readString("main", "WORKING"), "0");
    EXPECT_EQ(ini.readSection("main"), QStringList{"Working"});
    EXPECT_EQ(readAll(path()), "[Main]\r\nWorking=0\r\n");
}

TEST_F(IniFileTest, TypedValues)
{
    // The data mixes a decimal comma with a decimal point, and decimal with hexadecimal integers:
    // 0,75 reads as 0.75 and 0x10 as 16. The flag -1 counts as true, so truth is not tied to the
    // number 1.
    writeAll(path(), "[audio]\nmixer1=0,75\nmaster=0.9\nbad=abc\n[main]\nflag=-1\nzero=0\nword=true\njunk=yes\n"
                     "n=42\nhex=0x10\n");
    IniFile ini(path());
    EXPECT_DOUBLE_EQ(ini.readFloat("audio", "mixer1", 1), 0.75);
    EXPECT_DOUBLE_EQ(ini.readFloat("audio", "master", 1), 0.9);
    EXPECT_DOUBLE_EQ(ini.readFloat("audio", "bad", 0.8), 0.8);
    EXPECT_DOUBLE_EQ(ini.readFloat("audio", "missing", 0.8), 0.8);
    EXPECT_TRUE(ini.readBool("main", "flag", false));
    EXPECT_FALSE(ini.readBool("main", "zero", true));
    EXPECT_TRUE(ini.readBool("main", "word", false));
    EXPECT_TRUE(ini.readBool("main", "junk", true));  // unreadable: the default
    // Asked again with the opposite default: a reader that took any unknown word for true would
    // pass the line above but not this one.
    EXPECT_FALSE(ini.readBool("main", "junk", false));
    EXPECT_EQ(ini.readInteger("main", "n", 0), 42);
    EXPECT_EQ(ini.readInteger("main", "hex", 0), 16);
    EXPECT_EQ(ini.readInteger("main", "junk", 7), 7);

    ini.writeBool("main", "b", true);
    // 0.125 is an exact binary fraction, so its text is short and free of rounding. It is written
    // with a point, although a comma is accepted on reading.
    ini.writeFloat("audio", "f", 0.125);
    ini.writeDateTime("db", "lastBackup", QDateTime(QDate(2026, 3, 5), QTime(23, 59, 58)));
    const QString text = readAll(path());
    EXPECT_TRUE(text.contains("b=1\r\n"));
    EXPECT_TRUE(text.contains("f=0.125\r\n"));
    // The default here is an invalid QDateTime, so equality shows that the stored text was really
    // parsed.
    EXPECT_EQ(ini.readDateTime("db", "lastBackup", {}), QDateTime(QDate(2026, 3, 5), QTime(23, 59, 58)));
}

TEST_F(IniFileTest, KeepsLinesItDoesNotUnderstandAndSeesOtherWriters)
{
    writeAll(path(), "; comment\r\n[main]\r\nworking=1\r\ngarbage line\r\n\r\n[ui]\r\ndark=0\r\n");
    IniFile ini(path());
    ini.writeString("main", "dbVer", "9");
    ini.writeString("new", "key", "v");
    // dbVer lands right after working=1, the last key of [main], ahead of the garbage line and the
    // blank one. The section that did not exist goes to the end of the file.
    EXPECT_EQ(readAll(path()),
              "; comment\r\n[main]\r\nworking=1\r\ndbVer=9\r\ngarbage line\r\n\r\n[ui]\r\ndark=0\r\n[new]\r\nkey=v\r\n");

    // Another program (or another object) changes the file: the next read sees it.
    IniFile other(path());
    other.writeString("ui", "dark", "1");
    EXPECT_TRUE(ini.readBool("ui", "dark", false));
    // The same in the other direction: `other` has already used the file and must notice what
    // `ini` removed.
    ini.deleteKey("main", "working");
    EXPECT_FALSE(other.valueExists("main", "working"));
}

TEST_F(IniFileTest, LineBreaksInValuesCannotMakeNewKeys)
{
    IniFile ini(path());
    // Written raw, this value would end its own line, and the rest would read as a section and a
    // key. How the breaks are stored is left open; only the absence of a new section and the
    // single key in [main] are fixed.
    ini.writeString("main", "title", "one\r\n[evil]\r\nkey=1");
    IniFile again(path());
    EXPECT_FALSE(again.sectionExists("evil"));
    EXPECT_EQ(again.readSection("main").size(), 1);
}

// The disk refuses one step of every write until the fault is lifted.
struct DiskRefuses {
    // The hook is asked at each step: an errno value makes that step fail, 0 lets it go on. The
    // lambda copies its arguments because it outlives this constructor.
    explicit DiskRefuses(zsys::DiskStep at, int err)
    {
        zsys::setDiskFaultForTests([at, err](zsys::DiskStep step, qint64) { return step == at ? err : 0; });
    }
    // An empty function lifts the fault. Doing it in the destructor also covers a test that
    // returns early from a failed ASSERT.
    ~DiskRefuses() { zsys::setDiskFaultForTests({}); }
};

TEST_F(IniFileTest, AFailedSaveLeavesTheOldFileAsItWas)
{
    const struct {
        const char* name;
        zsys::DiskStep step;
        int err;
    } cases[] = {
        {"full disk on write", zsys::DiskStep::Write, ENOSPC},
        {"fsync fails", zsys::DiskStep::Sync, EIO},
        {"rename refused", zsys::DiskStep::Rename, EROFS},
    };
    for (const auto& c : cases) {
        const QByteArray before = "[audio]\r\ndevice=Card 2\r\n[main]\r\nremotePort=8080\r\n";
        // The rounds share one path, so the starting text is put back before a new IniFile looks
        // at it.
        writeAll(path(), before);
        IniFile ini(path());
        std::vector<std::pair<bool, QString>> told;
        ini.setWriteStateHandler([&](bool ok, const QString& why) { told.emplace_back(ok, why); });
        {
            DiskRefuses refuse(c.step, c.err);
            ini.writeString("main", "title", "Радио");
            ini.writeString("audio", "device", "Card 3");
            ini.deleteKey("main", "remotePort");
            EXPECT_EQ(readAll(path()).toUtf8(), before) << c.name;
            EXPECT_FALSE(ini.lastWriteOk()) << c.name;
            // flush() tries the save again and meets the same fault, so it has to report failure
            // too.
            EXPECT_FALSE(ini.flush()) << c.name;
            // the values live on in memory
            EXPECT_EQ(ini.readString("main", "title"), "Радио") << c.name;
            EXPECT_EQ(ini.readString("audio", "device"), "Card 3") << c.name;
            EXPECT_FALSE(ini.valueExists("main", "remotePort")) << c.name;
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"zorvane.ini"}) << c.name << ": temporary files";
        // The handler hears of changes of state, not of single writes: three refused changes and a
        // refused flush give one entry with false, and the first good save adds the second, with
        // true.
        ASSERT_EQ(told.size(), 1u) << c.name << ": told once for the whole outage";
        EXPECT_FALSE(told[0].first);
        EXPECT_FALSE(told[0].second.isEmpty());

        // The next write that works stores everything kept meanwhile.
        ini.writeString("ui", "dark", "1");
        EXPECT_TRUE(ini.lastWriteOk()) << c.name;
        ASSERT_EQ(told.size(), 2u) << c.name;
        EXPECT_TRUE(told[1].first);
        // Only ui/dark was written after the outage, yet a fresh reader must also find the two
        // strings and the deletion made during it.
        IniFile again(path());
        EXPECT_EQ(again.readString("main", "title"), "Радио") << c.name;
        EXPECT_EQ(again.readString("audio", "device"), "Card 3") << c.name;
        EXPECT_FALSE(again.valueExists("main", "remotePort")) << c.name;
        EXPECT_TRUE(again.readBool("ui", "dark")) << c.name;
    }
}

TEST_F(IniFileTest, AWriteTheKernelRefusesMidwayLeavesTheOldFileAsItWas)
{
    // A file size limit makes the kernel refuse the write part way, as a full disk does.
    const QByteArray before = "[main]\r\ntitle=short\r\n";
    writeAll(path(), before);
    IniFile ini(path());
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit returns an
    // error that the save can handle.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit goes down. With the hard limit unchanged, the old value can be restored
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 8000 characters do not fit into 4096 bytes, so the save must cross the limit.
    ini.writeString("main", "descr", QString(8000, QLatin1Char('x')));
    // Kept in a variable and checked only after the limit and the signal handler are restored,
    // since both apply to the whole test process.
    const bool okUnderLimit = ini.lastWriteOk();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(okUnderLimit);
    EXPECT_EQ(readAll(path()).toUtf8(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"zorvane.ini"});
    EXPECT_EQ(ini.readString("main", "descr").size(), 8000);
    EXPECT_TRUE(ini.flush());
    EXPECT_EQ(IniFile(path()).readString("main", "descr").size(), 8000);
}

TEST_F(IniFileTest, ValuesKeptDuringAnOutageSurviveAnotherWriter)
{
    writeAll(path(), "[main]\r\ntitle=old\r\n");
    IniFile ini(path());
    {
        DiskRefuses refuse(zsys::DiskStep::Write, ENOSPC);
        ini.writeString("main", "title", "new");
    }
    IniFile other(path());
    other.writeString("ui", "dark", "1");  // the disk has room again
    // The file now holds title=old and dark=1. `ini` has to lay its unsaved title over the newer
    // file and still take dark from it; reloading blindly would lose the first, writing its old
    // copy back would lose the second.
    EXPECT_EQ(ini.readString("main", "title"), "new");
    EXPECT_TRUE(ini.readBool("ui", "dark"));
    EXPECT_TRUE(ini.flush());
    IniFile again(path());
    EXPECT_EQ(again.readString("main", "title"), "new");
    EXPECT_TRUE(again.readBool("ui", "dark"));
}

}  // namespace
