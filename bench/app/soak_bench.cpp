// Soak: the roulette ticking with all three slots spinning on its real timer
// while scores are typed into the boxes, for a given time. The resident
// memory after the first minute (or the first sixth of a shorter run) must
// stay within 1 MiB of what it was then.
//
//   app_soak_bench [--seconds=600] [--clear-every=18]
//
// The typist clears the sheet after each contestant (three six-digit scores),
// as an organiser does; --clear-every=0 types on into the same boxes for ever,
// and then the boxes' own undo history grows by a few dozen bytes a key.
#include "app/score_sheet_dlg.h"
#include "platform/app.h"
#include "res/resource.h"
#include "tests/common/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

CWinApp g_app;

long StatusKib(const char* field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<qsizetype>(qstrlen(field)))
                .trimmed()
                .split(' ')
                .first()
                .toLong();
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 600;
    int clearEvery = 18;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--seconds=")) {
            seconds = std::max(6, arg.mid(10).toInt());
        } else if (arg.startsWith("--clear-every=")) {
            clearEvery = std::max(0, arg.mid(14).toInt());
        }
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    const int settleMs = std::min(60, seconds / 6) * 1000;
    long settledKib = -1;
    long maxAfterKib = -1;
    long long keys = 0;
    long long draws = 0;

    CScoreSheetDlg sheet;
    QLineEdit* scores[3] = {};
    QAbstractButton* clear = nullptr;
    // A typist: every 20 ms a key into one of the score boxes, a new number
    // every six keys.
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (clearEvery > 0 && keys > 0 && keys % clearEvery == 0 && clear != nullptr) {
            clear->click();
        }
        QLineEdit* box = scores[(keys / 6) % 3];
        if (keys % 6 == 0) {
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        }
        QTest::keyClick(box, static_cast<char>('1' + keys % 9));
        ++keys;
    });
    QElapsedTimer clock;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const long rss = StatusKib("VmRSS:");
        if (clock.elapsed() < settleMs) {
            return;
        }
        if (settledKib < 0) {
            settledKib = rss;
        }
        maxAfterKib = std::max(maxAfterKib, rss);
        if (clock.elapsed() >= seconds * 1000LL) {
            typist.stop();
            sampler.stop();
            sheet.EndDialog(IDOK);
        }
    });

    quelmar::test::OnNextModal(
        [&](QWidget*) {
            for (int id : {IDC_SPIN1, IDC_SPIN2, IDC_SPIN3}) {
                qobject_cast<QAbstractButton*>(sheet.GetDlgItem(id)->GetSafeHwnd())->click();
            }
            auto* list = qobject_cast<QComboBox*>(sheet.GetDlgItem(IDC_SONG1)->GetSafeHwnd());
            QObject::connect(list, &QComboBox::currentIndexChanged, [&] { ++draws; });
            for (int i = 0; i < 3; ++i) {
                scores[i] =
                    qobject_cast<QLineEdit*>(sheet.GetDlgItem(IDC_SCORE1 + i)->GetSafeHwnd());
            }
            clear = qobject_cast<QAbstractButton*>(sheet.GetDlgItem(IDC_CLEAR)->GetSafeHwnd());
            clock.start();
            typist.start(20);
            sampler.start(1000);
        },
        10000, nullptr);
    // The sheet's own modal loop runs the roulette, the typist and the sampler.
    sheet.DoModal();

    const double growthMiB = static_cast<double>(maxAfterKib - settledKib) / 1024.0;
    std::printf("soak %d s: %lld keys typed (sheet cleared every %d), slot 1's list changed %lld "
                "times\n",
                seconds, keys, clearEvery, draws);
    std::printf("resident memory after %d s: %.1f MiB, highest afterwards %.1f MiB, growth %.2f "
                "MiB (aim <= 1 MiB): %s\n",
                settleMs / 1000, static_cast<double>(settledKib) / 1024.0,
                static_cast<double>(maxAfterKib) / 1024.0, growthMiB,
                growthMiB <= 1.0 ? "flat" : "GROWING");
    return growthMiB <= 1.0 ? 0 : 1;
}
