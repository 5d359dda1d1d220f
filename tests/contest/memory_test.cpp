// What a contest holds stays what its files hold: reading a file again from its start (a board
// seeing it replaced) gives back what the old reading took. Live bytes are counted by this
// program's own operator new, so the count is exact and no allocator's caching blurs it.

#include "contest/contest.h"
#include "tests/common/sheet_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<long long> g_live{0};

std::size_t UsableSize(void* p) {
#ifdef _WIN32
    return ::_msize(p);
#else
    return ::malloc_usable_size(p);
#endif
}

} // namespace

// Blocks come from malloc, which says how large each is: what delete gives back is what new took.
// The compiler cannot see that this delete frees this new's malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    void* p = std::malloc(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    g_live += static_cast<long long>(UsableSize(p));
    return p;
}

void operator delete(void* p) noexcept {
    if (p != nullptr) {
        g_live -= static_cast<long long>(UsableSize(p));
        std::free(p);
    }
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

// The other forms the library may use (a sort's buffer is taken without throwing) count alike.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete[](void* p) noexcept {
    operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using quelmar::test::LineOf;
using quelmar::test::Play;

TEST(ContestMemory, AFileReadAgainAndAgainGivesBackWhatItsOldReadingTook) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        const auto score = static_cast<std::uint32_t>(1000 + i * 7);
        text +=
            LineOf("Name " + std::to_string(i % 700),
                   {Play{i % 62, score}, Play{(i + 5) % 62, score}, Play{(i + 9) % 62, score}}) +
            "\n";
    }
    standings::Contest contest;
    const standings::FileId f = contest.AddFile("a.txt");
    contest.AddFile("b.txt");
    std::uint32_t next = 1;
    contest.Feed(1, 1, LineOf("Other", {Play{1, 1}, Play{2, 2}, Play{3, 3}}));
    const auto readAgain = [&] {
        contest.ResetFile(f);
        contest.BeginBatch();
        next = 1;
        contest.FeedText(f, text, next);
        contest.EndBatch();
    };
    readAgain();
    readAgain();
    const long long afterTwo = g_live.load();
    for (int i = 0; i < 50; ++i) {
        readAgain();
    }
    EXPECT_EQ(contest.GetSummary().entries, 5001u);
    // Containers may keep a little room from one reading to the next, never a reading's worth.
    EXPECT_LT(g_live.load() - afterTwo, 16 * 1024) << "grew by " << g_live.load() - afterTwo;
}

// A file of garbage keeps the messages of its first problems only, so what it holds does not
// grow with it; and a good file read in its place holds no more than a good file.
TEST(ContestMemory, AFileOfGarbageHoldsItsFirstProblemsOnly) {
    standings::Contest contest;
    const standings::FileId f = contest.AddFile("a.txt");
    std::string garbage;
    for (int i = 0; i < 20000; ++i) {
        garbage += "not a result line at all, but garbage #" + std::to_string(i) + "\n";
    }
    const long long before = g_live.load();
    std::uint32_t next = 1;
    contest.FeedText(f, garbage, next);
    const long long afterFirst = g_live.load();
    contest.FeedText(f, garbage, next);
    contest.FeedText(f, garbage, next);
    EXPECT_EQ(contest.GetSummary().skipped, 60000U);
    EXPECT_LT(g_live.load() - afterFirst, 16 * 1024) << "grew by " << g_live.load() - afterFirst;
    EXPECT_LT(afterFirst - before, 512 * 1024) << "took " << afterFirst - before;
}

} // namespace
