// The display's colour profile, as colour-managed X11 desktops publish it:
// the _ICC_PROFILE property of the root window.
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/qt/display_profile.h"
#include "platform/qt/platform.h"

namespace pv::platform {

namespace {

// Profiles larger than this are not display profiles.
constexpr uint32_t kMaxProfileWords = (16u << 20) / 4;

// Returns the raw bytes of the root window's _ICC_PROFILE property, or an empty vector when there
// is no application, no xcb connection, no such atom, no screen, no reply, or the data is not in
// 8-bit items; a build without xcb always returns empty.
std::vector<uint8_t> ReadRootProfile() {
    std::vector<uint8_t> out;
#if QT_CONFIG(xcb)
    // nativeInterface gives null when the application is not running on X11, which lands in the
    // early return.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return out;
    xcb_connection_t* c = x11->connection();
    const char name[] = "_ICC_PROFILE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(sizeof name - 1), name), nullptr);
    if (!atom) return out;
    const xcb_atom_t a = atom->atom;
    // xcb replies are malloc'd, so the atom is copied out and the reply released with free.
    std::free(atom);
    if (a == XCB_ATOM_NONE) return out;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return out;
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, a, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxProfileWords), nullptr);
    if (!prop) return out;
    // An ICC profile is a byte string; a property stored in 16- or 32-bit items is ignored.
    if (prop->format == 8) {
        const int n = xcb_get_property_value_length(prop);
        const auto* v = static_cast<const uint8_t*>(xcb_get_property_value(prop));
        if (n > 0 && v) out.assign(v, v + n);
    }
    std::free(prop);
#endif
    return out;
}

}  // namespace

std::vector<uint8_t> DisplayColourProfile() {
    std::vector<uint8_t> out;
    RunOnUi([&] { out = ReadRootProfile(); });
    return out;
}

}  // namespace pv::platform
