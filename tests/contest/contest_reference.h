// A plain model of a contest, for the contest's model-based test and its fuzzer: each result
// file's lines are kept as plain strings, random operations feed, batch, reset and re-rank them on
// a real Contest, and after every step a reference reads every line again and ranks everything
// from scratch. Both programs include this header, so there is one reference and one set of
// generators. No GoogleTest here: a difference comes back as a sentence.
#pragma once

#include "contest/contest.h"
#include "contest/journal.h"
#include "contest/reader.h"
#include "logic/cp932.h"
#include "logic/number_text.h"
#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"
#include "tests/common/sheet_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelmar::test {

// The value an entry ranks by, and each of its slots by on that song's board: the sheet's own
// arithmetic on the scores, with the table's maximum when the title is in the table and the
// printed maximum when it is not, whatever percentages and total were printed. The reference
// computes values here and nowhere else.
struct Values {
    double percent[3] = {0.0, 0.0, 0.0};
    double total = 0.0;
};

// A slot as the reference keeps it: the song (-1: a title not in the table), the score and the
// maximum printed.
struct RefSlot {
    int song = -1;
    std::uint32_t score = 0;
    std::uint32_t printedMax = 0;
};

inline Values ValuesOf(const RefSlot (&slots)[3]) {
    CScoreSheet sheet;
    for (int k = 0; k < 3; ++k) {
        ScoreSlot& slot = sheet.m_slots[k];
        slot.nSong = slots[k].song;
        slot.nScore = slots[k].score;
        slot.nMax = slot.nSong >= 0 ? g_songTable[slot.nSong].nMaxScore : slots[k].printedMax;
        sheet.Recalculate(k); // a maximum of 0 leaves the percentage at 0, as on the sheet
    }
    Values v;
    for (int k = 0; k < 3; ++k) {
        v.percent[k] = sheet.m_slots[k].dPercent;
    }
    v.total = sheet.m_dTotal;
    return v;
}

inline Values RecomputedValues(const standings::ReadEntry& e) {
    RefSlot slots[3];
    for (int k = 0; k < 3; ++k) {
        slots[k] = {e.slots[k].song, e.slots[k].score, e.slots[k].max};
    }
    return ValuesOf(slots);
}

// ---- The reference ------------------------------------------------------------------------

struct RefEntry {
    standings::Source where;
    std::string name;
    int song[3] = {-1, -1, -1};
    RefSlot slots[3];
    Values values;
    bool standing = true;
    bool corrected = false;
    bool verified = false;
    bool withdrawn = false;
};

// A journal's line as fed; torn: fed at the end of the journal's text without its line feed.
struct JournalLine {
    std::string bytes;
    bool torn = false;
};

struct RefRow {
    std::uint32_t rank = 0;
    std::size_t entry = 0; // index into Reference::entries
    int slot = -1;         // -1 on the overall board
    double value = 0.0;
};

struct RefProblem {
    standings::Problem::Kind kind;
    standings::FileId file;
    std::uint32_t line;
};

struct Reference {
    std::vector<RefEntry> entries; // in file, line and part order
    std::vector<RefRow> overall;
    std::map<int, std::vector<RefRow>> songBoards; // the played songs', in table order
    std::vector<RefProblem> problems;              // in file and line order
    // Journal lines pending or left out: (file, journal line), in that order.
    std::vector<std::pair<standings::FileId, std::uint32_t>> journalProblems;
    standings::Summary summary;
};

// The line's bytes as a record's hash covers them, when line (from 1) of the file was fed and
// kept; nothing for a line not fed or longer than any result line.
inline const std::string* FedLine(const std::vector<std::string>& lines, std::uint32_t line) {
    if (line == 0 || line > lines.size()) {
        return nullptr;
    }
    const std::string& bytes = lines[line - 1];
    const std::size_t size = bytes.size() - (!bytes.empty() && bytes.back() == '\r' ? 1 : 0);
    return size > standings::kMaxLineBytes ? nullptr : &bytes;
}

inline std::string LineHashText(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == '\r') {
        bytes.remove_suffix(1);
    }
    return standings::HashText(standings::HashLine(bytes));
}

