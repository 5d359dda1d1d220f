// What the Win32 back end's sources share and the dialog code never sees.
#pragma once

#include "platform/types.h"
#include "platform/wnd.h"

namespace quelmar::platform {

// The program's icon IDR_MAINFRAME at `size` pixels: the executable's icon
// resource where it has one, else built from the images of res/; nullptr for
// any other id. Valid for the whole run.
HICON LoadProgramIcon(UINT nIDResource, int size);

// Centres a top-level window over its owner, or on the work area without a
// visible one, and keeps it inside the work area of that monitor.
void CentreWindow(HWND hWnd);

} // namespace quelmar::platform

// Lets the back end reach a window's private parts.
struct CWndAccess {
    static WNDPROC Super(const CWnd& wnd);
    static void SetSuper(CWnd& wnd, WNDPROC pfnSuper);
    static void DropDialogItems(CWnd& wnd);
};
