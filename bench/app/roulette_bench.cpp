// The cost of one roulette tick with all three slots spinning: the draws, the
// lists' selections and the write-back to the ten boxes, on the real dialog.
// Reported as the share of one core that 100 ticks a second take.
#include "app/score_app.h"
#include "app/score_sheet_dlg.h"
#include "res/resource.h"
#include "tests/common/modal.h"

#include <QAbstractButton>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

CWinApp g_app;
CScoreSheetDlg* g_sheet = nullptr;

void StartAllSlots(CScoreSheetDlg& sheet) {
    for (int id : {IDC_SPIN1, IDC_SPIN2, IDC_SPIN3}) {
        qobject_cast<QAbstractButton*>(sheet.GetDlgItem(id)->GetSafeHwnd())->click();
    }
    // The benchmark drives the ticks itself.
    sheet.KillTimer(0);
}

void SetCoreShare(benchmark::State& state, std::chrono::steady_clock::duration spent) {
    const double perTick =
        std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
    state.counters["core_%_at_100/s"] = perTick * 100.0 * 100.0;
}

void BM_TickThreeSlots(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        g_sheet->SendMessage(WM_TIMER, 0);
    }
    SetCoreShare(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_TickThreeSlots);

// The same with what the tick changed repainted, as the screen would be.
void BM_TickThreeSlotsAndPaint(benchmark::State& state) {
    QWidget* window = g_sheet->GetSafeHwnd();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        g_sheet->SendMessage(WM_TIMER, 0);
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    }
    SetCoreShare(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_TickThreeSlotsAndPaint);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    CScoreSheetDlg sheet;
    g_sheet = &sheet;
    quelmar::test::OnNextModal(
        [&](QWidget*) {
            StartAllSlots(sheet);
            benchmark::RunSpecifiedBenchmarks();
            sheet.EndDialog(IDCANCEL);
        },
        10000, nullptr);
    sheet.DoModal();
    benchmark::Shutdown();
    return 0;
}
