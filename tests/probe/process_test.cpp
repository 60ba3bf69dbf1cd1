/*
 * The process search runs here against a made-up /proc tree, so its rules can be checked without
 * starting real programs. Each case is written out as pid folders, the filter's procRoot points
 * the search at them, and programDir says which station's program is wanted. The kill and start
 * tests use no such tree: they check that unsuitable pids and missing files are turned down.
 */
#include "platform/probe/Process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// The cases fill this by position, so the order of the fields matters.
struct FakeProcess {
    qint64 pid;
    uid_t uid;
    const char* state;     // "S (sleeping)", "Z (zombie)", ...
    const char* exe;       // target of the exe link; nullptr: no link (unreadable)
    const char* name;      // Name: in status
    const char* programDir;  // ZORVANE_DIR in its environment; nullptr: unset
};

// A /proc of our own making: status, exe link and environ per process.
class FakeProc {
public:
    explicit FakeProc(const std::vector<FakeProcess>& procs)
    {
        for (const FakeProcess& p : procs) {
            QDir root(dir_.path());
            // As in the real /proc, the folder's name is the pid in decimal.
            const QString d = QString::number(p.pid);
            root.mkdir(d);
            QFile status(root.filePath(d + QStringLiteral("/status")));
            status.open(QIODevice::WriteOnly);
            // The two strings go in with one arg() call, so a percent sign in a name is not taken
            // for a placeholder. The last arg() fills all four uid columns, which the kernel uses
            // for the real, effective, saved and file system ids.
            status.write(QStringLiteral("Name:\t%1\nUmask:\t0022\nState:\t%2\nTgid:\t%3\nUid:\t%4\t%4\t%4\t%4\n")
                             .arg(QString::fromUtf8(p.name), QString::fromUtf8(p.state))
                             .arg(p.pid)
                             .arg(p.uid)
                             .toUtf8());
            status.close();
            // The target need not exist: a dangling link can still be read for its path.
            if (p.exe)
                QFile::link(QString::fromUtf8(p.exe), root.filePath(d + QStringLiteral("/exe")));
            QFile env(root.filePath(d + QStringLiteral("/environ")));
            env.open(QIODevice::WriteOnly);
            // Entries end with a null byte, as in the kernel's file. HOME comes first, so the
            // folder variable has to be found beyond the start of the data.
            env.write(QByteArray("HOME=/home/x") + '\0');
            if (p.programDir)
                env.write(QByteArray("ZORVANE_DIR=") + p.programDir + '\0');
            env.close();
        }
        root_ = dir_.path();
    }
    QString root() const { return root_; }

private:
    // Deletes the tree on destruction, so a FakeProc must outlive the searches that use it.
    QTemporaryDir dir_;
    QString root_;
};

// An expected pid of 0 means that nothing may be found.
struct ScanCase {
    const char* what;
    std::vector<FakeProcess> procs;
    const char* ourProgramDir;
    qint64 expected;
};

