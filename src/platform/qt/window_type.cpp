// Window-manager hints Qt has no words for.

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QWidget>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "platform/qt/internal_qt.h"

namespace pv::platform::detail {

namespace {

#if QT_CONFIG(xcb)
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::char_traits<char>::length(name)), name), nullptr);
    if (!r) return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

// The first words of a window property (null when it cannot be read).
xcb_get_property_reply_t* Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    return xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 64), nullptr);
}

// The running window manager's name (_NET_WM_NAME of its check window).
std::string WindowManagerName(xcb_connection_t* c) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return {};
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    if (check == XCB_ATOM_NONE || name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return {};
    xcb_window_t wm = 0;
    if (xcb_get_property_reply_t* r = Property(c, screen->root, check, XCB_ATOM_WINDOW)) {
        if (r->format == 32 && xcb_get_property_value_length(r) >= 4)
            wm = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        std::free(r);
    }
    if (!wm) return {};
    std::string out;
    if (xcb_get_property_reply_t* r = Property(c, wm, name, utf8)) {
        if (r->format == 8)
            out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
        std::free(r);
    }
    return out;
}
#endif

}  // namespace

void MarkFixedToolWindow(QWidget* window) {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    // Openbox draws a maximise button on every utility window, whether or not
    // it can be resized; as a toolbar the window keeps its title and close
    // button only. Other window managers take the utility type as it is.
    if (WindowManagerName(c) != "Openbox") return;
    const xcb_atom_t type = Atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t types[] = {Atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"), Atom(c, "_NET_WM_WINDOW_TYPE_UTILITY"),
                                Atom(c, "_NET_WM_WINDOW_TYPE_NORMAL")};
    if (type == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE) return;
    // The native window now, before it is first mapped.
    const xcb_window_t w = xcb_window_t(window->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, type, XCB_ATOM_ATOM, 32, 3, types);
    xcb_flush(c);
#else
    (void)window;
#endif
}

}  // namespace pv::platform::detail
