// What a dialog does the same on every back end: its routing table, the
// base's OnInitDialog, OnOK and OnCancel, and commands passed on to the
// application.
#include "platform/app.h"
#include "platform/dialog.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

BOOL CDialog::OnInitDialog() {
    if (!UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

BOOL CDialog::OnCmdMsg(UINT nMessage, UINT nCode, UINT nID, WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCmdMsg(nMessage, nCode, nID, wParam, lParam)) {
        return TRUE;
    }
    CWinApp* app = AfxGetApp();
    return nMessage == WM_COMMAND && app != nullptr &&
           app->OnCmdMsg(nMessage, nCode, nID, wParam, lParam);
}