// The journal of file f applied to its entries (r.entries of that file, as read), by the plain
// rules: a record reads, its id is new, it names this file (or, an undo, an earlier record); an
// undo in force takes its record back, newest first; a record applies while its line is fed with
// the bytes it names and holds its entry; the records in force apply in journal order.
inline void ApplyJournal(Reference& r, standings::FileId f, const std::string& fileName,
                         const std::vector<std::string>& lines,
                         const std::vector<JournalLine>& journal) {
    using standings::Action;
    struct Rec {
        std::uint32_t line = 0;
        bool ok = false;
        standings::Record record;
        std::size_t target = static_cast<std::size_t>(-1);
        bool undone = false;
        bool applied = false;
    };
    std::vector<Rec> recs;
    std::map<std::string, std::size_t> ids;
    for (std::size_t i = 0; i < journal.size(); ++i) {
        std::string_view bytes = journal[i].bytes;
        if (!bytes.empty() && bytes.back() == '\r') {
            bytes.remove_suffix(1);
        }
        if (bytes.empty()) {
            continue;
        }
        Rec rec;
        rec.line = static_cast<std::uint32_t>(i + 1);
        std::string why;
        const bool parsed = !journal[i].torn && standings::ParseRecord(bytes, rec.record, why);
        if (parsed) {
            const standings::Record& x = rec.record;
            const bool fresh = ids.count(x.id) == 0;
            rec.ok =
                fresh && (x.action == Action::Undo ? ids.count(x.undoes) != 0 : x.file == fileName);
            if (rec.ok && x.action == Action::Undo) {
                rec.target = ids[x.undoes];
            }
            if (fresh) {
                ids[x.id] = recs.size();
            }
        }
        recs.push_back(rec);
    }
    for (std::size_t i = recs.size(); i-- > 0;) {
        if (recs[i].ok && !recs[i].undone && recs[i].target != static_cast<std::size_t>(-1)) {
            recs[recs[i].target].undone = true;
        }
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> entryAt;
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        if (r.entries[i].where.file == f) {
            entryAt[{r.entries[i].where.line, r.entries[i].where.part}] = i;
        }
    }
    for (Rec& rec : recs) {
        bool pending = false;
        if (rec.ok && !rec.undone) {
            const standings::Record& x = rec.record;
            if (x.action == Action::Undo) {
                rec.applied = true;
            } else if (const std::string* bytes = FedLine(lines, x.line)) {
                rec.applied =
                    LineHashText(*bytes) == x.hash && entryAt.count({x.line, x.part}) != 0;
            } else {
                pending = true;
            }
        }
        const bool fine = rec.ok && (rec.undone || rec.applied);
        if (!fine || pending) {
            r.journalProblems.emplace_back(f, rec.line);
        }
        if (!rec.applied || rec.record.action == Action::Undo) {
            continue;
        }
        ++r.summary.applied;
        RefEntry& e = r.entries[entryAt.at({rec.record.line, rec.record.part})];
        switch (rec.record.action) {
        case Action::Correct:
            if (rec.record.name) {
                e.name = Utf8ToCp932(*rec.record.name);
            }
            for (const standings::SlotChange& c : rec.record.slotChanges) {
                if (c.song) {
                    e.slots[c.slot].song = *c.song;
                    e.song[c.slot] = *c.song;
                }
                if (c.score) {
                    e.slots[c.slot].score = *c.score;
                }
            }
            e.values = ValuesOf(e.slots);
            e.corrected = true;
            e.verified = false;
            break;
        case Action::Withdraw:
            e.withdrawn = true;
            break;
        case Action::Reinstate:
            e.withdrawn = false;
            break;
        case Action::Verify:
            e.verified = true;
            break;
        case Action::Undo:
            break;
        }
    }
}

// Sorts rows by value, highest first, ties in the order of entry (and of slot), and ranks them.
inline void RankRows(std::vector<RefRow>& rows, standings::Ties ties) {
    std::sort(rows.begin(), rows.end(), [](const RefRow& a, const RefRow& b) {
        if (a.value != b.value) {
            return a.value > b.value;
        }
        return std::pair(a.entry, a.slot) < std::pair(b.entry, b.slot);
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].value == rows[i - 1].value) {
            rows[i].rank = rows[i - 1].rank;
        } else if (ties == standings::Ties::Competition) {
            rows[i].rank = static_cast<std::uint32_t>(i + 1);
        } else {
            rows[i].rank = i == 0 ? 1 : rows[i - 1].rank + 1;
        }
    }
}

// files[f][i] is line i + 1 of file f as it was fed, a carriage return and all; journals[f][i]
// line i + 1 of its journal, and fileNames[f] its name.
inline Reference RankFromScratch(const std::vector<std::vector<std::string>>& files,
                                 const standings::Options& options,
                                 const std::vector<std::vector<JournalLine>>& journals = {},
                                 const std::vector<std::string>& fileNames = {}) {
    using standings::Problem;
    Reference r;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const auto file = static_cast<standings::FileId>(f);
        for (std::size_t i = 0; i < files[f].size(); ++i) {
            const auto line = static_cast<std::uint32_t>(i + 1);
            std::string_view bytes = files[f][i];
            if (!bytes.empty() && bytes.back() == '\r') {
                bytes.remove_suffix(1);
            }
            if (bytes.empty()) {
                continue;
            }
            ++r.summary.lines;
            std::vector<standings::ReadEntry> read;
            std::string why;
            if (bytes.size() > standings::kMaxLineBytes || !standings::ReadLine(bytes, read, why)) {
                ++r.summary.skipped;
                r.problems.push_back({Problem::Kind::Skipped, file, line});
                continue;
            }
            ++r.summary.read;
            // One warning for entries run together, then one for each thing each entry says.
            std::size_t warnings = read.size() > 1 ? 1 : 0;
            for (std::size_t part = 0; part < read.size(); ++part) {
                const standings::ReadEntry& e = read[part];
                warnings += standings::CheckEntry(e).warnings.size();
                RefEntry ref;
                ref.where = {file, line, static_cast<std::uint32_t>(part)};
                ref.name = std::string(e.name);
                for (int k = 0; k < 3; ++k) {
                    ref.song[k] = e.slots[k].song;
                    ref.slots[k] = {e.slots[k].song, e.slots[k].score, e.slots[k].max};
                }
                ref.values = RecomputedValues(e);
                r.entries.push_back(ref);
            }
            if (warnings > 0) {
                ++r.summary.warned;
            }
            for (std::size_t w = 0; w < warnings; ++w) {
                r.problems.push_back({Problem::Kind::Warning, file, line});
            }
        }
    }
    r.summary.entries = r.entries.size();
    for (std::size_t f = 0; f < journals.size(); ++f) {
        for (const JournalLine& line : journals[f]) {
            r.summary.records += line.bytes.empty() || line.bytes == "\r" ? 0 : 1;
        }
        ApplyJournal(r, static_cast<standings::FileId>(f), fileNames.at(f), files.at(f),
                     journals[f]);
    }

    // Who stands, name by name (the same bytes), withdrawn entries apart; entries are in file,
    // line and part order.
    for (RefEntry& e : r.entries) {
        e.standing = !e.withdrawn;
    }
    if (options.entries != standings::Entries::All) {
        std::map<std::string, std::vector<std::size_t>> byName;
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
            if (!r.entries[i].withdrawn) {
                byName[r.entries[i].name].push_back(i);
            }
        }
        for (const auto& [name, group] : byName) {
            std::size_t keep = group.front();
            if (options.entries == standings::Entries::Latest) {
                keep = group.back();
            } else if (options.entries == standings::Entries::Best) {
                for (std::size_t i : group) {
                    if (r.entries[i].values.total > r.entries[keep].values.total) {
                        keep = i;
                    }
                }
            }
            for (std::size_t i : group) {
                r.entries[i].standing = i == keep;
            }
        }
    }

    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        const RefEntry& e = r.entries[i];
        if (e.withdrawn) {
            ++r.summary.withdrawn;
            continue;
        }
        if (!e.standing) {
            ++r.summary.superseded;
            continue;
        }
        r.overall.push_back({0, i, -1, e.values.total});
        for (int k = 0; k < 3; ++k) {
            if (e.song[k] >= 0) {
                r.songBoards[e.song[k]].push_back({0, i, k, e.values.percent[k]});
            }
        }
    }
    RankRows(r.overall, options.ties);
    for (auto& [song, rows] : r.songBoards) {
        RankRows(rows, options.ties);
    }
    r.summary.ranked = r.overall.size();
    return r;
}

