// What a dialog does the same on every back end: its routing table, the data
// exchange's frame, the base's OnInitDialog, OnOK and OnCancel, and commands
// passed on to the application.
#include "platform/app.h"
#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/exception.h"
#include "res/resource.h"
#include "res/strings.h"

#include <exception>

int quelmar::platform::g_exchangeDepth = 0;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    struct Depth {
        Depth() { ++quelmar::platform::g_exchangeDepth; }
        ~Depth() { --quelmar::platform::g_exchangeDepth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth;
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
        return TRUE;
    } catch (const CUserException&) {
        return FALSE; // reported by the exchange already
    } catch (const CException&) {
    } catch (const std::exception&) {
    }
    quelmar::platform::MessageBoxOwned(m_hWnd, LoadResString(AFX_IDP_INTERNAL_FAILURE),
                                       MB_ICONEXCLAMATION | MB_OK);
    return FALSE;
}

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
