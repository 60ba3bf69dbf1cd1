#pragma once

#include <QRect>
#include <QString>

// What the pages, the programme's windows and the core ask of the main window, so that none of
// them needs the window's own headers. The main window implements it and registers itself with
// `App` (App->mainForm(); null before the window is made and after it is gone).
// The notices and refreshTracks may be called from any thread (the window queues them to its
// own) and a restart reads autopilot() from any; the rest on the main thread only.
class IMainForm {
public:
    virtual ~IMainForm() = default;

    // The shell's notices.
    virtual void trayNotification(const QString& title, const QString& text, bool error) = 0;
    virtual void showToast(const QString& text) = 0;
    virtual void BugsBadgeBtnInc(int increment, const QString& err) = 0;
    virtual void updateTitlelogo() = 0;
    virtual void updateQR() = 0;

    // The settings changed: the window rereads them (updatePrefsUI: the look and the rights).
    virtual void updatePrefs() = 0;
    virtual void updatePrefsUI() = 0;

    // The lists: "playlist", "tracks" or "all".
    virtual void refreshTracks(const QString& table) = 0;
    virtual void sanitizeTracks() = 0;

    // The air.
    virtual bool PlayButtonClick(int fromId, bool manually) = 0;
    virtual void alarmPlayButton(int reason) = 0;
    virtual int currentPlayer() const = 0;  // the deck on air (currentPlayerNo)
    virtual bool autopilot() const = 0;
    virtual void setWatchdogTreshold(double days) = 0;

    // Where the window stands, for windows that open beside it.
    virtual bool windowVisible() const = 0;
    virtual QRect windowFrame() const = 0;
};