// ---- Comparing a contest with the reference -----------------------------------------------

inline std::string WhereText(standings::Source s) {
    return "file " + std::to_string(s.file) + " line " + std::to_string(s.line) + " part " +
           std::to_string(s.part);
}

inline bool SameSource(standings::Source a, standings::Source b) {
    return a.file == b.file && a.line == b.line && a.part == b.part;
}

inline std::string ValueText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The first difference on one board, or "".
inline std::string BoardDifference(const standings::Contest& c, const Reference& r, int board,
                                   const std::vector<RefRow>& rows) {
    const std::string label =
        board == standings::Contest::kOverall ? "overall board" : "board " + std::to_string(board);
    if (c.RowCount(board) != rows.size()) {
        return label + ": " + std::to_string(c.RowCount(board)) + " rows, expected " +
               std::to_string(rows.size());
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const standings::Row got = c.RowAt(i, board);
        const RefRow& want = rows[i];
        const RefEntry& e = r.entries[want.entry];
        const std::string at = label + " row " + std::to_string(i) + ": ";
        if (got.entry == nullptr) {
            return at + "no entry";
        }
        if (!SameSource(got.entry->Where(), e.where) || got.slot != want.slot) {
            return at + WhereText(got.entry->Where()) + " slot " + std::to_string(got.slot) +
                   ", expected " + WhereText(e.where) + " slot " + std::to_string(want.slot);
        }
        if (got.rank != want.rank) {
            return at + "rank " + std::to_string(got.rank) + ", expected " +
                   std::to_string(want.rank);
        }
        const double value = board == standings::Contest::kOverall ? got.entry->Total()
                                                                   : got.entry->Percent(got.slot);
        if (value != want.value) {
            return at + "value " + ValueText(value) + ", expected " + ValueText(want.value);
        }
        if (got.entry->Name() != e.name || !got.entry->Standing() ||
            (board != standings::Contest::kOverall && got.entry->Song(got.slot) != board)) {
            return at + "the entry's name, song or standing is not the reference's";
        }
        if (got.entry->Corrected() != e.corrected || got.entry->Verified() != e.verified ||
            got.entry->Withdrawn()) {
            return at +
                   "the entry's marks (corrected, verified, withdrawn) are not the reference's";
        }
        if (got.valueText.empty()) {
            return at + "no value text";
        }
    }
    return {};
}

