// Modal dialogs built from the templates of res/, and dialog data exchange.
#pragma once

#include "platform/wnd.h"

#include <cstdint>

#include <vector>

struct DialogTemplate;

class CDataExchange;

namespace quelmar::platform {
class DialogWidget;
}

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window from the template, runs OnInitDialog, centres it
    // (over the owner, or on the screen's work area without one), shows it
    // and runs its modal loop. Answers the EndDialog result, IDCANCEL for Esc,
    // the close box and Alt+F4, or -1 when the window could not be made.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // Runs DoDataExchange: TRUE reads the controls into the members, FALSE
    // writes the members into the controls. Answers FALSE when a text did not
    // read (the exchange reported it and stopped there). Control
    // notifications do not reach the routing table while any exchange runs.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    UINT GetTemplateId() const { return m_nIDTemplate; }

    // Commands the dialog's own chain does not take go on to the application
    // object's table (ID_HELP reaches CWinApp::OnHelp this way).
    BOOL OnCmdMsg(UINT nMessage, UINT nCode, UINT nID, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // SC_CLOSE ends the dialog through IDCANCEL, as Esc does.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
    bool m_bEnded = false;
    // Wrappers attached by DDX_Control; let go of when the window goes.
    std::vector<CWnd*> m_attached;

    friend class quelmar::platform::DialogWidget;
    friend void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
};

// What one run of DoDataExchange carries.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate; // TRUE: controls to members
    CWnd* m_pDlgWnd;

    // The control nIDC; remembered, so that Fail() can return the focus to it.
    HWND PrepareEditCtrl(int nIDC);
    HWND PrepareCtrl(int nIDC);
    // Ends the exchange after a failure that was already reported: puts the
    // focus on the last prepared box with all its text selected, then throws.
    [[noreturn]] void Fail();

    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

// Attaches the wrapper to control nIDC on the first exchange; nothing after.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Unsigned values as "%u"; reads take at most 63 characters.
void DDX_Text(CDataExchange* pDX, int nIDC, std::uint32_t& value);
// Doubles as "%.15g"; reads take at most 399 characters.
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
