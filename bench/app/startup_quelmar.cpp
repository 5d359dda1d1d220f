// The quelmar program as it starts (application object, entry routine, score
// sheet) with a probe that reports its first paint and then closes it.
#include "app/score_app.h"
#include "bench/app/first_paint_probe.h"
#include "platform/dialog.h"

#include <QApplication>

namespace {

class ProbedApp : public CScoreApp {
public:
    BOOL InitInstance() override {
        quelmar::bench::FirstPaintProbe probe([] {
            if (auto* sheet = dynamic_cast<CDialog*>(AfxGetMainWnd())) {
                sheet->EndDialog(IDCANCEL);
            }
        });
        qApp->installEventFilter(&probe);
        return CScoreApp::InitInstance();
    }
};

ProbedApp theProbedApp;

} // namespace

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
