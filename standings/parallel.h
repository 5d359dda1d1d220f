// Work split over a few threads, for reading and writing large contests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace standings {

// Runs work(begin, end) over [0, n) in contiguous pieces of at least `grain` items, on up to
// eight threads (the calling one among them), and returns when all are done. work must not throw.
template <class Work>
void ParallelFor(std::size_t n, std::size_t grain, const Work& work) {
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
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

} // namespace standings
