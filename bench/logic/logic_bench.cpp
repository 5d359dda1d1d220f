// Our text forms against glibc on the same values, measured in the same run; the figures that
// matter are the ratios printed at the end.

#include "logic/number_text.h"
#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_roulette.h"
#include "logic/song_table.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kValues = 256;

// Percentages as the sheet makes them: random scores on the table's maxima.
const std::vector<double>& Percentages() {
    static const std::vector<double> values = [] {
        std::mt19937 gen(12345);
        std::uniform_int_distribution<std::uint32_t> score(0, 140000);
        std::vector<double> v;
        for (std::size_t i = 0; i < kValues; ++i) {
            const double max = g_songTable[i % SONG_COUNT].nMaxScore;
            v.push_back(static_cast<double>(score(gen)) / max * 100.0);
        }
        return v;
    }();
    return values;
}

const std::vector<std::string>& ScoreTexts() {
    static const std::vector<std::string> texts = [] {
        std::mt19937 gen(777);
        std::vector<std::string> t;
        for (std::size_t i = 0; i < kValues; ++i) {
            t.push_back(std::to_string(gen() % (i % 2 ? 150000U : 4294967295U)));
        }
        return t;
    }();
    return texts;
}

void BM_FormatDouble(benchmark::State& state) {
    for (auto _ : state) {
        for (const double v : Percentages()) {
            std::string s = FormatDouble(v);
            benchmark::DoNotOptimize(s.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_FormatDouble);

void BM_WriteDouble(benchmark::State& state) {
    char buf[DOUBLE_TEXT_CAPACITY];
    for (auto _ : state) {
        for (const double v : Percentages()) {
            benchmark::DoNotOptimize(WriteDouble(buf, v));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_WriteDouble);

void BM_SnprintfG15(benchmark::State& state) {
    char buf[32];
    for (auto _ : state) {
        for (const double v : Percentages()) {
            benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.15g", v));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_SnprintfG15);

void BM_FormatFixed62(benchmark::State& state) {
    char buf[FIXED_TEXT_CAPACITY];
    for (auto _ : state) {
        for (const double v : Percentages()) {
            benchmark::DoNotOptimize(WriteFixed(buf, v, 2, 6));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_FormatFixed62);

void BM_SnprintfF62(benchmark::State& state) {
    char buf[64];
    for (auto _ : state) {
        for (const double v : Percentages()) {
            benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%6.2f", v));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_SnprintfF62);

void BM_FormatFixed84(benchmark::State& state) {
    char buf[FIXED_TEXT_CAPACITY];
    for (auto _ : state) {
        for (const double v : Percentages()) {
            benchmark::DoNotOptimize(WriteFixed(buf, v, 4, 8));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_FormatFixed84);

void BM_SnprintfF84(benchmark::State& state) {
    char buf[64];
    for (auto _ : state) {
        for (const double v : Percentages()) {
            benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%8.4f", v));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_SnprintfF84);

void BM_ScanUnsigned(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& t : ScoreTexts()) {
            std::uint32_t v = 0;
            benchmark::DoNotOptimize(ScanUnsigned(t.c_str(), v));
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_ScanUnsigned);

void BM_Strtoul(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& t : ScoreTexts()) {
            benchmark::DoNotOptimize(std::strtoul(t.c_str(), nullptr, 10));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_Strtoul);

void BM_ScanDouble(benchmark::State& state) {
    std::vector<std::string> texts;
    for (const double v : Percentages()) {
        texts.push_back(FormatDouble(v));
    }
    for (auto _ : state) {
        for (const std::string& t : texts) {
            double v = 0;
            benchmark::DoNotOptimize(ScanDouble(t.c_str(), v));
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_ScanDouble);

void BM_Strtod(benchmark::State& state) {
    std::vector<std::string> texts;
    for (const double v : Percentages()) {
        texts.push_back(FormatDouble(v));
    }
    for (auto _ : state) {
        for (const std::string& t : texts) {
            benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_Strtod);

// A typical complete sheet and name.
CScoreSheet Sheet() {
    CScoreSheet sheet;
    const int songs[3] = {7, 43, 35};
    const std::uint32_t scores[3] = {65432, 101234, 3000000000U};
    for (int i = 0; i < 3; ++i) {
        sheet.m_slots[i].nScore = scores[i];
        sheet.SelectSong(i, songs[i]);
    }
    return sheet;
}
const char kName[] = "\x8E\x52\x93\x63 \x91\xBE\x98\x59 (Team 7)"; // 山田 太郎

void BM_FormatResultLine(benchmark::State& state) {
    const CScoreSheet sheet = Sheet();
    char line[RESULT_LINE_SIZE];
    for (auto _ : state) {
        FormatResultLine(sheet, kName, line);
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FormatResultLine);

// The line as one call would make it: zero the buffer, one snprintf of the whole format.
void BM_SnprintfResultLine(benchmark::State& state) {
    const CScoreSheet sheet = Sheet();
    char line[RESULT_LINE_SIZE];
    const ScoreSlot* s = sheet.m_slots;
    for (auto _ : state) {
        std::memset(line, 0, sizeof line);
        std::snprintf(
            line, sizeof line,
            "%8.4f %s\x81\x40%s %d/%d(%6.2f)\x81\x40%s %d/%d(%6.2f)\x81\x40%s %d/%d(%6.2f)\n",
            sheet.m_dTotal, kName, g_songTable[s[0].nSong].szTitle, static_cast<int>(s[0].nScore),
            static_cast<int>(s[0].nMax), s[0].dPercent, g_songTable[s[1].nSong].szTitle,
            static_cast<int>(s[1].nScore), static_cast<int>(s[1].nMax), s[1].dPercent,
            g_songTable[s[2].nSong].szTitle, static_cast<int>(s[2].nScore),
            static_cast<int>(s[2].nMax), s[2].dPercent);
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnprintfResultLine);

void BM_TickThreeSpinning(benchmark::State& state) {
    CSongRoulette roulette;
    CScoreSheet sheet;
    for (int i = 0; i < 3; ++i) {
        sheet.m_slots[i].nScore = 50000;
        roulette.Toggle(i);
    }
    for (auto _ : state) {
        roulette.Tick(sheet);
        benchmark::DoNotOptimize(sheet);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TickThreeSpinning);

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.error_message.empty()) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        const auto it = m_times.find(name);
        return it == m_times.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_times;
};

void Ratio(const Collector& c, const char* label, const char* ours, const char* base, double aim) {
    const double a = c.Time(ours);
    const double b = c.Time(base);
    if (a <= 0 || b <= 0) {
        return;
    }
    std::printf("%-44s %5.2fx  (aim under %.1fx)%s\n", label, a / b, aim,
                a / b < aim ? "" : "  OVER THE AIM");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nRatios to glibc, measured in this run:\n");
    Ratio(collector, "FormatDouble / snprintf %.15g:", "BM_FormatDouble", "BM_SnprintfG15", 1.5);
    Ratio(collector, "WriteDouble (no string) / snprintf %.15g:", "BM_WriteDouble",
          "BM_SnprintfG15", 1.5);
    Ratio(collector, "%6.2f form / snprintf %6.2f:", "BM_FormatFixed62", "BM_SnprintfF62", 1.5);
    Ratio(collector, "%8.4f form / snprintf %8.4f:", "BM_FormatFixed84", "BM_SnprintfF84", 1.5);
    Ratio(collector, "ScanUnsigned / strtoul:", "BM_ScanUnsigned", "BM_Strtoul", 1.5);
    Ratio(collector, "ScanDouble / strtod:", "BM_ScanDouble", "BM_Strtod", 1.5);
    Ratio(collector, "FormatResultLine / memset + one snprintf:", "BM_FormatResultLine",
          "BM_SnprintfResultLine", 2.0);
    const double tick = collector.Time("BM_TickThreeSpinning");
    if (tick > 0) {
        std::printf("%-44s %5.0f ns  (%.5f%% of the %d ms tick period)\n",
                    "Tick, three slots spinning:", tick, tick / (ROULETTE_TICK_MS * 1e6) * 100,
                    ROULETTE_TICK_MS);
    }
    return 0;
}