// The first difference between the contest and the reference, or "". `alsoBoards` are song
// boards to compare even when their songs are not played (then they must be empty).
inline std::string Difference(const standings::Contest& c, const Reference& r,
                              const std::vector<int>& alsoBoards) {
    const standings::Summary s = c.GetSummary();
    const standings::Summary& t = r.summary;
    const std::pair<const char*, std::pair<std::size_t, std::size_t>> counts[] = {
        {"lines", {s.lines, t.lines}},       {"read", {s.read, t.read}},
        {"warned", {s.warned, t.warned}},    {"skipped", {s.skipped, t.skipped}},
        {"entries", {s.entries, t.entries}}, {"superseded", {s.superseded, t.superseded}},
        {"ranked", {s.ranked, t.ranked}},    {"withdrawn", {s.withdrawn, t.withdrawn}},
        {"records", {s.records, t.records}}, {"applied", {s.applied, t.applied}},
    };
    for (const auto& [what, values] : counts) {
        if (values.first != values.second) {
            return std::string("summary: ") + what + " " + std::to_string(values.first) +
                   ", expected " + std::to_string(values.second);
        }
    }

    if (std::string d = BoardDifference(c, r, standings::Contest::kOverall, r.overall);
        !d.empty()) {
        return d;
    }
    std::vector<int> played;
    for (const auto& [song, rows] : r.songBoards) {
        played.push_back(song);
    }
    if (c.PlayedSongs() != played) {
        std::string got;
        for (int song : c.PlayedSongs()) {
            got += " " + std::to_string(song);
        }
        std::string want;
        for (int song : played) {
            want += " " + std::to_string(song);
        }
        return "played songs" + got + ", expected" + want;
    }
    for (const auto& [song, rows] : r.songBoards) {
        if (std::string d = BoardDifference(c, r, song, rows); !d.empty()) {
            return d;
        }
    }
    for (int song : alsoBoards) {
        if (r.songBoards.count(song) == 0 && c.RowCount(song) != 0) {
            return "board " + std::to_string(song) + " of a song not played has rows";
        }
    }

    for (const bool out : {false, true}) {
        const char* what = out ? "withdrawn" : "superseded";
        std::vector<const RefEntry*> want;
        for (const RefEntry& e : r.entries) {
            if (!e.standing && e.withdrawn == out) {
                want.push_back(&e);
            }
        }
        const std::vector<const standings::Entry*> got = out ? c.Withdrawn() : c.Superseded();
        if (got.size() != want.size()) {
            return std::string(what) + ": " + std::to_string(got.size()) + " entries, expected " +
                   std::to_string(want.size());
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            const RefEntry& e = *want[i];
            if (!SameSource(got[i]->Where(), e.where) || got[i]->Standing() ||
                got[i]->Withdrawn() != out || got[i]->Name() != e.name ||
                got[i]->Corrected() != e.corrected || got[i]->Verified() != e.verified ||
                got[i]->Total() != e.values.total ||
                c.StateOf(*got[i]) !=
                    (out ? standings::EntryState::Withdrawn : standings::EntryState::Superseded)) {
                return std::string(what) + " " + std::to_string(i) + ": " +
                       WhereText(got[i]->Where()) + ", expected " + WhereText(e.where) +
                       " with the reference's name, total and marks";
            }
        }
    }

    const std::vector<standings::JournalProblem> journalProblems = c.JournalProblems();
    for (std::size_t i = 0; i < std::max(journalProblems.size(), r.journalProblems.size()); ++i) {
        const auto text = [](std::pair<standings::FileId, std::uint32_t> at) {
            return "journal " + std::to_string(at.first) + " line " + std::to_string(at.second);
        };
        const std::string want =
            i < r.journalProblems.size() ? text(r.journalProblems[i]) : "nothing";
        const std::string have = i < journalProblems.size()
                                     ? text({journalProblems[i].file, journalProblems[i].line}) +
                                           " \"" + journalProblems[i].message + "\""
                                     : "nothing";
        if (i >= journalProblems.size() || i >= r.journalProblems.size() ||
            journalProblems[i].file != r.journalProblems[i].first ||
            journalProblems[i].line != r.journalProblems[i].second ||
            journalProblems[i].message.empty()) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, as the loop ends
            return "journal problem " + std::to_string(i) + ": " + have + ", expected " + want;
        }
    }

    const std::vector<standings::Problem>& problems = c.Problems();
    for (std::size_t i = 0; i < std::max(problems.size(), r.problems.size()); ++i) {
        const auto text = [](standings::Problem::Kind kind, standings::FileId file,
                             std::uint32_t line) {
            return std::string(kind == standings::Problem::Kind::Skipped ? "skipped" : "warning") +
                   " at file " + std::to_string(file) + " line " + std::to_string(line);
        };
        const std::string want =
            i < r.problems.size() ? text(r.problems[i].kind, r.problems[i].file, r.problems[i].line)
                                  : "nothing";
        if (i >= problems.size()) {
            return "problem " + std::to_string(i) + ": nothing, expected " + want;
        }
        const standings::Problem& p = problems[i];
        const std::string have = text(p.kind, p.where.file, p.where.line);
        if (have != want || p.where.part != 0 || p.message.empty()) {
            const std::string n = std::to_string(i);
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, as the loop ends
            return "problem " + n + ": " + have + " \"" + p.message + "\", expected " + want;
        }
    }
    return {};
}

// ---- Generators ---------------------------------------------------------------------------

// Where the random choices come from: a seeded generator in the test, the fuzzer's bytes in the
// fuzzer.
class Chooser {
public:
    virtual ~Chooser() = default;
    // 0 .. n - 1; n > 0.
    virtual std::uint32_t Below(std::uint32_t n) = 0;
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }
};

// Names and songs a contest draws from: few enough that names come again and songs tie.
struct Pools {
    std::vector<std::string> names;
    std::vector<int> songs;
};

inline Pools MakePools(Chooser& pick) {
    // Names the reader must take apart from the slots behind them, and two that differ only
    // in a byte a reader might drop.
    static const char* const kNames[] = {
        "A", "A ", "a", "Two Words", "12 34", "[x]/y", "\x83\x41\x83\x43", "x\x81\x40y", "(1)",
    };
    Pools p;
    const std::uint32_t count = 10 + pick.Below(51);
    for (std::uint32_t i = 0; i < count; ++i) {
        p.names.push_back(i < std::size(kNames) ? kNames[i] : "n" + std::to_string(i));
    }
    const std::uint32_t songs = 2 + pick.Below(5);
    while (p.songs.size() < songs) {
        // The next one not taken: the fuzzer's choices may all be 0 once its bytes run out.
        int song = static_cast<int>(pick.Below(SONG_COUNT));
        while (std::find(p.songs.begin(), p.songs.end(), song) != p.songs.end()) {
            song = (song + 1) % SONG_COUNT;
        }
        p.songs.push_back(song);
    }
    return p;
}

inline int PickSong(Chooser& pick, const Pools& pools) {
    return pick.OneIn(10) ? static_cast<int>(pick.Below(SONG_COUNT))
                          : pools.songs[pick.Below(static_cast<std::uint32_t>(pools.songs.size()))];
}

// Scores from a few values, so that totals tie, with now and then one above the maximum.
inline std::uint32_t PickScore(Chooser& pick, int song) {
    const std::uint32_t max = g_songTable[song].nMaxScore;
    switch (pick.Below(6)) {
    case 0:
        return 0;
    case 1:
        return max;
    case 2:
        return max / 2;
    case 3:
        return 1000 * pick.Below(4);
    case 4:
        return pick.OneIn(4) ? max + 1 + pick.Below(1000) : pick.Below(max + 1);
    default:
        return pick.Below(max + 1);
    }
}

inline CScoreSheet PickSheet(Chooser& pick, const Pools& pools) {
    std::array<Play, 3> plays{};
    for (Play& play : plays) {
        play.song = PickSong(pick, pools);
        play.score = PickScore(pick, play.song);
    }
    return SheetOf(plays);
}

