// The message-routing tables: the walk from the most derived class to the root,
// and the default handlers, the same on every back end.
#include "platform/app.h"
#include "platform/backend.h"
#include "platform/exception.h"
#include "platform/wnd.h"
#include "res/resource.h"
#include "res/strings.h"

#include <string>

namespace {

// The result of the handler that OnCmdMsg ran last, for SendMessage.
LRESULT g_lastResult = 0;

} // namespace

LRESULT quelmar::platform::LastHandlerResult() {
    return g_lastResult;
}

namespace quelmar::platform {

void ReportException(const CException& e) {
    if (dynamic_cast<const CUserException*>(&e) != nullptr) {
        return;
    }
    std::string text = e.GetErrorMessage();
    if (text.empty()) {
        // A message box with no text would tell the user nothing.
        text = LoadResString(AFX_IDP_INTERNAL_FAILURE);
    }
    CWnd* main = AfxGetMainWnd();
    MessageBoxOwned(main != nullptr ? main->m_hWnd : nullptr, text.c_str(), MB_ICONSTOP | MB_OK);
}

} // namespace quelmar::platform

CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {
        {0, 0, 0, AfxSig_end, nullptr, nullptr, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT nMessage, UINT nCode, UINT nID, WPARAM wParam, LPARAM lParam) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            if (e->nMessage != nMessage) {
                continue;
            }
            if (nMessage == WM_COMMAND && (e->nCode != nCode || e->nID != nID)) {
                continue;
            }
            g_lastResult = 0;
            try {
                CWnd* wnd = dynamic_cast<CWnd*>(this);
                switch (e->nSig) {
                case AfxSig_vv:
                    (this->*(e->pfn))();
                    break;
                case AfxSig_vwl:
                    if (wnd != nullptr) {
                        (wnd->*(e->pfnSys))(static_cast<UINT>(wParam), lParam);
                    }
                    break;
                case AfxSig_vt:
                    if (wnd != nullptr) {
                        (wnd->*(e->pfnTimer))(static_cast<UINT_PTR>(wParam));
                    }
                    break;
                case AfxSig_hv:
                    if (wnd != nullptr) {
                        g_lastResult = reinterpret_cast<LRESULT>((wnd->*(e->pfnIcon))());
                    }
                    break;
                case AfxSig_end:
                    break;
                }
            } catch (const CException& ex) {
                quelmar::platform::ReportException(ex);
            }
            return TRUE;
        }
    }
    return FALSE;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {
        {0, 0, 0, AfxSig_end, nullptr, nullptr, nullptr, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

LRESULT CWnd::Default() {
    return DefWindowProc(m_nCurrentMessage, m_wCurrentParam, m_lCurrentParam);
}

void CWnd::OnSysCommand(UINT /*nID*/, LPARAM /*lParam*/) {
    Default();
}
void CWnd::OnTimer(UINT_PTR /*nIDEvent*/) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
HICON CWnd::OnQueryDragIcon() {
    // The default answer is a handle carried in an LRESULT, as on Windows.
    return reinterpret_cast<HICON>(Default()); // NOLINT(performance-no-int-to-ptr)
}
