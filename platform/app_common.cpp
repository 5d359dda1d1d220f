// What the application object does the same on every back end: its routing
// table, the help request and the message boxes of the string table.
#include "platform/app.h"

#include "platform/backend.h"
#include "platform/dialog.h"
#include "res/strings.h"

namespace {

CWinApp* g_app = nullptr;

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* lpszAppName)
    : m_pszAppName(lpszAppName != nullptr ? lpszAppName : "Quelmar") {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::OnHelp() {
    CDialog* dialog = quelmar::platform::ActiveDialog();
    if (dialog == nullptr) {
        WinHelp(0, HELP_FINDER);
        return;
    }
    WinHelp(HID_BASE_RESOURCE + dialog->GetTemplateId(), HELP_CONTEXT);
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

int AfxMessageBox(const char* lpszText, UINT nType, UINT /*nIDHelp*/) {
    HWND owner = nullptr;
    if (CDialog* dialog = quelmar::platform::ActiveDialog()) {
        owner = dialog->m_hWnd;
    } else if (CWnd* main = AfxGetMainWnd()) {
        owner = main->m_hWnd;
    }
    return quelmar::platform::MessageBoxOwned(owner, lpszText != nullptr ? lpszText : "", nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    return AfxMessageBox(LoadResString(nIDPrompt), nType, nIDHelp);
}
