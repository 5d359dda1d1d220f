#include "platform/qt/internal.h"

#include "res/dialog_template.h"

#include <QGuiApplication>
#include <QMargins>
#include <QWidget>
#include <QWindow>

#ifdef QUELMAR_HAVE_XCB
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#endif

namespace quelmar::platform {

#ifdef QUELMAR_HAVE_XCB
namespace {

// The Motif window manager hints, which X11 window managers read for the
// buttons and borders of a frame.
enum : std::uint32_t {
    MWM_HINTS_FUNCTIONS = 1,
    MWM_HINTS_DECORATIONS = 2,
    MWM_FUNC_RESIZE = 2,
    MWM_FUNC_MOVE = 4,
    MWM_FUNC_MINIMIZE = 8,
    MWM_FUNC_MAXIMIZE = 16,
    MWM_FUNC_CLOSE = 32,
    MWM_DECOR_BORDER = 2,
    MWM_DECOR_RESIZEH = 4,
    MWM_DECOR_TITLE = 8,
    MWM_DECOR_MENU = 16,
    MWM_DECOR_MINIMIZE = 32,
    MWM_DECOR_MAXIMIZE = 64,
};

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a property; empty when the window has none.
std::vector<std::uint32_t> Property32(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property, xcb_atom_t type) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr),
        &std::free);
    if (reply == nullptr || reply->format != 32) {
        return {};
    }
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

// Whether a window manager runs now and takes _NET_REQUEST_FRAME_EXTENTS:
// its check window names itself, so a property left by one that has gone does
// not count.
bool WindowManagerTellsFrames(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> wm = Property32(connection, root, check, XCB_ATOM_WINDOW);
    if (wm.size() != 1 || Property32(connection, wm[0], check, XCB_ATOM_WINDOW) != wm) {
        return false;
    }
    const std::vector<std::uint32_t> supported =
        Property32(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    return std::find(supported.begin(), supported.end(), request) != supported.end();
}

} // namespace
#endif

QMargins RequestFrameExtents(QWidget* window) {
#ifdef QUELMAR_HAVE_XCB
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    QWindow* handle = window->windowHandle();
    if (x11 == nullptr || x11->connection() == nullptr || handle == nullptr) {
        return {};
    }
    xcb_connection_t* connection = x11->connection();
    const auto xwindow = static_cast<xcb_window_t>(handle->winId());
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xwindow), nullptr),
        &std::free);
    if (geometry == nullptr || !WindowManagerTellsFrames(connection, geometry->root)) {
        return {};
    }
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = xwindow;
    request.type = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
    // The answer is a property on the window, set within a millisecond or
    // two; a window manager that says it answers and does not costs this
    // wait once per dialog, and the dialog is then placed as if unframed.
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        const std::vector<std::uint32_t> ltrb =
            Property32(connection, xwindow, extents, XCB_ATOM_CARDINAL);
        if (ltrb.size() == 4) {
            // Device pixels, as the window manager counts them.
            const qreal ratio = handle->devicePixelRatio();
            return {qRound(ltrb[0] / ratio), qRound(ltrb[2] / ratio), qRound(ltrb[1] / ratio),
                    qRound(ltrb[3] / ratio)};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#else
    (void)window;
    return {};
#endif
}

void SetFrameHints(QWidget* window, std::uint32_t dwStyle) {
#ifdef QUELMAR_HAVE_XCB
    // Qt's own hints always allow resizing, which many window managers show
    // as a sizing border and a maximize button; the template's style is the
    // whole truth.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    QWindow* handle = window->windowHandle();
    if (x11 == nullptr || x11->connection() == nullptr || handle == nullptr) {
        return;
    }
    std::uint32_t functions = MWM_FUNC_MOVE;
    std::uint32_t decorations = MWM_DECOR_BORDER | MWM_DECOR_TITLE;
    if ((dwStyle & WS_SYSMENU) != 0) {
        functions |= MWM_FUNC_CLOSE;
        decorations |= MWM_DECOR_MENU;
    }
    if ((dwStyle & WS_MINIMIZEBOX) != 0) {
        functions |= MWM_FUNC_MINIMIZE;
        decorations |= MWM_DECOR_MINIMIZE;
    }
    if ((dwStyle & WS_MAXIMIZEBOX) != 0) {
        functions |= MWM_FUNC_MAXIMIZE;
        decorations |= MWM_DECOR_MAXIMIZE;
    }
    if ((dwStyle & WS_THICKFRAME) != 0) {
        functions |= MWM_FUNC_RESIZE;
        decorations |= MWM_DECOR_RESIZEH;
    }
    const std::array<std::uint32_t, 5> hints = {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS,
                                                functions, decorations, 0, 0};

    xcb_connection_t* connection = x11->connection();
    constexpr char kName[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (atom == nullptr) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(handle->winId()), atom->atom, atom->atom, 32,
                        hints.size(), hints.data());
    std::free(atom);
    xcb_flush(connection);
#else
    (void)window;
    (void)dwStyle;
#endif
}

} // namespace quelmar::platform
