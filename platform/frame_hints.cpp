#include "platform/internal.h"

#include "res/dialog_template.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef QUELMAR_HAVE_XCB
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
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

} // namespace
#endif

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
