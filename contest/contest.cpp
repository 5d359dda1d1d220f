#include "contest/contest.h"

#include "contest/parallel.h"
#include "logic/cp932.h"
#include "logic/number_text.h"
#include "logic/song_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace standings {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

using LineHashes = std::vector<std::pair<std::uint32_t, LineHash>>;

// One file's journal: its lines as fed, and what finds them.
struct Journal {
    std::vector<JournalRecord> records;
    // Why a line is left out whatever the result file holds (it does not read, its id was used
    // before, it names another file or undoes no record); empty for the rest.
    std::vector<std::string> fixed;
    std::vector<std::size_t> target; // an undo's record, else kNone
    std::vector<bool> undone;        // taken back by an undo in force
    std::unordered_map<std::string, std::size_t> byId;
    // The records about each entry ((line, part), undos not among them), in journal order.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::size_t>> byEntry;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> byLine;
};

bool Applies(const JournalRecord& r) {
    return r.status == RecordStatus::Applied;
}

} // namespace

struct Contest::Impl {
    Options options;
    std::vector<std::string> files;
    std::vector<LineCounts> counts;
    // Per file: the problems kept (at most kProblemsKept), and those only counted.
    std::vector<std::size_t> problemsKept;
    std::vector<std::size_t> problemsOver;
    std::deque<Entry> entries; // never moved while they stay: names refer to them
    Names names;
    Board overall{4};
    std::vector<Board> songs; // one a song when song boards are kept
    std::vector<Problem> problems;
    // Entries that do not stand, counted as they change: the board asks for the summary twice
    // after a look at its files, and counting them walked every entry, 0.35 ms at 100,000.
    std::size_t superseded = 0;
    bool batch = false;
    Observer* observer = nullptr;

    std::vector<Journal> journals; // one a file
    // The hashes kept of each file's lines (Options::keepLineHashes), and the last line fed.
    std::vector<std::unordered_map<std::uint32_t, LineHash>> hashes;
    std::vector<std::uint32_t> lastLine;
    // The entries that records name, by where they are, and each as its line gave it while the
    // journal changes it.
    std::map<Source, std::uint32_t> journaled;
    std::map<Source, Entry> originals;
    std::size_t withdrawn = 0;
    bool journalInBatch = false; // the batch changed entries that had stood or been chosen

    const Board& BoardOf(int board) const {
        if (board == kOverall) {
            return overall;
        }
        if (songs.empty()) {
            throw std::logic_error("the contest keeps no song boards");
        }
        return songs.at(static_cast<std::size_t>(board));
    }
    Board& BoardOf(int board) { return const_cast<Board&>(std::as_const(*this).BoardOf(board)); }

    template <class Visit>
    void ForEachRowOf(std::uint32_t index, Visit visit) {
        const Entry& e = entries[index];
        visit(kOverall, Board::KeyOf(e, index, -1));
        if (songs.empty()) {
            return;
        }
        for (int k = 0; k < 3; ++k) {
            if (e.Song(k) >= 0) {
                visit(e.Song(k), Board::KeyOf(e, index, k));
            }
        }
    }

    void InsertRows(std::uint32_t index) {
        ForEachRowOf(index, [this](int board, const Board::Key& key) {
            Board& b = BoardOf(board);
            const std::size_t at = b.PositionOf(key);
            if (observer != nullptr) {
                observer->RowAboutToBeInserted(board, at);
            }
            b.InsertAt(at, key, options.ties);
            if (observer != nullptr) {
                observer->RowInserted(board, at);
            }
        });
    }

    void RemoveRows(std::uint32_t index) {
        ForEachRowOf(index, [this](int board, const Board::Key& key) {
            Board& b = BoardOf(board);
            if (!b.Holds(key)) {
                return;
            }
            const std::size_t at = b.PositionOf(key);
            if (observer != nullptr) {
                observer->RowAboutToBeRemoved(board, at);
            }
            b.RemoveAt(at, options.ties);
            if (observer != nullptr) {
                observer->RowRemoved(board, at);
            }
        });
    }

