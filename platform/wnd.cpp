#include "platform/wnd.h"

#include <QWidget>

struct CWnd::Impl {};

CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {
        {0, 0, 0, AfxSig_end, nullptr, nullptr, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT, UINT, UINT, WPARAM, LPARAM) { return FALSE; }

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

QWidget* CWnd::Detach() {
    QWidget* widget = m_hWnd;
    m_hWnd = nullptr;
    return widget;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {
        {0, 0, 0, AfxSig_end, nullptr, nullptr, nullptr, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }
