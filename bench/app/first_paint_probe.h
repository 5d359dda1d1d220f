// Shared by the two start-up programs: once the dialog's first frame is
// painted, prints the monotonic clock and the peak memory so far, then closes
// the dialog.
#pragma once

#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <functional>

namespace quelmar::bench {

// Peak resident set size of this process in KiB (VmHWM), or -1.
inline long PeakRssKib() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

inline long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(std::function<void()> close) : m_close(std::move(close)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<QDialog*>(static_cast<QWidget*>(watched)->window()) != nullptr) {
            m_seen = true;
            // The whole first frame is painted in one pass; the clock stops
            // once that pass is over, so both programs have drawn their text.
            QTimer::singleShot(0, this, [this] {
                std::printf("first_paint_ns=%lld peak_kib=%ld\n", MonotonicNs(), PeakRssKib());
                std::fflush(stdout);
                m_close();
            });
        }
        return false;
    }

private:
    std::function<void()> m_close;
    bool m_seen = false;
};

} // namespace quelmar::bench
