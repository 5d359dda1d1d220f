// Fuzzes the result line reader: no crash and no read past the input, every slot it accepts
// names a table title or one that is not in the table at all, and a line that checks clean is
// byte for byte what the score sheet writes for the values read (behind a torn line it skipped).
//
// Input: the bytes of a result file; each line is read on its own and fed to a contest.

#include "contest/contest.h"
#include "contest/reader.h"
#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool Within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void FuzzLine(std::string_view line) {
    std::vector<standings::ReadEntry> entries;
    std::string why;
    if (!standings::ReadLine(line, entries, why)) {
        Check(entries.empty() && !why.empty());
        return;
    }
    Check(!entries.empty());
    for (const standings::ReadEntry& e : entries) {
        Check(Within(e.name, line) && Within(e.totalText, line) && Within(e.skipped, line));
        Check(e.skipped.empty() || e.skipped.data() + e.skipped.size() == e.totalText.data());
        for (const standings::ReadSlot& s : e.slots) {
            Check(Within(s.title, line) && Within(s.percentText, line));
            if (s.song >= 0) {
                Check(s.song < SONG_COUNT && s.title == g_songTable[s.song].szTitle);
            } else {
                for (const SONG_ENTRY& song : g_songTable) {
                    Check(s.title != song.szTitle);
                }
            }
        }
        const standings::Check c = standings::CheckEntry(e);
        if (entries.size() > 1 || !c.warnings.empty()) {
            continue;
        }
        Check(c.totalChecks);
        CScoreSheet sheet;
        for (int k = 0; k < 3; ++k) {
            sheet.m_slots[k] =
                ScoreSlot{e.slots[k].song, e.slots[k].score, e.slots[k].max, e.slots[k].percent};
        }
        sheet.m_dTotal = e.total;
        const std::string name(e.name);
        char formatted[RESULT_LINE_SIZE];
        FormatResultLine(sheet, name.c_str(), formatted);
        // Behind a skipped torn line, the entry's own line.
        const std::string_view own =
            line.substr(static_cast<std::size_t>(e.totalText.data() - line.data()));
        Check(std::string(formatted) == std::string(own) + "\n");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A buffer of exactly the input's size, so a read past a line's end is caught.
    auto bytes = std::make_unique<char[]>(size);
    std::memcpy(bytes.get(), data, size);
    const std::string_view text(bytes.get(), size);
    for (std::size_t at = 0; at <= size;) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = size;
        }
        FuzzLine(text.substr(at, end - at));
        at = end + 1;
    }
    standings::Contest contest;
    const standings::FileId file = contest.AddFile("fuzz");
    std::uint32_t next = 1;
    contest.FeedText(file, text, next, true);
    for (std::size_t i = 0; i < contest.RowCount(); ++i) {
        Check(contest.RowAt(i).rank >= 1);
    }
    return 0;
}
