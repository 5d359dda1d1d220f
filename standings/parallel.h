// Work split over a few threads, for reading and writing large contests.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace standings {

inline std::size_t WorkerThreads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 64);
}

// a.wait(old), but looking again for a while first: the steps of a ranking follow each other
// closely, and waking a thread that sleeps can take the system far longer than a step.
template <class T>
void WaitWhile(const std::atomic<T>& a, T old) {
    // Some tenths of a millisecond of looking: a pause takes a few tens of nanoseconds.
    for (int spin = 0; spin < 16384; ++spin) {
        if (a.load() != old) {
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
    a.wait(old);
}

// Threads kept for the work below: a contest is ranked in a score of steps that each split
// their work, and starting a dozen threads for each would cost more than many a step itself.
class ThreadPool {
public:
    static ThreadPool& Get() {
        static ThreadPool pool(WorkerThreads() - 1);
        return pool;
    }

    std::size_t Size() const { return slots_.size(); }

    // job(t) for t in [0, count) on the pool's threads while main() runs on this one; returns
    // when all are done. False, with nothing run, when the pool is at work already (for another
    // caller, or this is one of its own threads): then the caller runs the work otherwise.
    bool TryRun(std::size_t count, const std::function<void(std::size_t)>& job,
                const std::function<void()>& main) {
        if (count > Size() || inPool_) {
            return false;
        }
        std::unique_lock lock(busy_, std::try_to_lock);
        if (!lock) {
            return false;
        }
        remaining_.store(count);
        for (std::size_t t = 0; t < count; ++t) {
            slots_[t]->job = &job;
            slots_[t]->ticket.fetch_add(1);
            slots_[t]->ticket.notify_one();
        }
        main();
        for (std::size_t r; (r = remaining_.load()) != 0;) {
            WaitWhile(remaining_, r);
        }
        return true;
    }

    ~ThreadPool() {
        stop_.store(true);
        for (const auto& slot : slots_) {
            slot->ticket.fetch_add(1);
            slot->ticket.notify_one();
        }
        threads_.clear(); // joins them
    }

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

private:
    // Each thread is woken through a slot of its own, so that none ever takes a job that was
    // not given to it.
    struct Slot {
        std::atomic<std::uint64_t> ticket{0};
        const std::function<void(std::size_t)>* job = nullptr;
    };

    explicit ThreadPool(std::size_t size) {
        for (std::size_t t = 0; t < size; ++t) {
            slots_.push_back(std::make_unique<Slot>());
        }
        for (std::size_t t = 0; t < size; ++t) {
            threads_.emplace_back([this, t] { Serve(t); });
        }
    }

    void Serve(std::size_t t) {
        inPool_ = true;
        Slot& slot = *slots_[t];
        std::uint64_t seen = 0;
        for (;;) {
            WaitWhile(slot.ticket, seen);
            seen = slot.ticket.load();
            if (stop_.load()) {
                return;
            }
            (*slot.job)(t);
            if (remaining_.fetch_sub(1) == 1) {
                remaining_.notify_all();
            }
        }
    }

    static inline thread_local bool inPool_ = false;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::atomic<std::size_t> remaining_{0};
    std::atomic<bool> stop_{false};
    std::mutex busy_;
    std::vector<std::jthread> threads_;
};

// Runs work(begin, end) over [0, n) in contiguous pieces of at least `grain` items, on up to
// as many threads as the machine has (the calling one among them), and returns when all are done.
// work must not throw.
template <class Work>
void ParallelFor(std::size_t n, std::size_t grain, const Work& work) {
    const std::size_t threads = WorkerThreads();
    const std::size_t pieces = std::min(threads, (n + grain - 1) / std::max<std::size_t>(grain, 1));
    if (pieces <= 1) {
        work(std::size_t{0}, n);
        return;
    }
    const auto piece = [&work, n, pieces](std::size_t p) {
        work(n * p / pieces, n * (p + 1) / pieces);
    };
    if (ThreadPool::Get().TryRun(
            pieces - 1, [&piece](std::size_t t) { piece(t + 1); }, [&piece] { piece(0); })) {
        return;
    }
    std::vector<std::jthread> pool;
    for (std::size_t p = 1; p < pieces; ++p) {
        pool.emplace_back([&piece, p] { piece(p); });
    }
    piece(0);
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
    const auto work = [&](std::size_t) {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) {
            for (std::size_t u = used.load(); i >= u + window; u = used.load()) {
                used.wait(u); // the consumer is behind: no hurry
            }
            make(i);
            done[i].store(true);
            done[i].notify_one();
        }
    };
    const auto consume = [&] {
        for (std::size_t i = 0; i < n; ++i) {
            WaitWhile(done[i], false);
            use(i);
            used.store(i + 1);
            used.notify_all();
        }
    };
    const std::size_t workers = std::min(threads - 1, n);
    if (ThreadPool::Get().TryRun(workers, work, consume)) {
        return;
    }
    std::vector<std::jthread> pool;
    for (std::size_t t = 0; t < workers; ++t) {
        pool.emplace_back([&work, t] { work(t); });
    }
    consume();
}

} // namespace standings
