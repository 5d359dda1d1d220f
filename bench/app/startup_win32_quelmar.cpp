// quelmar.exe's start-up as the entry routine runs it, with the first paint
// of the score sheet reported.
#include "app/score_sheet_dlg.h"
#include "bench/app/startup_win32_probe.h"
#include "platform/app.h"

namespace {

class ProbedApp : public CWinApp {
public:
    BOOL InitInstance() override {
        quelmar::bench::WatchFirstPaint();
        CScoreSheetDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        return FALSE;
    }
};

ProbedApp theProbedApp;

} // namespace

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
