// What the platform's own sources share and the dialog code never sees.
#pragma once

#include "platform/types.h"
#include "platform/wnd.h"

#include <cstdint>

class QMargins;
class QWidget;
class QMenu;
class CDialog;

namespace quelmar::platform {

// The property that carries a control's id on its widget.
inline constexpr char kCtrlIdProperty[] = "quelmarCtrlId";

// Gives a control its id and files it under that id on its parent window.
void SetControlId(QWidget* control, int nID);

// The child of `parent` whose control id is nID, or nullptr.
QWidget* FindControl(const QWidget* parent, int nID);

// Tells the window manager which frame a top-level window of template style
// dwStyle has: the buttons and the sizing border the style names and no
// others. Only X11 takes such hints; elsewhere this does nothing. The window's
// platform window must exist.
void SetFrameHints(QWidget* window, std::uint32_t dwStyle);

// The frame the window manager is going to put around the top-level `window`,
// asked for before the window is shown, so that it can be placed frame and
// all from the start. Zero where no window manager answers (no X11, none
// running, or one that does not take the request). The window's platform
// window must exist, with its frame hints set.
QMargins RequestFrameExtents(QWidget* window);

} // namespace quelmar::platform

// Lets the platform reach a window's private parts.
struct CWndAccess {
    static void SetSystemMenu(CWnd& wnd, QMenu* menu);
    static void DropDialogItems(CWnd& wnd);
};

namespace quelmar::platform {
// The program's icon IDR_MAINFRAME, built once from its PNG images; nullptr
// for any other id or before the QApplication exists.
HICON LoadProgramIcon(UINT nIDResource);
} // namespace quelmar::platform