inline std::string LineWithTable(const CScoreSheet& sheet, const std::string& name,
                                 const SONG_ENTRY* table) {
    std::array<char, RESULT_LINE_SIZE> buf{};
    FormatResultLine(sheet, name.c_str(), buf.data(), table);
    std::string line(buf.data(), std::strlen(buf.data()));
    if (!line.empty()) {
        line.pop_back();
    }
    return line;
}

inline std::uint32_t PickWrongMax(Chooser& pick, std::uint32_t max) {
    switch (pick.Below(4)) {
    case 0:
        return 0;
    case 1:
        return 1 + pick.Below(100);
    case 2:
        return max + 1;
    default:
        return 1 + pick.Below(200000);
    }
}

inline std::string GoodLine(Chooser& pick, const Pools& pools) {
    return LineOf(PickSheet(pick, pools),
                  pools.names[pick.Below(static_cast<std::uint32_t>(pools.names.size()))]);
}

// One line of a result file, without its line feed: mostly what the sheet writes, now and then
// a hand edit, a damaged line or one the reader must take apart.
inline std::string MakeLine(Chooser& pick, const Pools& pools) {
    const std::string& name =
        pools.names[pick.Below(static_cast<std::uint32_t>(pools.names.size()))];
    CScoreSheet sheet = PickSheet(pick, pools);
    switch (pick.Below(24)) {
    case 0: { // a hand-edited total
        std::string line = LineOf(sheet, name);
        const std::size_t end = line.find(' ', line.find_first_not_of(' '));
        const double total = static_cast<double>(pick.Below(200001)) / 1000.0 - 50.0;
        return line.replace(0, end, FormatFixed(total, 4, 8));
    }
    case 1: { // a wrong maximum for a title in the table, its percentage as typed or not
        const int k = static_cast<int>(pick.Below(3));
        sheet.m_slots[k].nMax = PickWrongMax(pick, sheet.m_slots[k].nMax);
        if (pick.OneIn(2)) {
            sheet.Recalculate(k);
        }
        return LineOf(sheet, name);
    }
    case 2: { // a title not in the table, with the table's maximum or another
        static const char* const kTitles[] = {"Elsewhere", "Two Words", "\x83\x41"};
        const int k = static_cast<int>(pick.Below(3));
        std::array<SONG_ENTRY, SONG_COUNT> table;
        std::copy(g_songTable, g_songTable + SONG_COUNT, table.begin());
        SONG_ENTRY& song = table[static_cast<std::size_t>(sheet.m_slots[k].nSong)];
        std::string title = pick.OneIn(4) ? std::string(song.szTitle) + "2"
                                          : kTitles[pick.Below(std::size(kTitles))];
        title.resize(std::min(title.size(), sizeof song.szTitle - 1));
        std::memset(song.szTitle, 0, sizeof song.szTitle);
        std::memcpy(song.szTitle, title.data(), title.size());
        if (pick.OneIn(2)) {
            sheet.m_slots[k].nMax = PickWrongMax(pick, sheet.m_slots[k].nMax);
            sheet.Recalculate(k);
        }
        return LineWithTable(sheet, name, table.data());
    }
    case 3: // an empty name
        return LineOf(sheet, "");
    case 4: { // damaged: cut short, or a byte changed
        std::string line = LineOf(sheet, name);
        if (pick.OneIn(2)) {
            return line.substr(0, pick.Below(static_cast<std::uint32_t>(line.size())));
        }
        line[pick.Below(static_cast<std::uint32_t>(line.size()))] =
            static_cast<char>(pick.Below(256));
        return line.find('\n') == std::string::npos ? line : "damaged";
    }
    case 5: // written on a system that ends lines with CR LF
        return LineOf(sheet, name) + "\r";
    case 6:
        return pick.OneIn(2) ? "" : "\r";
    case 7: { // the line feed between entries lost, once or twice
        std::string line = LineOf(sheet, name) + GoodLine(pick, pools);
        return pick.OneIn(3) ? line + GoodLine(pick, pools) : line;
    }
    case 8:
        if (pick.OneIn(8)) { // no result line at all
            return std::string(standings::kMaxLineBytes + 1 + pick.Below(3), 'x');
        }
        [[fallthrough]];
    default:
        return LineOf(sheet, name);
    }
}

// The lines as a file holds them; the last one without its line feed when asked, unless it is
// empty (then there is no last line).
inline std::string Join(const std::vector<std::string>& lines, bool lastUnterminated) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || !lastUnterminated || lines[i].empty()) {
            text += '\n';
        }
    }
    return text;
}

// ---- The boards as an observer sees them -------------------------------------------------

// Each board's rows kept from the contest's signals alone, as a table model keeps them: a row is
// its entry's order of entry and its slot. A removal that names another row than the one there is
// a difference of its own.
class BoardMirror : public standings::Observer {
public:
    explicit BoardMirror(const standings::Contest& contest) : contest_(contest) {
        Reset(standings::Contest::kOverall);
        for (int song = 0; song < SONG_COUNT; ++song) {
            Reset(song);
        }
    }

