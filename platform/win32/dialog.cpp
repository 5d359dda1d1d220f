#include "platform/dialog.h"

#include "platform/app.h"
#include "platform/backend.h"
#include "platform/exception.h"
#include "platform/win32/dialog_template.h"
#include "platform/win32/internal.h"
#include "platform/win32/text.h"
#include "res/accessible_names.h"
#include "res/strings.h"

#include <oleacc.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

// From res/dialog_template.h, which spells the styles as constants that
// windows.h has as macros: the styles read here are the system's.
struct DialogTemplate;
const DialogTemplate* FindDialogTemplate(unsigned id);

namespace {

// The GUIDs of the dynamic annotation of oleacc.h, spelled here: two of mingw's
// import libraries define the interface GUIDs of that header, and a program
// that links both would not link.
constexpr GUID kClsidAccPropServices = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID kIidAccPropServices = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kPropIdAccName = {
    0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};

// The running dialogs, innermost last.
std::vector<CDialog*> g_dialogStack;

// F1 in a running dialog's modal loop, seen before the focused control gets
// it: the dialog's help command, which goes on to the application's table.
HHOOK g_helpKeyHook = nullptr;

bool KeyDown(int key) {
    return GetKeyState(key) < 0;
}

LRESULT CALLBACK HelpKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg->message == WM_KEYDOWN && msg->wParam == VK_F1 &&
        !KeyDown(VK_SHIFT) && !KeyDown(VK_CONTROL) && !KeyDown(VK_MENU)) {
        HWND root = GetAncestor(msg->hwnd, GA_ROOT);
        for (const CDialog* dialog : g_dialogStack) {
            if (dialog->m_hWnd == root) {
                SendMessageW(root, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
                return TRUE;
            }
        }
    }
    return CallNextHookEx(g_helpKeyHook, code, wParam, lParam);
}

// The size of an icon static's icon (SM_CXICON at 96 dots per inch).
constexpr int kIconSize = 32;

// The window property that holds an edit box's own procedure.
constexpr wchar_t kEditSuperProp[] = L"QuelmarEditSuper";

bool IsControlChar(wchar_t c) {
    return c < 0x20 || c == 0x7F;
}

// An edit box of a template is a single line: a line break or any other
// control character that reaches it becomes one space as the box receives it,
// so what the box shows is what is read from it (a pasted line break in a name
// would forge a second result line).
std::wstring SingleLine(std::wstring text) {
    std::replace_if(text.begin(), text.end(), IsControlChar, L' ');
    return text;
}

// Typed control characters that the edit box takes as commands: backspace,
// select all, copy, paste, cut and undo. Any other it would insert as a glyph.
bool IsEditCommand(WPARAM c) {
    return c == 0x08 || c == 0x01 || c == 0x03 || c == 0x16 || c == 0x18 || c == 0x1A;
}

std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner)) {
        return text;
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Every road by which text reaches an edit box: typing, pasting, the box's
// own messages. A paste with control characters goes in as one ordinary,
// undoable replacement.
LRESULT CALLBACK SingleLineEditProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto super = reinterpret_cast<WNDPROC>(GetPropW(hWnd, kEditSuperProp));
    switch (msg) {
    case WM_CHAR:
        if (IsControlChar(static_cast<wchar_t>(wParam)) && !IsEditCommand(wParam)) {
            return 0;
        }
        break;
    case WM_PASTE: {
        if ((GetWindowLongW(hWnd, GWL_STYLE) & ES_READONLY) != 0) {
            break;
        }
        const std::wstring text = ClipboardText(hWnd);
        if (std::none_of(text.begin(), text.end(), IsControlChar)) {
            break;
        }
        const std::wstring clean = SingleLine(text);
        return CallWindowProcW(super, hWnd, EM_REPLACESEL, TRUE,
                               reinterpret_cast<LPARAM>(clean.c_str()));
    }
    case WM_SETTEXT:
    case EM_REPLACESEL:
        if (lParam != 0) {
            const std::wstring clean = SingleLine(reinterpret_cast<const wchar_t*>(lParam));
            return CallWindowProcW(super, hWnd, msg, wParam,
                                   reinterpret_cast<LPARAM>(clean.c_str()));
        }
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
        RemovePropW(hWnd, kEditSuperProp);
        break;
    default:
        break;
    }
    return CallWindowProcW(super, hWnd, msg, wParam, lParam);
}

void SubclassEdit(HWND hEdit) {
    const LONG_PTR super = GetWindowLongPtrW(hEdit, GWLP_WNDPROC);
    SetPropW(hEdit, kEditSuperProp, reinterpret_cast<HANDLE>(super));
    SetWindowLongPtrW(hEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SingleLineEditProc));
}

bool IsClass(HWND hWnd, const wchar_t* name) {
    wchar_t className[16] = {};
    GetClassNameW(hWnd, className, 16);
    return lstrcmpiW(className, name) == 0;
}

} // namespace

namespace quelmar::platform {

// Centres `hWnd` over its owner, or on the work area without a visible one,
// and keeps it inside the work area of that monitor.
void CentreWindow(HWND hWnd) {
    HWND owner = GetWindow(hWnd, GW_OWNER);
    const bool overOwner = owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(overOwner ? owner : hWnd, MONITOR_DEFAULTTONEAREST),
                    &monitor);
    const RECT work = monitor.rcWork;
    RECT area = work;
    if (overOwner) {
        GetWindowRect(owner, &area);
    }
    RECT frame{};
    GetWindowRect(hWnd, &frame);
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    LONG left = (area.left + area.right) / 2 - width / 2;
    LONG top = (area.top + area.bottom) / 2 - height / 2;
    left = std::max(work.left, std::min(left, work.right - width));
    top = std::max(work.top, std::min(top, work.bottom - height));
    SetWindowPos(hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CDialog* ActiveDialog() {
    HWND active = GetActiveWindow();
    for (auto it = g_dialogStack.rbegin(); it != g_dialogStack.rend(); ++it) {
        if ((*it)->m_hWnd == active) {
            return *it;
        }
    }
    return g_dialogStack.empty() ? nullptr : g_dialogStack.back();
}

// The window side of a CDialog: the dialog procedure that the dialog manager
// calls, and the window procedure in front of the dialog's own that runs the
// routing table.
class DialogWidget {
public:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT msg, WPARAM /*wParam*/, LPARAM lParam) {
        if (msg != WM_INITDIALOG) {
            return FALSE;
        }
        auto* dlg = reinterpret_cast<CDialog*>(lParam);
        try {
            return InitDialog(*dlg, hWnd);
        } catch (...) {
            // Nothing may unwind into the system's frames.
            MessageBoxOwned(hWnd, LoadResString(AFX_IDP_INTERNAL_FAILURE), MB_ICONSTOP | MB_OK);
            ::EndDialog(hWnd, -1);
            return FALSE;
        }
    }

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* dlg = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        const WNDPROC super = dlg != nullptr ? CWndAccess::Super(*dlg) : nullptr;
        if (super == nullptr) {
            return DefWindowProcW(hWnd, msg, wParam, lParam);
        }
        try {
            switch (msg) {
            case WM_COMMAND:
                // Control notifications wait while any data exchange runs;
                // commands (menus, accelerators, the dialog manager's
                // IDCANCEL) do not.
                if (lParam != 0 && g_exchangeDepth > 0) {
                    return 0;
                }
                return Route(*dlg, msg, wParam, lParam);
            case WM_SYSCOMMAND:
            case WM_TIMER:
            case WM_PAINT:
            case WM_QUERYDRAGICON:
                return Route(*dlg, msg, wParam, lParam);
            case WM_DESTROY:
                ClearAccessibleNames(*dlg);
                break;
            default:
                break;
            }
        } catch (const CException& e) {
            ReportException(e);
            return 0;
        } catch (...) {
            MessageBoxOwned(hWnd, LoadResString(AFX_IDP_INTERNAL_FAILURE), MB_ICONSTOP | MB_OK);
            return 0;
        }
        return CallWindowProcW(super, hWnd, msg, wParam, lParam);
    }

private:
    // Runs a message through the dialog's table, else the dialog's own
    // procedure; Default() inside a handler reaches the same message.
    static LRESULT Route(CDialog& dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
        const UINT savedMessage = dlg.m_nCurrentMessage;
        const WPARAM savedWParam = dlg.m_wCurrentParam;
        const LPARAM savedLParam = dlg.m_lCurrentParam;
        dlg.m_nCurrentMessage = msg;
        dlg.m_wCurrentParam = wParam;
        dlg.m_lCurrentParam = lParam;
        struct Restore {
            CDialog& d;
            UINT m;
            WPARAM w;
            LPARAM l;
            ~Restore() {
                d.m_nCurrentMessage = m;
                d.m_wCurrentParam = w;
                d.m_lCurrentParam = l;
            }
        } restore{dlg, savedMessage, savedWParam, savedLParam};
        const UINT nCode = msg == WM_COMMAND ? HIWORD(wParam) : 0;
        const UINT nID = msg == WM_COMMAND ? LOWORD(wParam) : 0;
        if (dlg.OnCmdMsg(msg, nCode, nID, wParam, lParam)) {
            return LastHandlerResult();
        }
        return dlg.DefWindowProc(msg, wParam, lParam);
    }