TEST(ProcessScan, FindsTheMainProgramOfThisUserAndFolder)
{
    const uid_t me = ::getuid();
    // This uid only appears in the status text, so no such user has to exist.
    const uid_t other = me + 1;
    // The exe link decides over the process name: pid 16 is called zorvane but runs radio and is
    // skipped, while pid 17 has no link and is found by name. In the three-process case 300 is
    // written before 25 and still wins, as the highest matching pid. An unset folder in the
    // process matches an empty one in the filter, but not "/srv/st1".
    const ScanCase cases[] = {
        {"plain match", {{10, me, "S (sleeping)", "/opt/z/zorvane", "zorvane", nullptr}}, "", 10},
        {"name without case", {{11, me, "R (running)", "/opt/z/ZORVANE", "ZORVANE", nullptr}}, "", 11},
        {"stopped counts", {{12, me, "T (stopped)", "/opt/z/zorvane", "zorvane", nullptr}}, "", 12},
        {"zombie skipped", {{13, me, "Z (zombie)", "/opt/z/zorvane", "zorvane", nullptr}}, "", 0},
        {"other user skipped", {{14, other, "S (sleeping)", "/opt/z/zorvane", "zorvane", nullptr}}, "", 0},
        {"other name skipped", {{15, me, "S (sleeping)", "/opt/z/zorvane-old", "zorvane-old", nullptr}}, "", 0},
        {"renamed file not found by its old name", {{16, me, "S (sleeping)", "/opt/z/radio", "zorvane", nullptr}}, "", 0},
        {"process name when the link is unreadable", {{17, me, "S (sleeping)", nullptr, "zorvane", nullptr}}, "", 17},
        {"replaced on disk while running", {{18, me, "S (sleeping)", "/opt/z/zorvane (deleted)", "zorvane", nullptr}}, "", 18},
        {"last match wins in pid order",
         {{300, me, "S (sleeping)", "/a/zorvane", "zorvane", nullptr},
          {25, me, "S (sleeping)", "/b/zorvane", "zorvane", nullptr},
          {40, me, "S (sleeping)", "/c/other", "other", nullptr}},
         "", 300},
        {"another station's program skipped", {{19, me, "S (sleeping)", "/opt/z/zorvane", "zorvane", "/srv/st2"}}, "", 0},
        {"this station's program", {{20, me, "S (sleeping)", "/opt/z/zorvane", "zorvane", "/srv/st1"}}, "/srv/st1", 20},
        {"an unset folder is not ours", {{21, me, "S (sleeping)", "/opt/z/zorvane", "zorvane", nullptr}}, "/srv/st1", 0},
    };
    for (const ScanCase& c : cases) {
        FakeProc proc(c.procs);
        zprobe::ProcessFilter filter;
        filter.procRoot = proc.root();
        filter.programDir = QString::fromUtf8(c.ourProgramDir);
        const auto m = zprobe::findProcess(filter);
        EXPECT_EQ(m ? m->pid : 0, c.expected) << c.what;
        // Checking the found pid by itself must agree with the search under the same filter.
        if (m && c.expected)
            EXPECT_EQ(zprobe::matchProcess(c.expected, filter)->pid, c.expected) << c.what;
    }
}

TEST(ProcessScan, ExePathIsTheLinkTarget)
{
    FakeProc proc({{10, ::getuid(), "S (sleeping)", "/opt/z/zorvane (deleted)", "zorvane", nullptr}});
    zprobe::ProcessFilter filter;
    filter.procRoot = proc.root();
    // Emptied explicitly, because the fake process has no folder in its environment and would not
    // match a filter that names one.
    filter.programDir.clear();
    const auto m = zprobe::findProcess(filter);
    ASSERT_TRUE(m);
    // The kernel adds " (deleted)" to the link once the file is gone; the reported path comes
    // without it.
    EXPECT_EQ(m->exePath, QStringLiteral("/opt/z/zorvane"));
}

TEST(ProcessKill, RefusesAPidThatIsNotTheMainProgram)
{
    // This test process is no main program: the kill must not reach it.
    zprobe::ProcessFilter filter;
    EXPECT_FALSE(zprobe::killProcess(::getpid(), filter));
    // To the system call kill(), 0 means the caller's whole process group and -1 every process it
    // may signal, so neither may get that far.
    EXPECT_FALSE(zprobe::killProcess(0, filter));
    EXPECT_FALSE(zprobe::killProcess(-1, filter));
}

TEST(ProcessStart, MissingFileDoesNotStart)
{
    QTemporaryDir dir;
    // The folder is new and empty, so there is nothing to run; 0 stands for not started.
    EXPECT_EQ(zprobe::startProgram(dir.filePath(QStringLiteral("zorvane")), {}), 0);
    EXPECT_EQ(zprobe::startProgram(QString(), {}), 0);
}

}  // namespace
