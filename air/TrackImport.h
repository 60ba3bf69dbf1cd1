#pragma once

#include "air/AirPorts.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zsys {
class SqliteDb;
}

// What registering new tracks shows and asks of the window. A test records it.
// Threads: main thread only.
class ITrackImportUi {
public:
    virtual ~ITrackImportUi() = default;
    // The processing notice ("проверка новых файлов") armed or hidden.
    virtual void importNotice(bool shown) = 0;
    // The spinner counts the files left of total; the status bar and the notice show the share.
    virtual void importProgress(int left, int total, const QString& status, const QString& notice) = 0;
    virtual void importErrorBox(const QString& text, const QString& caption) = 0;  // on top, not modal
    virtual void importMessage(const QString& text) = 0;
    virtual void showTrack(int id) = 0;  // the library moves to that row, switching the tab if needed
    virtual void refreshTracks(const QString& table) = 0;
    virtual void locateTrack(int id) = 0;  // in the shown tab
    virtual void hintAtTrash(const QString& text, int ms) = 0;
    virtual void hintAtSpinner(const QString& text, int ms) = 0;
    // New rows are waiting for the background checks.
    virtual void newTracksToCheck(int checkPaceMs) = 0;
    virtual void log(const QString& line) = 0;
};

// Registers files and special tracks in the library (table tracks) and copies announcement
// templates. Files are checked first (all exist, none already in the tab), then inserted in
// transactions of `batchSize` rows with the event loop turning between them, so the air's
// timers stay on time while thousands of files go in.
// Threads: main thread only; the batches are steps of the scheduler.
class TTrackImport {
public:
    TTrackImport(ITrackImportUi& ui, IStepScheduler& scheduler, zsys::SqliteDb& db);
    ~TTrackImport();

    int batchSize = 250;

    // Starts registering the files as tracks of `type` for the presenter; false when nothing
    // will be inserted (empty list, a check stopped it, or an import is still going on).
    bool importTrackFiles(const QStringList& files, int type, int deejayId);
    bool busy() const { return bool(run_); }
    // Called when the last batch is done (or failed); tests wait for it.
    std::function<void()> onFinished;

    // Special tracks that play no file.
    enum class Special { LineIn, Stream, Silence };
    static QString defaultTitle(Special kind, const QDate& today);
    // The stream address must be an http(s) address; empty when it is usable.
    static QString streamProblem(const QString& address);
    // Inserts the row; returns its id.
    int insertSpecialTrack(Special kind, const QString& filename, const QString& title, int type, double streamLevel);

    // Announcements: a visible advert of format "ОБЪ" without speech is the template.
    struct Template {
        int id = 0;
        QString title;
    };
    std::optional<Template> announcementTemplate();
    int trackCount();
    // Copies the template row with the title and text; the speech is built later. Returns the new id.
    int createAnnouncement(int templateId, const QString& title, const QString& text);

private:
    struct Run;
    void report(const QString& prefix, int i, int n);
    void insertBatch();
    void finish(bool ok, const QString& error);

    ITrackImportUi& ui_;
    IStepScheduler& scheduler_;
    zsys::SqliteDb& db_;
    std::unique_ptr<Run> run_;
};

namespace zmain {

// Files of the add-file dialog's folder changed less than 0.08 day before now, newest first,
// at most `max`.
struct FileStamp {
    QString name;
    QDateTime modified;
};
QStringList recentFiles(std::vector<FileStamp> files, const QDateTime& now, int max = 10);

// The remembered folder of the add-file dialog for a type tab.
int folderSlot(int type);

}  // namespace zmain