    // Every board made again from the entries that stand, and its observers told.
    void RankAll() {
        std::vector<Board::Key> keys;
        std::vector<std::vector<Board::Key>> songKeys(songs.size());
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (!e.Standing()) {
                continue;
            }
            keys.push_back(Board::KeyOf(e, i, -1));
            for (int k = 0; k < 3 && !songs.empty(); ++k) {
                if (e.Song(k) >= 0) {
                    songKeys[static_cast<std::size_t>(e.Song(k))].push_back(Board::KeyOf(e, i, k));
                }
            }
        }
        const auto assign = [this](int board, std::vector<Board::Key> rows) {
            if (observer != nullptr) {
                observer->AboutToReset(board);
            }
            BoardOf(board).Assign(std::move(rows), options.ties);
            if (observer != nullptr) {
                observer->Reset(board);
            }
        };
        assign(kOverall, std::move(keys));
        for (std::size_t s = 0; s < songKeys.size(); ++s) {
            assign(static_cast<int>(s), std::move(songKeys[s]));
        }
        if (observer != nullptr) {
            observer->ProblemsChanged();
        }
    }

    // A file's lines read, into the contest in order. Outside a batch each entry is ranked as
    // it comes; in one, the boards wait for EndBatch.
    std::vector<const Entry*> Store(FileId file, ParsedLines& parsed) {
        counts.at(file) += parsed.counts;
        KeepProblems(file, parsed);
        std::vector<const Entry*> stored;
        const Journal& journal = journals[file];
        bool statuses = false;
        for (Entry& e : parsed.entries) {
            const auto index = static_cast<std::uint32_t>(entries.size());
            const Source where = e.Where();
            entries.push_back(std::move(e));
            // Before the re-entry policy: a corrected name joins that name's entries.
            if (journal.byLine.count(where.line) != 0) {
                journaled[where] = index;
                statuses = UpdateStatuses(file, where.line) || statuses;
                ApplyJournalTo(index);
                withdrawn += entries[index].Withdrawn() ? 1 : 0;
            }
            const Names::Change change = names.Add(entries, index, options.entries);
            if (change.replaced) {
                if (!batch) {
                    RemoveRows(*change.replaced);
                }
                entries[*change.replaced].SetStanding(false);
                ++superseded;
            }
            entries[index].SetStanding(change.stands);
            superseded += change.stands || entries[index].Withdrawn() ? 0 : 1;
            if (change.stands && !batch) {
                InsertRows(index);
            }
            stored.push_back(&entries[index]);
        }
        if (observer != nullptr && (!parsed.problems.empty() || statuses)) {
            observer->ProblemsChanged();
        }
        return stored;
    }

    // The room a file has left for problems, for ParseLines.
    std::size_t ProblemRoom(FileId file) const {
        return kProblemsKept - std::min(problemsKept.at(file), kProblemsKept);
    }

    // The first kProblemsKept of a file's problems, merged in line order; then one more that
    // counts the rest, kept up to date.
    void KeepProblems(FileId file, ParsedLines& parsed) {
        const auto byLine = [](const Problem& a, const Problem& b) {
            return std::tie(a.where.file, a.where.line) < std::tie(b.where.file, b.where.line);
        };
        const std::size_t room = ProblemRoom(file);
        const std::size_t kept = std::min(room, parsed.problems.size());
        const std::size_t over = problemsOver.at(file);
        problemsOver[file] += parsed.problems.size() - kept + parsed.problemsOver;
        problemsKept[file] += kept;
        if (over > 0) {
            // The counting problem is the file's last: taken out, made again below.
            const auto last =
                std::upper_bound(problems.begin(), problems.end(),
                                 Problem{Problem::Kind::Warning,
                                         Source{file, std::numeric_limits<std::uint32_t>::max(), 0},
                                         {}},
                                 byLine);
            problems.erase(last - 1);
        }
        const auto middle = static_cast<std::ptrdiff_t>(problems.size());
        std::move(parsed.problems.begin(),
                  parsed.problems.begin() + static_cast<std::ptrdiff_t>(kept),
                  std::back_inserter(problems));
        if (problemsOver[file] > 0) {
            const Problem* lastKept = nullptr;
            for (std::size_t i = problems.size(); i-- > 0 && lastKept == nullptr;) {
                if (problems[i].where.file == file) {
                    lastKept = &problems[i];
                }
            }
            const std::uint32_t line = lastKept != nullptr ? lastKept->where.line : 0;
            problems.push_back({Problem::Kind::Warning, Source{file, line, 0},
                                std::to_string(problemsOver[file]) +
                                    " more problems in this file are not listed: only the first " +
                                    std::to_string(kProblemsKept) + " of a file are"});
        }
        std::inplace_merge(problems.begin(), problems.begin() + middle, problems.end(), byLine);
    }

    // Lines of whole text, numbered from first on, read on several threads when it is large:
    // pieces cut at line feeds, each read on its own, stored in order.
    std::uint32_t ParseAndStore(FileId file, std::uint32_t first, std::string_view text) {
        const std::size_t threads = ThreadsFor(options.threads, text.size());
        std::vector<std::string_view> pieces;
        const std::size_t size = text.size() / (threads * 4) + 1;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = threads <= 1 ? text.size() : text.find('\n', at + size);
            end = end == std::string_view::npos ? text.size() : end + 1;
            pieces.push_back(text.substr(at, end - at));
            at = end;
        }
        std::vector<std::uint32_t> firsts(pieces.size());
        ParallelFor(pieces.size(), threads, [&](std::size_t i) {
            firsts[i] =
                static_cast<std::uint32_t>(std::count(pieces[i].begin(), pieces[i].end(), '\n'));
        });
        std::uint32_t line = first;
        for (std::uint32_t& f : firsts) {
            line += std::exchange(f, line);
        }
        std::vector<ParsedLines> parsed(pieces.size());
        std::vector<LineHashes> hashed(pieces.size());
        for (ParsedLines& p : parsed) {
            p.problemRoom = ProblemRoom(file);
        }
        ParallelFor(pieces.size(), threads, [&](std::size_t i) {
            ParseLines(file, firsts[i], pieces[i], parsed[i]);
            HashLines(file, firsts[i], pieces[i], hashed[i]);
        });
        std::uint32_t lines = 0;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            ParsedLines& p = parsed[i];
            lines += p.lineCount;
            KeepHashes(file, hashed[i], p);
            Store(file, p);
            LinesHashed(file, hashed[i]);
            p = ParsedLines{}; // its memory back before the next piece is stored
        }
        if (lines > 0) {
            lastLine[file] = std::max(lastLine[file], first + lines - 1);
        }
        return lines;
    }

    void Choose() {
        names.Choose(entries, options.entries);
        superseded = 0;
        withdrawn = 0;
        for (const Entry& e : entries) {
            superseded += !e.Standing() && !e.Withdrawn() ? 1 : 0;
            withdrawn += e.Withdrawn() ? 1 : 0;
        }
    }

    void ChooseAndRankAll() {
        Choose();
        RankAll();
    }

    // ---- The journal

    // The lines of text from first on whose hashes are kept: every one (Options::keepLineHashes),
    // else those that records name. Safe on several threads at once.
    void HashLines(FileId file, std::uint32_t first, std::string_view text, LineHashes& out) const {
        const auto& named = journals[file].byLine;
        if (!options.keepLineHashes && named.empty()) {
            return;
        }
        std::uint32_t line = first;
        for (std::size_t at = 0; at < text.size(); ++line) {
            const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
            const std::size_t end =
                lf == nullptr
                    ? text.size()
                    : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
            std::string_view bytes = text.substr(at, end - at);
            at = end + 1;
            if (!options.keepLineHashes && named.count(line) == 0) {
                continue;
            }
            if (!bytes.empty() && bytes.back() == '\r') {
                bytes.remove_suffix(1);
            }
            if (bytes.size() <= kMaxLineBytes) {
                out.emplace_back(line, HashLine(bytes));
            }
        }
    }

    // Kept for the lines that made an entry or that a record names: a record about any other line
    // names no entry whatever its hash, and a file of garbage would keep one for every line.
    void KeepHashes(FileId file, const LineHashes& hashed, const ParsedLines& parsed) {
        const auto& named = journals[file].byLine;
        auto entry = parsed.entries.begin(); // in line order, as hashed is
        for (const auto& [line, hash] : hashed) {
            while (entry != parsed.entries.end() && entry->Where().line < line) {
                ++entry;
            }
            const bool made = entry != parsed.entries.end() && entry->Where().line == line;
            if (made || named.count(line) != 0) {
                hashes[file][line] = hash;
            }
        }
    }

    // After lines were hashed and stored: the records of those that hold no entry learn it.
    void LinesHashed(FileId file, const LineHashes& hashed) {
        bool changed = false;
        for (const auto& [line, hash] : hashed) {
            if (journals[file].byLine.count(line) != 0) {
                changed = UpdateStatuses(file, line) || changed;
            }
        }
        if (changed && observer != nullptr) {
            observer->ProblemsChanged();
        }
    }

    std::string LineText(FileId file, std::uint32_t line) const {
        return "line " + std::to_string(line) + " of " + std::string(BaseName(files[file]));
    }

    // What a record is now, given its file's lines and the undos in force.
    void SetStatus(FileId file, std::size_t index) {
        const Journal& j = journals[file];
        JournalRecord& jr = journals[file].records[index];
        const auto set = [&jr](RecordStatus status, std::string problem = {}) {
            jr.status = status;
            jr.problem = std::move(problem);
        };
        if (!j.fixed[index].empty()) {
            return set(RecordStatus::LeftOut, j.fixed[index]);
        }
        if (j.undone[index]) {
            return set(RecordStatus::Undone);
        }
        const Record& r = jr.record;
        if (r.action == Action::Undo) {
            return set(RecordStatus::Applied);
        }
        const auto& kept = hashes[file];
        const auto hash = kept.find(r.line);
        if (hash == kept.end()) {
            if (!options.keepLineHashes && r.line <= lastLine[file]) {
                return set(RecordStatus::LeftOut, LineText(file, r.line) +
                                                      " was read before this record, so its "
                                                      "bytes cannot be checked: left out");
            }
            return set(RecordStatus::Pending,
                       "names " + LineText(file, r.line) + ", which has not been read");
        }
        if (HashText(hash->second) != r.hash) {
            return set(RecordStatus::LeftOut, LineText(file, r.line) +
                                                  " is not the line this record was made for "
                                                  "(its bytes changed): left out");
        }
        if (journaled.count(Source{file, r.line, r.part}) == 0) {
            return set(RecordStatus::LeftOut,
                       LineText(file, r.line) + " holds no entry" +
                           (r.part > 0 ? " " + std::to_string(r.part + 1) : std::string()) +
                           ": left out");
        }
        set(RecordStatus::Applied);
    }

    // The records of a line, again; whether any changed.
    bool UpdateStatuses(FileId file, std::uint32_t line) {
        const Journal& j = journals[file];
        const auto found = j.byLine.find(line);
        if (found == j.byLine.end()) {
            return false;
        }
        bool changed = false;
        for (std::size_t index : found->second) {
            const JournalRecord before = j.records[index];
            SetStatus(file, index);
            const JournalRecord& after = j.records[index];
            changed = changed || before.status != after.status || before.problem != after.problem;
        }
        return changed;
    }

    // Which records the undos in force take back, newest first: an undo is in force unless a
    // later one takes it back, so an undo of an undo restores its record.
    void UpdateUndos(FileId file) {
        Journal& j = journals[file];
        j.undone.assign(j.records.size(), false);
        for (std::size_t i = j.records.size(); i-- > 0;) {
            if (!j.undone[i] && j.fixed[i].empty() && j.target[i] != kNone) {
                j.undone[j.target[i]] = true;
            }
        }
        for (std::size_t i = 0; i < j.records.size(); ++i) {
            SetStatus(file, i);
        }
    }

    // One line of the journal, read and indexed; its status is set by UpdateUndos. `overlong`:
    // the bytes seen of a line too long to be held, whose bytes are not there.
    void AddRecord(FileId file, std::uint32_t line, std::string_view bytes, bool torn,
                   std::uint64_t overlong = 0) {
        Journal& j = journals[file];
        const std::size_t index = j.records.size();
        JournalRecord& jr = j.records.emplace_back();
        jr.line = line;
        j.target.push_back(kNone);
        std::string why;
        if (overlong > 0) {
            why = OverlongRecordText(overlong) + ": left out";
        } else if (torn) {
            why = "the last record is cut short (no line feed at its end): left out";
        } else if (ParseRecord(bytes, jr.record, why)) {
            jr.read = true;
            const Record& r = jr.record;
            const auto same = j.byId.find(r.id);
            if (same != j.byId.end()) {
                why = "the id " + r.id + " is the record's of line " +
                      std::to_string(j.records[same->second].line) + ": left out";
            } else if (r.action != Action::Undo && r.file != BaseName(files[file])) {
                why = "names the result file " + r.file + ", not " +
                      std::string(BaseName(files[file])) + ": left out";
            } else if (r.action == Action::Undo && j.byId.count(r.undoes) == 0) {
                why =
                    "undoes " + r.undoes + ", which is no earlier record of this journal: left out";
            }
            if (same == j.byId.end()) {
                j.byId.emplace(r.id, index);
            }
        } else {
            why += ": left out";
        }
        j.fixed.push_back(why);
        if (!why.empty()) {
            return;
        }
        const Record& r = jr.record;
        if (r.action == Action::Undo) {
            j.target[index] = j.byId.at(r.undoes);
        } else {
            j.byEntry[{r.line, r.part}].push_back(index);
            j.byLine[r.line].push_back(index);
        }
    }

    // The entry's values and marks from its records in force, in journal order, on the entry as
    // its line gave it; its standing is left to the re-entry policy. Nothing is changed yet.
    Entry Journaled(std::uint32_t index) const {
        const Entry& e = entries[index];
        const Source where = e.Where();
        const Journal& j = journals[where.file];
        const auto original = originals.find(where);
        // An entry that no correction changed is as its line gave it.
        Entry fresh = original != originals.end() ? original->second : e;
        bool corrected = false;
        bool verified = false;
        bool out = false;
        if (const auto found = j.byEntry.find({where.line, where.part}); found != j.byEntry.end()) {
            for (std::size_t i : found->second) {
                if (!Applies(j.records[i])) {
                    continue;
                }
                const Record& r = j.records[i].record;
                switch (r.action) {
                case Action::Correct: {
                    const std::string name = r.name ? Utf8ToCp932(*r.name) : std::string();
                    fresh.Correct(r.name ? &name : nullptr, r.slotChanges);
                    corrected = true;
                    verified = false; // a check covers the values as they were then
                    break;
                }
                case Action::Withdraw:
                    out = true;
                    break;
                case Action::Reinstate:
                    out = false;
                    break;
                case Action::Verify:
                    verified = true;
                    break;
                case Action::Undo:
                    break;
                }
            }
        }
        fresh.SetJournalMarks(corrected, verified, out);
        return fresh;
    }

    // The entry at index becomes `next` (Journaled's); the entry as read is kept while a
    // correction changes it.
    void SetEntry(std::uint32_t index, Entry next) {
        Entry& e = entries[index];
        const Source where = e.Where();
        if (next.Corrected()) {
            if (originals.count(where) == 0) {
                originals.emplace(where, e);
            }
        } else {
            originals.erase(where);
        }
        e = std::move(next);
    }

    void ApplyJournalTo(std::uint32_t index) { SetEntry(index, Journaled(index)); }

    // The entries at these places have new records in force: each made again from its line and
    // records, its name's entries chosen again, and their rows moved, observers told row by row.
    // In a batch the boards wait for EndBatch.
    void Refresh(const std::vector<Source>& touched) {
        std::vector<std::uint32_t> changed;
        for (const Source& s : touched) {
            const auto found = journaled.find(s);
            if (found != journaled.end()) {
                changed.push_back(found->second);
            }
        }
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        if (changed.empty()) {
            return;
        }
        if (batch) {
            for (std::uint32_t i : changed) {
                ApplyJournalTo(i);
            }
            journalInBatch = true;
            return;
        }
        // Only entries of these names, before and after, can stand or fall by the change.
        std::vector<Entry> next;
        std::unordered_set<std::string> affected;
        for (std::uint32_t i : changed) {
            next.push_back(Journaled(i));
            affected.emplace(entries[i].Name());
            affected.emplace(next.back().Name());
        }
        const auto eachAffected = [&](auto visit) {
            for (std::uint32_t i = 0; i < entries.size(); ++i) {
                if (entries[i].Standing() && affected.count(std::string(entries[i].Name())) != 0) {
                    visit(i);
                }
            }
        };
        eachAffected([this](std::uint32_t i) { RemoveRows(i); });
        for (std::size_t k = 0; k < changed.size(); ++k) {
            SetEntry(changed[k], std::move(next[k]));
        }
        Choose();
        eachAffected([this](std::uint32_t i) { InsertRows(i); });
    }

    // Entries at these places that are in the contest, found for the records just fed.
    void FindEntries(const std::vector<Source>& wanted) {
        std::vector<Source> missing;
        for (const Source& s : wanted) {
            if (journaled.count(s) == 0 && s.line <= lastLine[s.file]) {
                missing.push_back(s);
            }
        }
        if (missing.empty()) {
            return;
        }
        std::sort(missing.begin(), missing.end());
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            if (std::binary_search(missing.begin(), missing.end(), entries[i].Where())) {
                journaled[entries[i].Where()] = i;
            }
        }
    }

    // After the journal's lines changed: statuses again, and the entries whose records in force
    // changed made again.
    void JournalChanged(FileId file, std::size_t from, const std::vector<RecordStatus>& before) {
        Journal& j = journals[file];
        std::vector<Source> wanted;
        for (std::size_t i = from; i < j.records.size(); ++i) {
            if (j.fixed[i].empty() && j.target[i] == kNone && j.records[i].read) {
                const Record& r = j.records[i].record;
                wanted.push_back(Source{file, r.line, r.part});
            }
        }
        FindEntries(wanted);
        UpdateUndos(file);
        std::vector<Source> touched;
        for (std::size_t i = 0; i < j.records.size(); ++i) {
            const bool was = i < before.size() && before[i] == RecordStatus::Applied;
            if (was != Applies(j.records[i]) && j.target[i] == kNone && j.records[i].read) {
                const Record& r = j.records[i].record;
                touched.push_back(Source{file, r.line, r.part});
            }
        }
        Refresh(touched);
        if (observer != nullptr) {
            observer->ProblemsChanged();
        }
    }

    std::vector<RecordStatus> Statuses(FileId file) const {
        std::vector<RecordStatus> statuses;
        for (const JournalRecord& r : journals[file].records) {
            statuses.push_back(r.status);
        }
        return statuses;
    }
};

