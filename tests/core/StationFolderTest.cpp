/*
 * Checks the shell functions that choose and prepare the station folder. Each case runs bash on a
 * small script with a hand-made environment and compares exit code, output and error text. The
 * folders are below one temporary directory, so the user's own station plays no part. The first
 * test covers the choice alone, the other two pass that choice on to the preparing step.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// scripts/run's choice of the station folder, called the way scripts/run calls it, without
// building or starting anything.
class StationFolderTest : public ::testing::Test {
protected:
    // code starts at -1, which no check here takes for success.
    struct Result {
        int code = -1;
        QString out, err;
    };
    // Runs `script` after sourcing scripts/station.sh, in `cwd`, with exactly `vars` set (plus PATH).
    Result run(const QString& script, const QMap<QString, QString>& vars, const QString& cwd = {})
    {
        // Starts out empty, so variables of the person running the tests, such as HOME or
        // ZORVANE_DIR, cannot leak into a case. PATH is needed to find commands.
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        for (auto it = vars.begin(); it != vars.end(); ++it)
            env.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd.isEmpty() ? tmp.path() : cwd);
        // With -c the first argument after the script becomes $0, so the script can source
        // station.sh by that name. -e ends it at the first failing command and -u makes reading an
        // unset variable an error, so the functions must cope with a missing HOME.
        p.start("bash", {"-euc", ". \"$0\"; " + script, QStringLiteral(ZRV_SOURCE_DIR "/scripts/station.sh")});
        EXPECT_TRUE(p.waitForFinished(10000));
        // Trimming removes the final line break, which lets the tests compare whole outputs with
        // ==.
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(p.readAllStandardError()).trimmed()};
    }
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }

    // tmp must stay first: members are initialised in this order, and home and xdg are built from
    // its path.
    QTemporaryDir tmp;
    QString home = tmp.path() + "/home";
    QString xdg = tmp.path() + "/xdg";
};

// The order is ZORVANE_DIR, then XDG_DATA_HOME if it is an absolute path, then .local/share under
// HOME. An empty or relative XDG_DATA_HOME counts as unset, a final slash is dropped, and a
// relative ZORVANE_DIR is completed from the working directory, here tmp.
TEST_F(StationFolderTest, TheUsersDataFolderUnlessZorvaneDirIsSet)
{
    const struct {
        QMap<QString, QString> vars;
        QString expected;
    } cases[] = {
        {{{"HOME", home}}, home + "/.local/share/zorvane"},
        {{{"HOME", home}, {"XDG_DATA_HOME", ""}}, home + "/.local/share/zorvane"},
        {{{"HOME", home}, {"XDG_DATA_HOME", xdg}}, xdg + "/zorvane"},
        {{{"HOME", home}, {"XDG_DATA_HOME", xdg + "/"}}, xdg + "/zorvane"},
        {{{"HOME", home}, {"XDG_DATA_HOME", "relative/data"}}, home + "/.local/share/zorvane"},
        {{{"HOME", home}, {"XDG_DATA_HOME", xdg}, {"ZORVANE_DIR", tmp.path() + "/mine/"}}, tmp.path() + "/mine"},
        {{{"HOME", home}, {"ZORVANE_DIR", "build/bin"}}, tmp.path() + "/build/bin"},
        {{{"XDG_DATA_HOME", xdg}}, xdg + "/zorvane"},
    };
    for (const auto& c : cases) {
        const Result r = run("zorvane_station_dir", c.vars);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.expected) << QStringList(c.vars.values()).join(' ').toStdString();
    }
    // nowhere to put it: a clear message, no folder in the current one
    const Result none = run("zorvane_station_dir", {});
    EXPECT_NE(none.code, 0);
    EXPECT_TRUE(none.err.contains("ZORVANE_DIR")) << none.err.toStdString();
}

TEST_F(StationFolderTest, FirstUseCreatesTheFolderAndSaysWhere)
{
    const Result r = run("zorvane_prepare_station \"$(zorvane_station_dir)\" \"$REPO\"",
                         {{"HOME", home}, {"XDG_DATA_HOME", xdg}, {"REPO", tmp.path() + "/repo"}});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QDir(xdg + "/zorvane").exists());
    // Compared as a whole, so a first use without an older station prints this one line and
    // nothing else.
    EXPECT_EQ(r.out, "Station data (settings, databases, logs) lives in " + xdg + "/zorvane");
}

TEST_F(StationFolderTest, AnOlderStationInTheBuildFolderIsLeftAloneAndPointedOut)
{
    const QString repo = tmp.path() + "/repo";
    // Either file alone must be enough to recognise an older station, so each pass creates one and
    // removes it again at its end.
    for (const char* f : {"zorvane.ini", "tracks.sdb"}) {
        touch(repo + "/build/bin/" + f);
        const QString script = "zorvane_prepare_station \"$(zorvane_station_dir)\" \"$REPO\"";
        const Result r = run(script, {{"HOME", home}, {"REPO", repo}});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("An older station was found in " + repo + "/build/bin")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("ZORVANE_DIR=build/bin scripts/run"));
        EXPECT_TRUE(r.out.contains("mv \"" + repo + "/build/bin\"/zorvane.ini"));
        EXPECT_TRUE(QFile::exists(repo + "/build/bin/" + f));
        QFile::remove(repo + "/build/bin/" + f);
    }
    // the user chose it: nothing to point out
    touch(repo + "/build/bin/tracks.sdb");
    // Run from repo, so that the relative build/bin means the very folder with the old station.
    const Result chosen = run("zorvane_prepare_station \"$(zorvane_station_dir)\" \"$REPO\"",
                              {{"HOME", home}, {"REPO", repo}, {"ZORVANE_DIR", "build/bin"}}, repo);
    EXPECT_EQ(chosen.code, 0) << chosen.err.toStdString();
    EXPECT_EQ(chosen.out, "Station data (settings, databases, logs) lives in " + repo + "/build/bin");
}

}  // namespace