    void RowInserted(int board, std::size_t position) override {
        auto& rows = boards_[board];
        if (position > rows.size()) {
            Fail("board " + std::to_string(board) + ": a row inserted past the end");
            return;
        }
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position), RowAt(board, position));
    }
    void RowAboutToBeRemoved(int board, std::size_t position) override {
        const auto& rows = boards_[board];
        if (position >= rows.size() || rows[position] != RowAt(board, position)) {
            Fail("board " + std::to_string(board) + ": the row removed at " +
                 std::to_string(position) + " is not the one the signals left there");
        }
    }
    void RowRemoved(int board, std::size_t position) override {
        auto& rows = boards_[board];
        if (position < rows.size()) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(position));
        }
    }
    void Reset(int board) override {
        auto& rows = boards_[board];
        rows.clear();
        for (std::size_t i = 0; i < contest_.RowCount(board); ++i) {
            rows.push_back(RowAt(board, i));
        }
    }

    // The first difference between the rows the signals gave and the contest's, or "".
    std::string Difference() const {
        if (!failure_.empty()) {
            return failure_;
        }
        for (const auto& [board, rows] : boards_) {
            if (rows.size() != contest_.RowCount(board)) {
                return "observer: board " + std::to_string(board) + " has " +
                       std::to_string(rows.size()) + " rows by its signals, " +
                       std::to_string(contest_.RowCount(board)) + " in the contest";
            }
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (rows[i] != RowAt(board, i)) {
                    return "observer: board " + std::to_string(board) + " row " +
                           std::to_string(i) + " is not the contest's";
                }
            }
        }
        return {};
    }

private:
    using Identity = std::pair<std::uint64_t, std::int32_t>;
    Identity RowAt(int board, std::size_t position) const {
        const standings::Board::Key& key = contest_.KeyAt(position, board);
        return {key.order, key.slot};
    }
    void Fail(std::string what) {
        if (failure_.empty()) {
            failure_ = "observer: " + std::move(what);
        }
    }

    const standings::Contest& contest_;
    std::map<int, std::vector<Identity>> boards_;
    std::string failure_;
};

// ---- The operations -----------------------------------------------------------------------

// A contest and the lines fed to it, changed by random operations. Step() does one; Check()
// compares the contest with the reference.
class ContestModel {
public:
    ContestModel(Chooser& pick, unsigned threads)
        : pick_(pick), threads_(threads), pools_(MakePools(pick)), options_(PickOptions()),
          contest_(options_) {
        files_.resize(2 + pick_.Below(2));
        for (std::size_t f = 0; f < files_.size(); ++f) {
            contest_.AddFile(std::string(1, static_cast<char>('a' + f)) + ".txt");
        }
        journals_.resize(files_.size());
        ids_.resize(files_.size());
        // Song boards asked for before anything is fed must be kept up to date from then on.
        early_ = {pools_.songs[0], pools_.songs[1], static_cast<int>(pick_.Below(SONG_COUNT))};
        for (int song : early_) {
            contest_.RowCount(song);
        }
        contest_.SetObserver(&mirror_);
    }

    ~ContestModel() { contest_.SetObserver(nullptr); }
    ContestModel(const ContestModel&) = delete;
    ContestModel& operator=(const ContestModel&) = delete;

    // One random operation; says what it did.
    std::string Step() {
        switch (pick_.Below(27)) {
        case 20:
        case 21:
        case 22:
        case 23: {
            const standings::FileId f = PickFile();
            return "journal " + FeedRecords(f);
        }
        case 24:
            return ResetJournal(PickFile());
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: {
            const standings::FileId f = PickFile();
            return "feed " + FeedOne(f);
        }
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
            return Batch();
        case 14:
        case 15:
        case 16:
            return Reset();
        case 17:
        case 18: {
            const standings::FileId f = PickFile();
            return "outside a batch, " + FeedSeveral(f);
        }
        default:
            options_ = PickOptions();
            contest_.SetOptions(options_);
            return "options ties " + std::to_string(static_cast<int>(options_.ties)) + " entries " +
                   std::to_string(static_cast<int>(options_.entries));
        }
    }

    // The first difference between the contest and the reference, or "".
    std::string Check() const {
        if (!failure_.empty()) {
            return failure_;
        }
        std::vector<std::string> names;
        for (standings::FileId f = 0; f < files_.size(); ++f) {
            names.push_back(contest_.FileName(f));
        }
        if (std::string d =
                Difference(contest_, RankFromScratch(files_, options_, journals_, names), early_);
            !d.empty()) {
            return d;
        }
        return mirror_.Difference();
    }

    const standings::Contest& GetContest() const { return contest_; }

private:
    standings::Options PickOptions() {
        return {static_cast<standings::Ties>(pick_.Below(2)),
                static_cast<standings::Entries>(pick_.Below(4)), threads_};
    }

    standings::FileId PickFile() {
        return static_cast<standings::FileId>(
            pick_.Below(static_cast<std::uint32_t>(files_.size())));
    }

    std::uint32_t NextLine(standings::FileId f) const {
        return static_cast<std::uint32_t>(files_[f].size() + 1);
    }

    void Expect(bool ok, const std::string& what) {
        if (!ok && failure_.empty()) {
            failure_ = what;
        }
    }

    // The file's next line, by Feed, or by SkipOverlong for a line the reader would not keep.
    std::string FeedOne(standings::FileId f) {
        std::string line = MakeLine(pick_, pools_);
        const std::uint32_t n = NextLine(f);
        if (line.size() > standings::kMaxLineBytes && pick_.OneIn(2)) {
            contest_.SkipOverlong(f, n, line.size());
        } else {
            contest_.Feed(f, n, line);
        }
        files_[f].push_back(std::move(line));
        return Place(f, n);
    }

    std::string Place(standings::FileId f, std::uint32_t line) const {
        return contest_.FileName(f) + ":" + std::to_string(line);
    }

    std::vector<std::string> NewLines(std::uint32_t most) {
        std::vector<std::string> lines(pick_.Below(most + 1));
        for (std::string& line : lines) {
            line = MakeLine(pick_, pools_);
        }
        return lines;
    }