Contest::Contest(Options options) : impl_(std::make_unique<Impl>()) {
    SetOptions(options);
}

Contest::~Contest() = default;

FileId Contest::AddFile(std::string name) {
    impl_->files.push_back(std::move(name));
    impl_->counts.emplace_back();
    impl_->journals.emplace_back();
    impl_->hashes.emplace_back();
    impl_->lastLine.push_back(0);
    impl_->problemsKept.push_back(0);
    impl_->problemsOver.push_back(0);
    return static_cast<FileId>(impl_->files.size() - 1);
}

std::size_t Contest::FileCount() const {
    return impl_->files.size();
}

const std::string& Contest::FileName(FileId file) const {
    return impl_->files.at(file);
}

std::string Contest::Where(Source source) const {
    return FileName(source.file) + ":" + std::to_string(source.line);
}

std::vector<const Entry*> Contest::Feed(FileId file, std::uint32_t line, std::string_view bytes) {
    Impl& m = *impl_;
    ParsedLines parsed;
    parsed.problemRoom = impl_->ProblemRoom(file);
    ParseLines(file, line, bytes, parsed);
    LineHashes hashed;
    m.HashLines(file, line, bytes, hashed);
    m.KeepHashes(file, hashed, parsed);
    std::vector<const Entry*> stored = m.Store(file, parsed);
    m.LinesHashed(file, hashed);
    m.lastLine[file] =
        std::max(m.lastLine[file], line + std::max<std::uint32_t>(parsed.lineCount, 1) - 1);
    return stored;
}

