/*
 * Sends the X11 root window a _NET_SHOWING_DESKTOP message, which the window manager answers by
 * minimising the windows. It first looks the hint up in the manager's _NET_SUPPORTED list and
 * gives up if it is absent. True means that the request was sent, not that the desktop is already
 * visible.
 */
#include "platform/sys/Desktop.h"

#include <QGuiApplication>

#if defined(ZRV_HAVE_XCB) && QT_CONFIG(xcb)
#define ZRV_X11_DESKTOP 1
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace zsys {

#ifdef ZRV_X11_DESKTOP
namespace {

// Looks up an existing atom without creating one (the 1 is only_if_exists). An unknown name and a
// failed reply both give XCB_ATOM_NONE, which supported() turns into false.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The window manager lists the hints it honours on the root window.
bool supported(xcb_connection_t* c, xcb_window_t root, xcb_atom_t hint)
{
    const xcb_atom_t list = atom(c, "_NET_SUPPORTED");
    if (list == XCB_ATOM_NONE || hint == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (r) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        // The length comes in bytes, the list in 4-byte atoms: 40 bytes are 10 entries.
        const int n = xcb_get_property_value_length(r) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < n && !found; ++i)
            found = atoms[i] == hint;
        std::free(r);
    }
    return found;
}

}  // namespace
#endif

bool showDesktop()
{
#ifdef ZRV_X11_DESKTOP
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    const xcb_atom_t showing = atom(c, "_NET_SHOWING_DESKTOP");
    if (!supported(c, screen->root, showing))
        return false;
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = screen->root;
    ev.type = showing;
    // 1 asks to show the desktop; 0 would bring the windows back.
    ev.data.data32[0] = 1;
    // These two masks deliver a root window message to the window manager.
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    // Until the flush the event may just sit in xcb's output buffer.
    xcb_flush(c);
    return true;
#else
    return false;
#endif
}

}  // namespace zsys
