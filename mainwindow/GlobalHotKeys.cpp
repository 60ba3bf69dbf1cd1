/*
 * Turns keys grabbed on the X11 root window into calls of one callback. The Xlib functions are
 * looked up once, at the first use, and a null display pointer then stands for "no hot keys here".
 * Registering a key grabs it and stores it under its id. Qt passes native events to the filter,
 * which compares key presses with that store, and unregistering walks the same store to release
 * the grabs.
 */
#include "mainwindow/GlobalHotKeys.h"

#include <QGuiApplication>
#include <dlfcn.h>
#include <xcb/xcb.h>

namespace {

// The few Xlib calls used, resolved from libX11 at run time.
struct Xlib {
    using Display = void;
    using KeyCodeFn = unsigned char (*)(Display*, unsigned long);
    using GrabFn = int (*)(Display*, int, unsigned, unsigned long, int, int, int);
    using UngrabFn = int (*)(Display*, int, unsigned, unsigned long);
    using RootFn = unsigned long (*)(Display*);
    using FlushFn = int (*)(Display*);

    KeyCodeFn keysymToKeycode = nullptr;
    GrabFn grabKey = nullptr;
    UngrabFn ungrabKey = nullptr;
    RootFn defaultRootWindow = nullptr;
    FlushFn flush = nullptr;
    Display* display = nullptr;

    static Xlib& get()
    {
        // load() runs once per process, at the first call, so that call must come after the
        // QGuiApplication is built: an empty result is kept for good.
        static Xlib x = load();
        return x;
    }

private:
    static Xlib load()
    {
        Xlib x;
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            return x;
        auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!native || !native->display())
            return x;
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return x;
        x.keysymToKeycode = reinterpret_cast<KeyCodeFn>(dlsym(lib, "XKeysymToKeycode"));
        x.grabKey = reinterpret_cast<GrabFn>(dlsym(lib, "XGrabKey"));
        x.ungrabKey = reinterpret_cast<UngrabFn>(dlsym(lib, "XUngrabKey"));
        x.defaultRootWindow = reinterpret_cast<RootFn>(dlsym(lib, "XDefaultRootWindow"));
        x.flush = reinterpret_cast<FlushFn>(dlsym(lib, "XFlush"));
        // The display is set only when all five functions were found, so one test of display
        // covers every pointer.
        if (x.keysymToKeycode && x.grabKey && x.ungrabKey && x.defaultRootWindow && x.flush)
            x.display = native->display();
        return x;
    }
};

// Num Lock and Caps Lock must not stop a hot key: grab every combination of them.
constexpr unsigned kLockMasks[] = {0, 2 /* Lock */, 16 /* Mod2: Num Lock */, 18};
constexpr unsigned kIgnoredMask = 2 | 16;

}  // namespace

TGlobalHotKeys::TGlobalHotKeys(std::function<void(int)> onHotKey) : onHotKey_(std::move(onHotKey)) {}

TGlobalHotKeys::~TGlobalHotKeys()
{
    unregisterAll();
    if (filterInstalled_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TGlobalHotKeys::available() { return Xlib::get().display != nullptr; }

bool TGlobalHotKeys::registerKey(int id, unsigned long keysym, unsigned modifiers)
{
    Xlib& x = Xlib::get();
    if (!x.display)
        return false;
    const int keycode = x.keysymToKeycode(x.display, keysym);
    if (keycode == 0)
        return false;
    const unsigned long root = x.defaultRootWindow(x.display);
    // X matches the modifiers of a grab exactly, so each lock combination needs its own: for
    // Control (4) the masks are 4, 6, 20 and 22.
    for (unsigned lock : kLockMasks)
        x.grabKey(x.display, keycode, modifiers | lock, root, 1 /* owner events */, 1 /* async */, 1 /* async */);
    x.flush(x.display);
    keys_[id] = Key{keycode, modifiers};
    // One filter serves all keys: it goes in with the first registered key and stays until the
    // destructor, even when unregisterAll empties the store.
    if (!filterInstalled_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    return true;
}

void TGlobalHotKeys::unregisterAll()
{
    Xlib& x = Xlib::get();
    if (x.display) {
        const unsigned long root = x.defaultRootWindow(x.display);
        for (const auto& [id, key] : keys_)
            for (unsigned lock : kLockMasks)
                x.ungrabKey(x.display, key.keycode, key.modifiers | lock, root);
        x.flush(x.display);
    }
    keys_.clear();
}

bool TGlobalHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || keys_.empty())
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is dropped before the type is
    // compared.
    const int type = ev->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    // Keeps the eight modifier bits without the two locks and drops the mouse button bits above
    // them: Ctrl with Num Lock on arrives as 20 and compares as 4.
    const unsigned state = key->state & ~kIgnoredMask & 0xff;
    for (auto& [id, k] : keys_) {
        if (k.keycode != key->detail || k.modifiers != state)
            continue;
        if (type == XCB_KEY_RELEASE) {
            // Kept for the press that may follow: an equal time stamp there means the key is still
            // held down.
            k.lastRelease = key->time;
            return false;
        }
        // Auto-repeat sends a release and a press with the same time stamp: no repeats.
        if (k.lastRelease != 0 && k.lastRelease == key->time)
            return false;
        onHotKey_(id);
        return false;
    }
    return false;
}