    // Several new lines of a file at once, by FeedText or Feed out of order.
    std::string FeedSeveral(standings::FileId f) {
        std::vector<std::string> lines = NewLines(8);
        const std::uint32_t first = NextLine(f);
        const std::string what = std::to_string(lines.size()) + " lines from " + Place(f, first);
        switch (pick_.Below(2)) {
        case 0: {
            // Without atEnd a last line without its line feed is left for later: the model
            // forgets it, as a file cut there would.
            const bool unterminated = pick_.OneIn(2);
            const bool atEnd = pick_.OneIn(2);
            const std::string text = Join(lines, unterminated);
            std::size_t taken = text.size();
            if (!atEnd && !lines.empty() && text.back() != '\n') {
                taken -= lines.back().size();
                lines.pop_back();
            }
            std::uint32_t next = first;
            const std::size_t got = contest_.FeedText(f, text, next, atEnd);
            Expect(got == taken, "FeedText took " + std::to_string(got) + " bytes of " + what +
                                     ", expected " + std::to_string(taken));
            Expect(next == first + lines.size(),
                   "FeedText of " + what + " moved on to line " + std::to_string(next));
            Append(f, lines);
            return "text of " + what + (unterminated ? ", the last unterminated" : "") +
                   (atEnd ? ", at its end" : "");
        }
        default: {
            std::vector<std::uint32_t> order(lines.size());
            for (std::uint32_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            for (std::size_t i = order.size(); i > 1; --i) { // shuffled
                std::swap(order[i - 1], order[pick_.Below(static_cast<std::uint32_t>(i))]);
            }
            for (std::uint32_t i : order) {
                contest_.Feed(f, first + i, lines[i]);
            }
            Append(f, lines);
            return "out of order " + what;
        }
        }
    }

    void Append(standings::FileId f, std::vector<std::string>& lines) {
        for (std::string& line : lines) {
            files_[f].push_back(std::move(line));
        }
    }

    std::string Batch() {
        contest_.BeginBatch();
        std::string what = "batch:";
        for (std::uint32_t n = 1 + pick_.Below(3); n > 0; --n) {
            const standings::FileId f = PickFile();
            switch (pick_.Below(8)) {
            case 0:
                what += " feed " + FeedOne(f) + ";";
                break;
            case 1:
                what += " " + Reset(f, false) + ";";
                break;
            case 6:
                what += " journal " + FeedRecords(f) + ";";
                break;
            case 7:
                what += " " + ResetJournal(f) + ";";
                break;
            default:
                what += " " + FeedSeveral(f) + ";";
                break;
            }
        }
        contest_.EndBatch();
        return what;
    }

    // The file's lines as they might be when it is read again from its start.
    std::vector<std::string> ChangedContents(standings::FileId f) {
        std::vector<std::string> lines = files_[f];
        const auto at = [&] { return pick_.Below(static_cast<std::uint32_t>(lines.size())); };
        switch (lines.empty() ? 7 : pick_.Below(8)) {
        case 0:
        case 1: { // cut, maybe inside a line
            lines.resize(at());
            if (!lines.empty() && pick_.OneIn(2)) {
                std::string& last = lines.back();
                last.resize(pick_.Below(static_cast<std::uint32_t>(last.size() + 1)));
            }
            break;
        }
        case 2:
        case 3: { // one name changed
            std::string& line = lines[at()];
            std::string_view bytes = line;
            if (!bytes.empty() && bytes.back() == '\r') {
                bytes.remove_suffix(1);
            }
            std::vector<standings::ReadEntry> read;
            std::string why;
            const std::string& name =
                pools_.names[pick_.Below(static_cast<std::uint32_t>(pools_.names.size()))];
            if (bytes.size() <= standings::kMaxLineBytes && standings::ReadLine(bytes, read, why)) {
                const auto from = static_cast<std::size_t>(read[0].name.data() - line.data());
                line.replace(from, read[0].name.size(), name);
            } else {
                line = MakeLine(pick_, pools_);
            }
            break;
        }
        case 4:
        case 5: // lines removed
            for (std::uint32_t n = 1 + pick_.Below(3); n > 0 && !lines.empty(); --n) {
                lines.erase(lines.begin() + at());
            }
            break;
        case 6:
            lines.clear();
            break;
        default: // re-created
            lines = NewLines(20);
            break;
        }
        return lines;
    }

    std::string Reset() {
        const standings::FileId f = PickFile();
        return Reset(f, !pick_.OneIn(4));
    }

    // The file read again from its start with new contents; a batch of its own when asked.
    std::string Reset(standings::FileId f, bool ownBatch) {
        std::vector<std::string> lines = ChangedContents(f);
        const std::string what =
            "reset " + contest_.FileName(f) + " to " + std::to_string(lines.size()) + " lines";
        const bool batch = ownBatch && pick_.OneIn(2);
        if (batch) {
            contest_.BeginBatch();
        }
        contest_.ResetFile(f);
        files_[f].clear();
        std::string how;
        switch (pick_.Below(2)) {
        case 0:
            for (std::string& line : lines) {
                contest_.Feed(f, NextLine(f), line);
                files_[f].push_back(std::move(line));
            }
            how = ", line by line";
            break;
        default: {
            const std::string text = Join(lines, pick_.OneIn(2));
            std::uint32_t next = 1;
            const std::size_t got = contest_.FeedText(f, text, next, true);
            Expect(got == text.size() && next == lines.size() + 1,
                   "FeedText after a " + what + " took " + std::to_string(got) + " of " +
                       std::to_string(text.size()) + " bytes and moved on to line " +
                       std::to_string(next));
            Append(f, lines);
            how = ", as text";
            break;
        }
        }
        if (batch) {
            contest_.EndBatch();
        }
        return what + how + (batch ? ", in a batch" : "");
    }

    // ---- The journal

    // A record as the desk makes it, about a line of f that is there or may come, now and then
    // one that is wrong: a changed line's hash, another file, an id used before, no reason for a
    // withdrawal, an undo of no record, a line that is no record at all.
    std::string MakeRecordLine(standings::FileId f) {
        using standings::Action;
        std::vector<std::string>& ids = ids_[f];
        switch (pick_.Below(40)) {
        case 0:
            return "not a record";
        case 1:
            return "";
        case 2:
            return "{\"id\": \"x\", \"action\": \"verify\"}";
        default:
            break;
        }
        standings::Record r;
        r.id = !ids.empty() && pick_.OneIn(25)
                   ? ids[pick_.Below(static_cast<std::uint32_t>(ids.size()))]
                   : "r" + std::to_string(nextId_++);
        r.time = "2026-03-14T15:09:26+09:00";
        const std::uint32_t kind = pick_.Below(12);
        r.action = kind < 4   ? Action::Correct
                   : kind < 6 ? Action::Withdraw
                   : kind < 7 ? Action::Reinstate
                   : kind < 9 ? Action::Verify
                              : Action::Undo;
        if (r.action == Action::Undo) {
            r.undoes = ids.empty() || pick_.OneIn(10)
                           ? "none"
                           : ids[pick_.Below(static_cast<std::uint32_t>(ids.size()))];
        } else {
            const auto lines = static_cast<std::uint32_t>(files_[f].size());
            r.line =
                lines == 0 || pick_.OneIn(6) ? lines + 1 + pick_.Below(3) : 1 + pick_.Below(lines);
            r.part = pick_.OneIn(10) ? 1 : 0;
            const std::string* bytes = FedLine(files_[f], r.line);
            r.hash = LineHashText(bytes == nullptr || pick_.OneIn(12) ? GoodLine(pick_, pools_)
                                                                      : *bytes);
            r.file = pick_.OneIn(25) ? "other.txt" : contest_.FileName(f);
            r.reason = r.action == Action::Withdraw && pick_.OneIn(10) ? "" : "because";
            if (r.action == Action::Correct) {
                if (pick_.OneIn(2)) {
                    r.name = Cp932ToUtf8(
                        pools_.names[pick_.Below(static_cast<std::uint32_t>(pools_.names.size()))]);
                }
                for (int k = 0; k < 3; ++k) {
                    if (!r.name || pick_.OneIn(3)) {
                        standings::SlotChange c;
                        c.slot = k;
                        const int song = PickSong(pick_, pools_);
                        if (pick_.OneIn(2)) {
                            c.song = song;
                        }
                        if (!c.song || pick_.OneIn(2)) {
                            c.score = PickScore(pick_, song);
                        }
                        r.slotChanges.push_back(c);
                    }
                }
            }
        }
        ids.push_back(r.id);
        std::string line = standings::FormatRecord(r);
        line.pop_back();
        return line;
    }

    // New records at the end of f's journal: one by FeedJournal, or several by FeedJournalText,
    // the last maybe cut short at the end of the text.
    std::string FeedRecords(standings::FileId f) {
        std::vector<JournalLine>& journal = journals_[f];
        const auto first = static_cast<std::uint32_t>(journal.size() + 1);
        if (pick_.OneIn(2)) {
            const std::string line = MakeRecordLine(f);
            contest_.FeedJournal(f, first, line);
            journal.push_back({line, false});
            return "record " + contest_.JournalWhere(f, first) + " " + line;
        }
        std::vector<std::string> lines(1 + pick_.Below(4));
        for (std::string& line : lines) {
            line = MakeRecordLine(f);
        }
        const bool torn = pick_.OneIn(4);
        const std::string text = Join(lines, torn);
        std::uint32_t next = first;
        const std::size_t taken = contest_.FeedJournalText(f, text, next, true);
        Expect(taken == text.size() && next == first + lines.size(),
               "FeedJournalText took " + std::to_string(taken) + " of " +
                   std::to_string(text.size()) + " bytes and moved on to line " +
                   std::to_string(next));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool cut = torn && i + 1 == lines.size() && !lines[i].empty();
            journal.push_back({lines[i], cut});
        }
        return std::to_string(lines.size()) + " records from " + contest_.JournalWhere(f, first) +
               (torn ? ", the last cut short" : "");
    }