void Contest::SkipOverlong(FileId file, std::uint32_t line, std::uint64_t bytes) {
    ParsedLines parsed;
    AddOverlong(file, line, bytes, parsed);
    impl_->Store(file, parsed);
    impl_->lastLine[file] = std::max(impl_->lastLine[file], line);
}

std::size_t Contest::FeedText(FileId file, std::string_view text, std::uint32_t& nextLine,
                              bool atEnd) {
    std::size_t taken = text.size();
    if (!atEnd) {
        const std::size_t lf = text.rfind('\n');
        taken = lf == std::string_view::npos ? 0 : lf + 1;
    }
    nextLine += impl_->ParseAndStore(file, nextLine, text.substr(0, taken));
    return taken;
}

void Contest::ResetFile(FileId file) {
    Impl& m = *impl_;
    m.counts.at(file) = LineCounts{};
    m.problemsKept[file] = 0;
    m.problemsOver[file] = 0;
    std::erase_if(m.problems, [file](const Problem& p) { return p.where.file == file; });
    std::erase_if(m.entries, [file](const Entry& e) { return e.Where().file == file; });
    // The journal stays: its records wait for the lines again.
    m.hashes[file].clear();
    m.lastLine[file] = 0;
    std::erase_if(m.originals, [file](const auto& o) { return o.first.file == file; });
    std::erase_if(m.journaled, [file](const auto& o) { return o.first.file == file; });
    for (std::uint32_t i = 0; i < m.entries.size(); ++i) {
        if (const auto found = m.journaled.find(m.entries[i].Where()); found != m.journaled.end()) {
            found->second = i;
        }
    }
    m.UpdateUndos(file);
    m.ChooseAndRankAll();
}

