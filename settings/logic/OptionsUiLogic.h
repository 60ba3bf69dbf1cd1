#pragma once

#include <QString>

namespace zsys {
class IniFile;
}

namespace zset {

// What the interface page asks of the main window.
class IOptionsUiHost {
public:
    virtual ~IOptionsUiHost() = default;
    virtual void updateTitlelogo() = 0;
    virtual void updatePrefsUI() = 0;
    virtual void updatePrefs() = 0;
    virtual void setWatchdogTreshold(double days) = 0;
    virtual void trayNotification(const QString& title, const QString& text, bool error) = 0;
};

// The main window's side when it exists; nothing otherwise.
IOptionsUiHost& mainWindowOptionsHost();

// The rules of the interface and on-air options page, over the settings file. Main thread.
class OptionsUiLogic {
public:
    OptionsUiLogic(zsys::IniFile& ini, IOptionsUiHost& host) : ini_(ini), host_(host) {}

    static QString defaultTitle() { return QStringLiteral("ДемоРадио 107.0FM"); }
    QString storedTitle() const;
    // Every change of the title field, also while the page fills it: stored trimmed.
    void titleChanged(const QString& text);

    // Seconds of silence before the alarm: not a number → 30, below 5 → 5.
    static int silenceSeconds(const QString& text);
    int storedSilenceSeconds() const;
    // Every change of the seconds field, also while the page fills it: stores the value and
    // hands it to the main window's silence alarm; returns it.
    int silenceSecondsChanged(const QString& text);
    // When editing ends: the text the field must show so that it shows the value in effect, and
    // why, or an empty text when it already does.
    struct Correction {
        QString text, why;
    };
    static Correction silenceSecondsShown(const QString& text);

    // Either jingle switch writes both keys from both switches.
    void jinglesChanged(bool alwaysJingle, bool alwaysJingleSilence);

    // The example notice shows even while notices are off; the key keeps its value.
    void showExample();

private:
    zsys::IniFile& ini_;
    IOptionsUiHost& host_;
};

}  // namespace zset