    // f's journal read again from its start: as it was, cut, or with a cut-short last record
    // made whole (the next writer ends it with a line feed).
    std::string ResetJournal(standings::FileId f) {
        std::vector<JournalLine>& journal = journals_[f];
        std::string how = "as it was";
        switch (pick_.Below(3)) {
        case 0:
            if (!journal.empty()) {
                journal.resize(pick_.Below(static_cast<std::uint32_t>(journal.size())));
                how = "cut to " + std::to_string(journal.size()) + " lines";
            }
            break;
        case 1:
            for (JournalLine& line : journal) {
                line.torn = false;
            }
            how = "its records whole";
            break;
        default:
            break;
        }
        contest_.ResetJournal(f);
        std::uint32_t next = 1;
        for (const JournalLine& line : journal) {
            if (line.torn) {
                contest_.FeedJournalText(f, line.bytes, next, true);
            } else {
                contest_.FeedJournal(f, next++, line.bytes);
            }
        }
        return "journal of " + contest_.FileName(f) + " read again, " + how;
    }

    Chooser& pick_;
    unsigned threads_;
    Pools pools_;
    standings::Options options_;
    standings::Contest contest_;
    BoardMirror mirror_{contest_};
    std::vector<std::vector<std::string>> files_;    // each file's lines as fed, in order
    std::vector<std::vector<JournalLine>> journals_; // each file's journal lines as fed
    std::vector<std::vector<std::string>> ids_;      // the ids each journal was given
    std::uint32_t nextId_ = 1;
    std::vector<int> early_;
    std::string failure_; // a call that answered other than the model expects
};

} // namespace quelmar::test
