// Work split over a few threads, for reading and writing large contests.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace standings {

// Runs work(begin, end) over [0, n) in contiguous pieces of at least `grain` items, on up to
// as many threads as the machine has (the calling one among them), and returns when all are done.
// work must not throw.
inline std::size_t WorkerThreads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 64);
}

template <class Work>
void ParallelFor(std::size_t n, std::size_t grain, const Work& work) {
    const std::size_t threads = WorkerThreads();
    const std::size_t pieces = std::min(threads, (n + grain - 1) / std::max<std::size_t>(grain, 1));
    if (pieces <= 1) {
        work(std::size_t{0}, n);
        return;
    }
    std::vector<std::jthread> pool;
    for (std::size_t p = 1; p < pieces; ++p) {
        pool.emplace_back([&work, n, p, pieces] { work(n * p / pieces, n * (p + 1) / pieces); });
    }
    work(std::size_t{0}, n / pieces);
}

// make(i) for i in [0, n) on worker threads, in any order and at most `window` ahead of the
// consumer; use(i) on the calling thread in order, each after its make(i). So reading overlaps
// storing, and formatting overlaps writing. The workers leave one of the machine's threads to the
// calling one, which would otherwise wait its turn with the work it hands on. Neither may throw.
template <class Make, class Use>
void Pipeline(std::size_t n, std::size_t window, const Make& make, const Use& use) {
    const std::size_t threads = WorkerThreads();
    if (threads <= 1 || n <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            make(i);
            use(i);
        }
        return;
    }
    const auto done = std::make_unique<std::atomic<bool>[]>(n);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> used{0};
    std::vector<std::jthread> pool;
    for (std::size_t t = 0; t < std::min(threads - 1, n); ++t) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < n;) {
                for (std::size_t u = used.load(); i >= u + window; u = used.load()) {
                    used.wait(u);
                }
                make(i);
                done[i].store(true);
                done[i].notify_one();
            }
        });
    }
    for (std::size_t i = 0; i < n; ++i) {
        done[i].wait(false);
        use(i);
        used.store(i + 1);
        used.notify_all();
    }
}

} // namespace standings
