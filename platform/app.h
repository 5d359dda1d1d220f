// The application object, message boxes and the help request.
#pragma once

#include "platform/wnd.h"

#include <string>

class CWinApp : public CCmdTarget {
public:
    // The one application object; its constructor registers it, so it must be
    // a global constructed before main(). Without a name it is "Quelmar".
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // The icon IDR_MAINFRAME (every image size it has); valid for the run.
    HICON LoadIcon(UINT nIDResource) const;

    // ID_HELP: asks for topic HID_BASE_RESOURCE + the active dialog's
    // template id in the help file named after the executable.
    void OnHelp();
    // Opens the help file at a topic; "Failed to launch help." when it
    // cannot be opened.
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);

    const char* m_pszAppName;
    CWnd* m_pMainWnd = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// A message box captioned with the application's name, owned by the active
// modal dialog or the main window. The text is UTF-8. Answers IDOK.
int AfxMessageBox(const char* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The same with a text of the string table.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);

// The entry routine: makes the QApplication, calls the application object's
// InitInstance, runs no loop of its own when that answers FALSE, then
// ExitInstance. Called by main() of the quelmar executable.
int AfxWinMain(int argc, char** argv);
