// Random operation sequences on a contest, compared after every step with a reference that
// reads every line again and ranks from scratch (contest_reference.h). Each seed runs at one
// thread and at eight.
//
// QUELMAR_MODEL_SEEDS=N runs seeds 1 .. N, QUELMAR_MODEL_SEEDS=A-B seeds A .. B (to replay one:
// 17-17); QUELMAR_MODEL_STEPS=N takes N steps a seed.
#include "contest_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using quelmar::test::ContestModel;

class RandomChooser : public quelmar::test::Chooser {
public:
    explicit RandomChooser(unsigned seed) : rng_(seed) {}
    std::uint32_t Below(std::uint32_t n) override {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_);
    }

private:
    std::mt19937 rng_;
};

unsigned long FromEnv(const char* name, unsigned long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

struct SeedRun {
    unsigned seed;
    unsigned threads;
};

std::vector<SeedRun> Runs() {
    unsigned long first = 1;
    unsigned long last = 6;
    if (const char* text = std::getenv("QUELMAR_MODEL_SEEDS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        last = std::strtoul(text, &end, 10);
        if (*end == '-') {
            first = last;
            last = std::strtoul(end + 1, nullptr, 10);
        }
    }
    std::vector<SeedRun> runs;
    for (unsigned long seed = first; seed <= last; ++seed) {
        for (unsigned threads : {1u, 8u}) {
            runs.push_back({static_cast<unsigned>(seed), threads});
        }
    }
    return runs;
}

class ContestModelTest : public testing::TestWithParam<SeedRun> {};

TEST_P(ContestModelTest, AgreesWithAReferenceRankedFromScratchAfterEveryStep) {
    const SeedRun run = GetParam();
    const unsigned long steps = FromEnv("QUELMAR_MODEL_STEPS", 300);
    RandomChooser pick(run.seed);
    ContestModel model(pick, run.threads);
    std::deque<std::string> recent; // the steps that led to a difference
    ASSERT_EQ(model.Check(), "") << "before any step";
    for (unsigned long step = 1; step <= steps; ++step) {
        recent.push_back(std::to_string(step) + ": " + model.Step());
        if (recent.size() > 12) {
            recent.pop_front();
        }
        if (const std::string difference = model.Check(); !difference.empty()) {
            std::string log;
            for (const std::string& s : recent) {
                log += "\n  " + s;
            }
            FAIL() << "seed " << run.seed << ", threads " << run.threads << ", after step " << step
                   << ": " << difference << "\nthe last steps:" << log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ContestModelTest, testing::ValuesIn(Runs()),
                         [](const testing::TestParamInfo<SeedRun>& run) {
                             return "seed" + std::to_string(run.param.seed) + "_threads" +
                                    std::to_string(run.param.threads);
                         });

} // namespace
