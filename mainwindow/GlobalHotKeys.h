#pragma once

#include <QAbstractNativeEventFilter>
#include <QString>
#include <functional>
#include <map>

// System-wide hot keys. Under X11 the keys are grabbed on the root window (libX11 is loaded at
// run time, so the program needs no X11 at build time or on a display without it); elsewhere
// registration reports false and the caller logs it.
class TGlobalHotKeys : public QAbstractNativeEventFilter {
public:
    enum Modifier { NoModifier = 0, Control = 4 };  // X11 ControlMask

    explicit TGlobalHotKeys(std::function<void(int id)> onHotKey);
    ~TGlobalHotKeys() override;

    static bool available();
    // keysym: an X11 key symbol (XK_Tab 0xff09, XK_Escape 0xff1b).
    bool registerKey(int id, unsigned long keysym, unsigned modifiers);
    void unregisterAll();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Key {
        int keycode;
        unsigned modifiers;
        unsigned lastRelease = 0;
    };
    std::function<void(int)> onHotKey_;
    std::map<int, Key> keys_;
    bool filterInstalled_ = false;
};