void Contest::BeginBatch() {
    impl_->batch = true;
}

void Contest::EndBatch() {
    Impl& m = *impl_;
    m.batch = false;
    if (std::exchange(m.journalInBatch, false)) {
        m.Choose();
    }
    m.RankAll();
}

void Contest::SetOptions(Options options) {
    Impl& m = *impl_;
    m.options = options;
    if (!options.songBoards) {
        m.songs.clear();
    } else if (m.songs.empty()) {
        m.songs.assign(SONG_COUNT, Board(2));
    }
    m.ChooseAndRankAll();
}

const Options& Contest::GetOptions() const {
    return impl_->options;
}

void Contest::SetObserver(Observer* observer) {
    impl_->observer = observer;
}

std::size_t Contest::RowCount(int board) const {
    return impl_->BoardOf(board).Size();
}

Row Contest::RowAt(std::size_t position, int board) const {
    const Board& b = impl_->BoardOf(board);
    if (position >= b.Size()) {
        throw std::out_of_range("no such row");
    }
    const Board::Key& key = b.At(position);
    Row row;
    row.rank = b.RankAt(position);
    row.entry = &impl_->entries[key.entry];
    row.slot = key.slot;
    row.tieBreak = b.TieBreakAt(position);
    if (row.tieBreak) {
        row.valueText = FormatDouble(key.value);
    } else {
        row.valueText =
            board == kOverall ? row.entry->TotalText() : row.entry->PercentText(row.slot);
    }
    return row;
}

