// One board on a contest file, in a process of its own so its memory is its
// own: prints when the standings' first frame is painted and the peak memory
// then; then the board's time for each of 50 more lines (the follower's read,
// the re-rank, the models and the view told), and the peak at the end.
//
// A line is taken as an append's event takes it. The poll's comparison of
// what was read, a read of the whole file once a poll however many lines
// came, is no line's cost: follower_bench measures it.
//
//   bench_board_open_probe FILE
#include "bench/board/board_probe.h"
#include "bench/board/contest_data.h"
#include "board/board_window.h"
#include "board/contest_feed.h"
#include "export/result_file.h"

#include <QApplication>
#include <QTableView>
#include <QTimer>

#include <cstdio>

using namespace quelmar;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const std::string path = argv[1];
    board::ContestFeed feed({path}, {});
    feed.start();
    board::BoardWindow window(feed, {});
    window.resize(1920, 1080);

    bool measured = false;
    bench::PaintWatch watch([&] {
        if (measured) {
            return;
        }
        measured = true;
        std::printf("first_paint_ns=%lld peak_kib=%ld\n", bench::NowNs(), bench::PeakKib());
        std::fflush(stdout);
        QTimer::singleShot(0, [&] {
            bench::ContestLines lines(7);
            QList<double> costs;
            for (int i = 0; i < 50; ++i) {
                AppendLineToFile(path, lines.Next().c_str());
                const long long start = bench::NowNs();
                feed.followers().front()->changed();
                costs << double(bench::NowNs() - start) / 1e3;
                QCoreApplication::processEvents(); // the repaint is not the board's model time
            }
            std::sort(costs.begin(), costs.end());
            std::printf("line_us_median=%.1f line_us_max=%.1f rows=%zu peak_end_kib=%ld\n",
                        bench::Median(costs), costs.last(), feed.contest().RowCount(),
                        bench::PeakKib());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    window.table()->viewport()->installEventFilter(&watch);
    window.show();
    return app.exec();
}
