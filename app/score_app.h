// The application object: runs the score sheet as the main window, modally, and
// lets the process end when it closes.
#pragma once

#include "platform/app.h"

class CScoreApp : public CWinApp {
public:
    CScoreApp();
    ~CScoreApp() override;

    // Runs the score sheet to its end; always FALSE, so no message loop runs
    // after it.
    BOOL InitInstance() override;

protected:
    DECLARE_MESSAGE_MAP()
};

// The one application object of the quelmar executable.
extern CScoreApp theApp;
