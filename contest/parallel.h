// Work split over threads, for reading large contests. The thread count is decided here alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace standings {

// The text a thread takes at least: below it one thread reads, as starting threads costs more
// than they win. Reading and
// ranking a batch on one thread and on 15 took 0.24 and 0.68 ms at 300 lines (39 KB), 0.80 ms
// both at 1,000 (129 KB), 2.6 and 1.3 ms at 3,000 (389 KB), 93 and 27 ms at 100,000.
inline constexpr std::size_t kParallelBytes = 256 << 10;

// Threads for `bytes` of text: `requested` when given (1: this thread only), else a thread for
// each kParallelBytes, up to the machine's cores: one for small inputs.
inline std::size_t ThreadsFor(unsigned requested, std::size_t bytes) {
    if (requested > 0) {
        return requested;
    }
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 64);
    return std::clamp<std::size_t>(bytes / kParallelBytes, 1, cores);
}

// work(i) for every i in [0, n), on up to `threads` threads (the calling one among them), each
// taking the next i as it is free. The first exception a work item throws (memory running out)
// comes back out of here once every thread is done.
template <class Work>
void ParallelFor(std::size_t n, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    const auto run = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < n;) {
                work(i);
            }
        } catch (...) {
            next.store(n);
            const std::lock_guard lock(failing);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    {
        // Joined by their destructors. No stop callback is ever registered, so nothing here
        // waits on the semaphore that one would use (mingw's GCC 12 loses its wake-ups).
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < std::min(threads, n); ++t) {
            helpers.emplace_back(run);
        }
        run();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace standings
