#pragma once

#include <QDateTime>
#include <QString>

namespace zsys {
class IniFile;
}

namespace zset {

// The core's update, backup and status services as the system page uses them. Main thread.
class ISystemService {
public:
    virtual ~ISystemService() = default;
    virtual void checkUpdates(bool andInstall, bool andPrompt) = 0;
    virtual void downloadUpdate(bool andInstall, bool andPrompt) = 0;
    // Ends the program when an installer was started; false otherwise (the status text says why).
    virtual bool installUpdate() = 0;
    // Starts a backup now and returns what to show.
    virtual QString backup() = 0;
    virtual QString sharedToast() const = 0;
    virtual void setSharedToast(const QString& text) = 0;
    // A deck of the air is playing.
    virtual bool deckOnAir() const = 0;
};

// The web module and the core; calls do nothing while they are not there.
ISystemService& coreSystemService();

// What the update row shows; tag is the update button's step: 0 check, 1 download, 2 install.
struct UpdateState {
    QString label;
    QString button;
    int tag = 0;
    bool installNowShown = true;
};

// The rules of the system and updates page over the settings file. Main thread.
class SystemPageLogic {
public:
    explicit SystemPageLogic(zsys::IniFile& ini) : ini_(ini) {}

    // A found update first, then a downloaded one, then the last check.
    UpdateState updateState() const;
    QString backupLabel() const;
    // Forgets the found and the downloaded update; the check counts as made at now.
    void deleteUpdate(const QDateTime& now);

    // Why a backup into this folder would fail (empty when it would not): the folder is checked
    // as it stands, nothing is created. A folder on a drive not mounted yet is flagged too.
    static QString backupFolderProblem(const QString& folder);
    // The date and time as the page shows them.
    static QString shownDateTime(const QDateTime& t);

private:
    zsys::IniFile& ini_;
};

}  // namespace zset
