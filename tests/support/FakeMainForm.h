/*
 * Stands in for the main window in tests: requests from the core are appended to one string list
 * in the order they arrive, and questions are answered from public fields that a test can set
 * beforehand. App must exist before an object is made, since the constructor registers with it.
 */
#pragma once

#include "core/AppUnit.h"

#include <QStringList>

// A main window that only writes down what it is asked, registered with App while it lives.
class FakeMainForm : public IMainForm {
public:
    FakeMainForm() { App->setMainForm(this); }
    ~FakeMainForm() override
    {
        // App may already be deleted and null when this object dies, and another window may have
        // registered since; only this object's own registration is withdrawn.
        if (App && App->mainForm() == this)
            App->setMainForm(nullptr);
    }

    void trayNotification(const QString& title, const QString& text, bool error) override
    {
        calls << "tray " + title + "/" + text + (error ? "/error" : "");
    }
    void showToast(const QString& text) override { calls << "toast " + text; }
    void BugsBadgeBtnInc(int increment, const QString& err) override
    {
        calls << "badge " + QString::number(increment) + " " + err;
    }
    void updateTitlelogo() override { calls << "titlelogo"; }
    void updateQR() override { calls << "qr"; }
    void updatePrefs() override { calls << "prefs"; }
    void updatePrefsUI() override { calls << "prefsUI"; }
    void refreshTracks(const QString& table) override { calls << "refresh " + table; }
    void sanitizeTracks() override { calls << "sanitize"; }
    bool PlayButtonClick(int fromId, bool manually) override
    {
        // The request is written down even when playAccepted is false, so a test can also check
        // refused plays.
        calls << "play " + QString::number(fromId) + (manually ? " manually" : "");
        return playAccepted;
    }
    void alarmPlayButton(int reason) override { calls << "alarm " + QString::number(reason); }
    int currentPlayer() const override { return player; }
    bool autopilot() const override { return autopilotOn; }
    // Days become seconds in the record: 0.5 is written as "treshold 43200".
    void setWatchdogTreshold(double days) override { calls << "treshold " + QString::number(days * 86400); }
    bool windowVisible() const override { return visible; }
    QRect windowFrame() const override { return frame; }

    QStringList calls;
    bool playAccepted = true;
    int player = 1;
    bool autopilotOn = false;
    bool visible = false;
    QRect frame;
};