std::uint32_t Contest::RankAt(std::size_t position, int board) const {
    const Board& b = impl_->BoardOf(board);
    if (position >= b.Size()) {
        throw std::out_of_range("no such row");
    }
    return b.RankAt(position);
}

const Board::Key& Contest::KeyAt(std::size_t position, int board) const {
    const Board& b = impl_->BoardOf(board);
    if (position >= b.Size()) {
        throw std::out_of_range("no such row");
    }
    return b.At(position);
}

std::size_t Contest::PositionOf(const Board::Key& key, int board) const {
    return impl_->BoardOf(board).PositionOf(key);
}

std::optional<std::size_t> Contest::RowOf(const Entry& entry) const {
    const Board::Key key = Board::KeyOf(entry, 0, -1);
    if (!entry.Standing() || !impl_->overall.Holds(key)) {
        return std::nullopt;
    }
    return impl_->overall.PositionOf(key);
}

std::vector<int> Contest::PlayedSongs() const {
    std::array<bool, SONG_COUNT> played{};
    for (const Entry& e : impl_->entries) {
        for (int k = 0; k < 3 && e.Standing(); ++k) {
            if (e.Song(k) >= 0) {
                played[static_cast<std::size_t>(e.Song(k))] = true;
            }
        }
    }
    std::vector<int> songs;
    for (int i = 0; i < SONG_COUNT; ++i) {
        if (played[static_cast<std::size_t>(i)]) {
            songs.push_back(i);
        }
    }
    return songs;
}

