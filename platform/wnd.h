// Command targets, message-routing tables and windows.
//
// A routing table is a static array of rows (message, notification code,
// control id, handler), chained to the base class's table. Dispatch walks the
// chain from the most derived class; the first matching row runs its handler.
// Every CException that leaves a handler is caught by the dispatch and reported
// (a CFileException as its message with the stop icon).
#pragma once

#include "platform/types.h"
#include "res/resource.h"

#include <map>
#include <memory>

class CCmdTarget;
class CWnd;
class CMenu;

enum AfxSig {
    AfxSig_end = 0,
    AfxSig_vv,  // void ()               commands and notifications, WM_PAINT
    AfxSig_vwl, // void (UINT, LPARAM)   WM_SYSCOMMAND
    AfxSig_vt,  // void (UINT_PTR)       WM_TIMER
    AfxSig_hv,  // HICON ()              WM_QUERYDRAGICON
};

using AFX_PMSG = void (CCmdTarget::*)();
using AFX_PMSG_SYS = void (CWnd::*)(UINT, LPARAM);
using AFX_PMSG_TIMER = void (CWnd::*)(UINT_PTR);
using AFX_PMSG_ICON = HICON (CWnd::*)();

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // WM_COMMAND for commands and notifications
    UINT nCode;    // notification code (BN_CLICKED, EN_CHANGE, CBN_SELCHANGE)
    UINT nID;      // control or command id; 0 for window messages
    AfxSig nSig;
    AFX_PMSG pfn;
    AFX_PMSG_SYS pfnSys;
    AFX_PMSG_TIMER pfnTimer;
    AFX_PMSG_ICON pfnIcon;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)(); // nullptr at the root
    const AFX_MSGMAP_ENTRY* lpEntries;    // ended by an AfxSig_end row
};

// clang-format off
#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass [[maybe_unused]] = baseClass;                                           \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    {0, 0, 0, AfxSig_end, nullptr, nullptr, nullptr, nullptr}};                                    \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND, BN_CLICKED, (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn),              \
     nullptr, nullptr, nullptr},
#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn)                                                                \
    {WM_COMMAND, EN_CHANGE, (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn),               \
     nullptr, nullptr, nullptr},
#define ON_CBN_SELCHANGE(id, memberFxn)                                                            \
    {WM_COMMAND, CBN_SELCHANGE, (UINT)(id), AfxSig_vv, static_cast<AFX_PMSG>(memberFxn),           \
     nullptr, nullptr, nullptr},
#define ON_WM_SYSCOMMAND()                                                                         \
    {WM_SYSCOMMAND, 0, 0, AfxSig_vwl, nullptr,                                                     \
     static_cast<AFX_PMSG_SYS>(&ThisClass::OnSysCommand), nullptr, nullptr},
#define ON_WM_TIMER()                                                                              \
    {WM_TIMER, 0, 0, AfxSig_vt, nullptr, nullptr, static_cast<AFX_PMSG_TIMER>(&ThisClass::OnTimer), \
     nullptr},
#define ON_WM_PAINT()                                                                              \
    {WM_PAINT, 0, 0, AfxSig_vv, static_cast<AFX_PMSG>(&ThisClass::OnPaint), nullptr, nullptr,      \
     nullptr},
#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0, 0, AfxSig_hv, nullptr, nullptr, nullptr,                                 \
     static_cast<AFX_PMSG_ICON>(&ThisClass::OnQueryDragIcon)},
// clang-format on

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget();

    // Runs the first row of the routing chain that matches; returns whether
    // one did. A CException leaving the handler is reported here and counts
    // as handled.
    virtual BOOL OnCmdMsg(UINT nMessage, UINT nCode, UINT nID, WPARAM wParam, LPARAM lParam);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// A window: a thin wrapper that does not own its window unless it created it.
class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Wraps an existing window without taking ownership.
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    HWND Detach();

    // The window of control `nID` among this window's children, wrapped in a
    // CWnd owned by this window; nullptr when there is none.
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;

    void SetFocus();
    BOOL IsIconic() const;
    void SetIcon(HICON hIcon, BOOL bBigIcon);

    // Timers tick through WM_TIMER to the routing table, also inside nested
    // modal loops. SetTimer answers non-zero on success (1 for id 0);
    // setting an id that runs already restarts it.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // The window's own system menu; nullptr for a window without one.
    CMenu* GetSystemMenu(BOOL bRevert);

    // Default processing of the message being dispatched (a system command:
    // minimize, restore, close).
    LRESULT Default();

    // Runs a message through the routing table (commands as WM_COMMAND with
    // MAKEWPARAM(id, code)), then, when no row took it, default processing.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Handlers the routing table may name; the defaults do the platform's work.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);
    void OnPaint();
    HICON OnQueryDragIcon();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    // What a message does when no row of the routing table takes it.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // What the platform keeps for the message being dispatched, for Default().
    UINT m_nCurrentMessage = 0;
    WPARAM m_wCurrentParam = 0;
    LPARAM m_lCurrentParam = 0;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
    friend struct CWndAccess;
};
