#include "platform/wnd.h"

#include "platform/app.h"
#include "platform/backend.h"
#include "platform/controls.h"
#include "platform/exception.h"
#include "platform/win32/internal.h"
#include "res/strings.h"

#include <string>

struct CWnd::Impl {
    std::map<int, std::unique_ptr<CWnd>> dlgItems;
    std::unique_ptr<CMenu> sysMenu;
    // The window's own procedure, behind the routing.
    WNDPROC pfnSuper = nullptr;
};

WNDPROC CWndAccess::Super(const CWnd& wnd) {
    return wnd.m_pImpl->pfnSuper;
}

void CWndAccess::SetSuper(CWnd& wnd, WNDPROC pfnSuper) {
    wnd.m_pImpl->pfnSuper = pfnSuper;
}

void CWndAccess::DropDialogItems(CWnd& wnd) {
    wnd.m_pImpl->dlgItems.clear();
    wnd.m_pImpl->sysMenu.reset();
    wnd.m_pImpl->pfnSuper = nullptr;
}

CWnd::CWnd() : m_pImpl(std::make_unique<Impl>()) {}

CWnd::~CWnd() = default;

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    return hWnd;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    HWND hWnd = m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, nID) : nullptr;
    if (hWnd == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CWnd>& item = m_pImpl->dlgItems[nID];
    if (item == nullptr) {
        item = std::make_unique<CWnd>();
    }
    item->Attach(hWnd);
    return item.get();
}

int CWnd::GetDlgCtrlID() const {
    return m_hWnd != nullptr ? ::GetDlgCtrlID(m_hWnd) : 0;
}

void CWnd::SetFocus() {
    if (m_hWnd != nullptr) {
        ::SetFocus(m_hWnd);
    }
}

BOOL CWnd::IsIconic() const {
    return m_hWnd != nullptr && ::IsIconic(m_hWnd);
}

void CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    if (m_hWnd != nullptr) {
        ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                       reinterpret_cast<LPARAM>(hIcon));
    }
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, reinterpret_cast<TIMERPROC>(lpfnTimer));
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    return m_hWnd != nullptr && ::KillTimer(m_hWnd, nIDEvent);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    HMENU hMenu = m_hWnd != nullptr ? ::GetSystemMenu(m_hWnd, bRevert) : nullptr;
    if (hMenu == nullptr) {
        return nullptr;
    }
    if (m_pImpl->sysMenu == nullptr) {
        m_pImpl->sysMenu = std::make_unique<CMenu>();
    }
    m_pImpl->sysMenu->m_hMenu = hMenu;
    return m_pImpl->sysMenu.get();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd != nullptr ? ::SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    if (m_pImpl->pfnSuper != nullptr) {
        return ::CallWindowProcW(m_pImpl->pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}
