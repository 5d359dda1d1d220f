// What the board's benchmarks share: the clock, the peak memory, the medians,
// and a filter that tells when a table's viewport has painted.
#pragma once

#include "bench/app/first_paint_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>

#include <algorithm>
#include <functional>

namespace quelmar::bench {

inline long long NowNs() {
    return MonotonicNs();
}

inline long PeakKib() {
    return PeakRssKib();
}

inline double Median(QList<double> values) {
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Calls `painted` after every paint of the watched widget, once the paint
// event has been handled.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void()> painted) : m_painted(std::move(painted)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            watched->installEventFilter(this);
            m_painted();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_painted;
};

} // namespace quelmar::bench
