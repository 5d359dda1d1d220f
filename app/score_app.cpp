#include "app/score_app.h"

#include "app/score_sheet_dlg.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CScoreApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// No name of our own: the platform names the application after the executable.
CScoreApp::CScoreApp() = default;

CScoreApp::~CScoreApp() = default;

BOOL CScoreApp::InitInstance() {
    CWinApp::InitInstance();

    CScoreSheetDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The sheet has closed: no message loop, the process ends.
    return FALSE;
}