const std::vector<Problem>& Contest::Problems() const {
    return impl_->problems;
}

Summary Contest::GetSummary() const {
    const Impl& m = *impl_;
    Summary s;
    LineCounts all;
    for (const LineCounts& c : m.counts) {
        all += c;
    }
    s.lines = all.lines;
    s.read = all.read;
    s.warned = all.warned;
    s.skipped = all.skipped;
    s.entries = m.entries.size();
    s.superseded = m.superseded;
    s.ranked = m.overall.Size();
    s.withdrawn = m.withdrawn;
    for (const Journal& j : m.journals) {
        s.records += j.records.size();
        s.applied += static_cast<std::size_t>(
            std::count_if(j.records.begin(), j.records.end(), [](const JournalRecord& r) {
                return Applies(r) && r.record.action != Action::Undo;
            }));
    }
    return s;
}

namespace {

template <class Keep>
std::vector<const Entry*> EntriesWhere(const std::deque<Entry>& entries, Keep keep) {
    std::vector<const Entry*> out;
    for (const Entry& e : entries) {
        if (keep(e)) {
            out.push_back(&e);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Entry* a, const Entry* b) { return a->Where() < b->Where(); });
    return out;
}

} // namespace

std::vector<const Entry*> Contest::Superseded() const {
    return EntriesWhere(impl_->entries,
                        [](const Entry& e) { return !e.Standing() && !e.Withdrawn(); });
}

std::vector<const Entry*> Contest::Withdrawn() const {
    return EntriesWhere(impl_->entries, [](const Entry& e) { return e.Withdrawn(); });
}

std::vector<const Entry*> Contest::AllEntries() const {
    return EntriesWhere(impl_->entries, [](const Entry&) { return true; });
}

void Contest::FeedJournal(FileId file, std::uint32_t line, std::string_view bytes) {
    std::uint32_t next = line;
    std::string text(bytes);
    text += '\n';
    FeedJournalText(file, text, next, false);
}