    static BOOL InitDialog(CDialog& dlg, HWND hWnd) {
        dlg.m_hWnd = hWnd;
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dlg));
        CWndAccess::SetSuper(dlg, reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                                      hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc))));
        PrepareControls(dlg, hWnd);

        BOOL focusFirst = TRUE;
        try {
            focusFirst = dlg.OnInitDialog();
        } catch (const CException& e) {
            ReportException(e);
        }
        if (!dlg.m_bEnded) {
            CentreWindow(hWnd);
        }
        return focusFirst;
    }

    // What the template alone does not give: the single-line net of the edit
    // boxes, the icon of an icon static and the names a screen reader speaks.
    static void PrepareControls(CDialog& dlg, HWND hWnd) {
        IAccPropServices* names = nullptr;
        if (FAILED(CoCreateInstance(kClsidAccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                    kIidAccPropServices, reinterpret_cast<void**>(&names)))) {
            names = nullptr;
        }
        // The children in creation order are the template's items in order,
        // statics without an id among them.
        int index = 0;
        for (HWND child = GetWindow(hWnd, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT), ++index) {
            if (IsClass(child, L"Edit")) {
                SubclassEdit(child);
            } else if (IsClass(child, L"Static") &&
                       (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                SendMessageW(child, STM_SETICON,
                             reinterpret_cast<WPARAM>(LoadProgramIcon(IDR_MAINFRAME, kIconSize)),
                             0);
            }
            const unsigned resourceId =
                IsClass(child, L"Static") &&
                        (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON
                    ? IDR_MAINFRAME
                    : 0;
            const char* name = FindAccessibleName(
                dlg.GetTemplateId(),
                GetDlgCtrlID(child) == 0xFFFF ? IDC_STATIC : GetDlgCtrlID(child), resourceId);
            if (name != nullptr && names != nullptr) {
                const std::wstring text = Widen(name);
                names->SetHwndPropStr(child, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                      kPropIdAccName, text.c_str());
            }
        }
        if (names != nullptr) {
            names->Release();
        }
    }

    static void ClearAccessibleNames(CDialog& dlg) {
        IAccPropServices* names = nullptr;
        if (FAILED(CoCreateInstance(kClsidAccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                    kIidAccPropServices, reinterpret_cast<void**>(&names)))) {
            return;
        }
        MSAAPROPID props[] = {kPropIdAccName};
        for (HWND child = GetWindow(dlg.m_hWnd, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            names->ClearHwndProps(child, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, props, 1);
        }
        names->Release();
    }
};

} // namespace quelmar::platform

using quelmar::platform::DialogWidget;
using quelmar::platform::MessageBoxOwned;

INT_PTR CDialog::DoModal() {
    const DialogTemplate* tmpl = FindDialogTemplate(m_nIDTemplate);
    if (tmpl == nullptr || m_hWnd != nullptr) {
        return -1;
    }
    // The owner: the given parent, else the main window, else the innermost
    // running dialog.
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (owner == nullptr) {
        CWnd* main = AfxGetMainWnd();
        if (main != nullptr && main != this) {
            owner = main->m_hWnd;
        }
    }
    if (owner == nullptr && !g_dialogStack.empty()) {
        owner = g_dialogStack.back()->m_hWnd;
    }

    const std::vector<std::uint32_t> bytes = quelmar::platform::BuildDialogTemplate(*tmpl);
    m_nModalResult = -1;
    m_bEnded = false;
    g_dialogStack.push_back(this);
    if (g_helpKeyHook == nullptr) {
        g_helpKeyHook =
            SetWindowsHookExW(WH_MSGFILTER, HelpKeyFilter, nullptr, GetCurrentThreadId());
    }
    const INT_PTR result = DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
        &DialogWidget::DialogProc, reinterpret_cast<LPARAM>(this));

    g_dialogStack.erase(std::find(g_dialogStack.begin(), g_dialogStack.end(), this));
    if (g_dialogStack.empty() && g_helpKeyHook != nullptr) {
        UnhookWindowsHookEx(g_helpKeyHook);
        g_helpKeyHook = nullptr;
    }
    for (CWnd* wrapper : m_attached) {
        wrapper->Detach();
    }
    m_attached.clear();
    CWndAccess::DropDialogItems(*this);
    m_hWnd = nullptr;
    // A main window that is gone is no main window.
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
    }
    return result;
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEnded = true;
    if (m_hWnd != nullptr) {
        ::EndDialog(m_hWnd, nResult);
    }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The dialog's own procedure turns the close box into IDCANCEL already.
    return CWnd::DefWindowProc(message, wParam, lParam);
}
