// Fuzzes the contest with operation sequences: the input's bytes choose every operation (which
// file, feed, batch, reset or new options, and which line from a small pool of names and songs),
// and after each one the contest must agree with the reference the model test compares with
// (tests/contest/contest_reference.h): boards, ranks, values, problems, superseded entries and
// the summary.
//
// Input: the choices, read as unsigned numbers of one, two or four bytes as each needs; the first
// picks one thread or eight. When the bytes run out the sequence ends.

#include "tests/contest/contest_reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class BytesChooser : public quelmar::test::Chooser {
public:
    BytesChooser(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint32_t Below(std::uint32_t n) override {
        const std::size_t bytes = n <= 0x100 ? 1 : n <= 0x10000 ? 2 : 4;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < bytes && at_ < size_; ++i) {
            v = v << 8 | data_[at_++];
        }
        return v % n;
    }
    bool Done() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Long enough to fill a few boards and empty them again; short enough to run fast.
constexpr int kMaxSteps = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BytesChooser pick(data, size);
    const unsigned threads = pick.OneIn(2) ? 1 : 8;
    quelmar::test::ContestModel model(pick, threads);
    std::string steps;
    for (int step = 0; step <= kMaxSteps; ++step) {
        if (step > 0) {
            if (pick.Done()) {
                break;
            }
            steps += "\n  " + std::to_string(step) + ": " + model.Step();
        }
        if (const std::string difference = model.Check(); !difference.empty()) {
            std::fprintf(stderr, "threads %u, after step %d: %s\nthe steps:%s\n", threads, step,
                         difference.c_str(), steps.c_str());
            std::abort();
        }
    }
    return 0;
}