std::size_t Contest::FeedJournalText(FileId file, std::string_view text, std::uint32_t& nextLine,
                                     bool atEnd) {
    Impl& m = *impl_;
    (void)m.files.at(file);
    const std::vector<RecordStatus> before = m.Statuses(file);
    const std::size_t from = m.journals[file].records.size();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos && !atEnd) {
            break;
        }
        const bool torn = lf == std::string_view::npos;
        const std::size_t end = torn ? text.size() : lf;
        std::string_view bytes = text.substr(at, end - at);
        at = torn ? text.size() : lf + 1;
        if (!bytes.empty() && bytes.back() == '\r') {
            bytes.remove_suffix(1);
        }
        // Empty lines are no records, and are skipped silently, as in a result file.
        if (!bytes.empty()) {
            m.AddRecord(file, nextLine, bytes, torn);
        }
        ++nextLine;
    }
    if (m.journals[file].records.size() > from) {
        m.JournalChanged(file, from, before);
    }
    return at;
}

void Contest::SkipOverlongRecord(FileId file, std::uint32_t line, std::uint64_t bytes) {
    Impl& m = *impl_;
    (void)m.files.at(file);
    const std::vector<RecordStatus> before = m.Statuses(file);
    const std::size_t from = m.journals[file].records.size();
    m.AddRecord(file, line, {}, false, std::max<std::uint64_t>(bytes, kMaxRecordBytes + 1));
    m.JournalChanged(file, from, before);
}

void Contest::ResetJournal(FileId file) {
    Impl& m = *impl_;
    Journal& j = m.journals.at(file);
    std::vector<Source> touched;
    for (const auto& [where, records] : j.byEntry) {
        touched.push_back(Source{file, where.first, where.second});
    }
    j = Journal{};
    m.Refresh(touched);
    if (m.observer != nullptr) {
        m.observer->ProblemsChanged();
    }
}

std::string Contest::JournalName(FileId file) const {
    return JournalPathFor(FileName(file));
}

std::string Contest::JournalWhere(FileId file, std::uint32_t line) const {
    return JournalName(file) + ":" + std::to_string(line);
}

const std::vector<JournalRecord>& Contest::JournalRecords(FileId file) const {
    return impl_->journals.at(file).records;
}

std::vector<JournalProblem> Contest::JournalProblems() const {
    std::vector<JournalProblem> out;
    for (FileId f = 0; f < impl_->journals.size(); ++f) {
        for (const JournalRecord& r : impl_->journals[f].records) {
            if (r.status == RecordStatus::Pending || r.status == RecordStatus::LeftOut) {
                out.push_back({Problem::Kind::Skipped, f, r.line, r.problem});
            }
        }
    }
    return out;
}

EntryState Contest::StateOf(const Entry& entry) const {
    return entry.Withdrawn()  ? EntryState::Withdrawn
           : entry.Standing() ? EntryState::Standing
                              : EntryState::Superseded;
}

std::vector<const JournalRecord*> Contest::RecordsOf(const Entry& entry) const {
    const Source where = entry.Where();
    const Journal& j = impl_->journals.at(where.file);
    std::vector<bool> about(j.records.size(), false);
    if (const auto found = j.byEntry.find({where.line, where.part}); found != j.byEntry.end()) {
        for (std::size_t i : found->second) {
            about[i] = true;
        }
    }
    std::vector<const JournalRecord*> out;
    for (std::size_t i = 0; i < j.records.size(); ++i) {
        // An undo comes after its record: one pass finds undos of undos too.
        if (j.fixed[i].empty() && j.target[i] != kNone && about[j.target[i]]) {
            about[i] = true;
        }
        if (about[i]) {
            out.push_back(&j.records[i]);
        }
    }
    return out;
}

const Entry& Contest::AsRead(const Entry& entry) const {
    const auto found = impl_->originals.find(entry.Where());
    return found == impl_->originals.end() ? entry : found->second;
}

const Entry* Contest::EntryAt(Source source) const {
    const Impl& m = *impl_;
    if (const auto found = m.journaled.find(source); found != m.journaled.end()) {
        return &m.entries[found->second];
    }
    for (const Entry& e : m.entries) {
        if (e.Where() == source) {
            return &e;
        }
    }
    return nullptr;
}

std::optional<LineHash> Contest::LineHashOf(FileId file, std::uint32_t line) const {
    const auto& kept = impl_->hashes.at(file);
    const auto found = kept.find(line);
    if (found == kept.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace standings
