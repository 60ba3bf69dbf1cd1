/*
 * Lets a test drive the track import step by step. ImportFixture builds the import over the
 * started application's database and hands it a recorder in place of the user interface and a
 * queue in place of timers. What the import schedules stays in the queue until the test asks for
 * it, so the state between two steps can be checked, and what it would show piles up in the
 * recorder for comparison afterwards.
 */
#pragma once

#include "air/TrackImport.h"
#include "platform/sys/Sqlite.h"
#include "support/AppFixture.h"

#include <QDir>
#include <QFile>
#include <deque>

// Steps asked for "after N ms" wait until the test runs them: the test plays the event loop.
class StepQueue : public IStepScheduler {
public:
    int after(int, std::function<void()> step) override
    {
        // The delay is dropped, so steps run in the order they were asked for. Tickets start at 1,
        // so 0 is never handed out.
        steps.push_back({++next, std::move(step)});
        return next;
    }
    void cancel(int ticket) override { std::erase_if(steps, [&](const auto& s) { return s.first == ticket; }); }
    // Runs one waiting step; false when none was waiting.
    bool runOne()
    {
        if (steps.empty())
            return false;
        // Taken out of the queue before it is called, since a step may queue or cancel others and
        // so change the deque while it runs.
        auto step = std::move(steps.front().second);
        steps.pop_front();
        step();
        return true;
    }
    void drain()
    {
        // Steps queued by a running step are run too, so a step that kept queuing itself would
        // never let this return.
        while (runOne()) {
        }
    }
    std::deque<std::pair<int, std::function<void()>>> steps;
    int next = 0;
};

// Records what the import shows.
class RecordingImportUi : public ITrackImportUi {
public:
    struct Progress {
        int left, total;
        QString status, notice;
    };
    std::vector<Progress> progress;
    QStringList errors, messages, hints, logs;
    std::vector<int> shown, located;
    // A checkPace still at 0 tells a test that no pace was reported.
    int refreshes = 0, noticeShown = 0, noticeHidden = 0, checkPace = 0;

    void importNotice(bool shownNow) override { ++(shownNow ? noticeShown : noticeHidden); }
    void importProgress(int left, int total, const QString& status, const QString& notice) override
    {
        progress.push_back({left, total, status, notice});
    }
    void importErrorBox(const QString& text, const QString& caption) override { errors << caption + "|" + text; }
    void importMessage(const QString& text) override { messages << text; }
    void showTrack(int id) override { shown.push_back(id); }
    void refreshTracks(const QString&) override { ++refreshes; }
    void locateTrack(int id) override { located.push_back(id); }
    void hintAtTrash(const QString& text, int) override { hints << "trash|" + text; }
    void hintAtSpinner(const QString& text, int) override { hints << "spinner|" + text; }
    void newTracksToCheck(int pace) override { checkPace = pace; }
    void log(const QString& line) override { logs << line; }
};

// The import over the started core's library database, with files in the program folder.
class ImportFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The import is given the core's database connection, so it is built only once the core
        // reports that it has started.
        ASSERT_TRUE(waitFor([] { return App->inited.load(); }));
        import = std::make_unique<TTrackImport>(ui, steps, db());
    }
    // The import goes before the application, whose database connection it was given.
    void TearDown() override
    {
        import.reset();
        AppFixture::TearDown();
    }
    zsys::SqliteDb& db() { return App->FDConnectionTracks; }
    QString makeFile(const QString& name)
    {
        const QString dir = folder.path() + "new/";
        QDir().mkpath(dir);
        QFile f(dir + name);
        // The path is returned even when the file could not be written, so such a failure shows up
        // only in the import.
        if (f.open(QIODevice::WriteOnly))
            f.write("ID3");
        return dir + name;
    }
    QStringList makeFiles(int n, const QString& stem = "song")
    {
        QStringList out;
        // Numbers are padded to three digits, giving "song 000.mp3", "song 001.mp3", so a pattern
        // such as "song 025" matches one file of the list.
        for (int i = 0; i < n; ++i)
            out << makeFile(QString("%1 %2.mp3").arg(stem).arg(i, 3, 10, QChar('0')));
        return out;
    }
    int count(const QString& sql) { return db().scalar(sql).toInt(); }
    int addTrack(const QString& filename, int type, int hidden = 0)
    {
        auto q = db().query("insert into tracks (filename,title,type,hidden) values (?,?,?,?)");
        q.bind(1, filename).bind(2, TApp::getTitleFromFilename(filename)).bind(3, type).bind(4, hidden);
        q.exec();
        // Must be read right after the insert, as the next insert on this connection replaces it.
        return int(db().lastInsertRowId());
    }

    RecordingImportUi ui;
    StepQueue steps;
    std::unique_ptr<TTrackImport> import;
};
