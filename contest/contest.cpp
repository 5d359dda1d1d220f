#include "contest/contest.h"

#include "contest/parallel.h"
#include "logic/number_text.h"
#include "logic/song_table.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace standings {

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
        for (Entry& e : parsed.entries) {
            const auto index = static_cast<std::uint32_t>(entries.size());
            entries.push_back(std::move(e));
            const Names::Change change = names.Add(entries, index, options.entries);
            if (change.replaced) {
                if (!batch) {
                    RemoveRows(*change.replaced);
                }
                entries[*change.replaced].SetStanding(false);
                ++superseded;
            }
            entries[index].SetStanding(change.stands);
            superseded += change.stands ? 0 : 1;
            if (change.stands && !batch) {
                InsertRows(index);
            }
            stored.push_back(&entries[index]);
        }
        if (observer != nullptr && !parsed.problems.empty()) {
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
        for (ParsedLines& p : parsed) {
            p.problemRoom = ProblemRoom(file);
        }
        ParallelFor(pieces.size(), threads,
                    [&](std::size_t i) { ParseLines(file, firsts[i], pieces[i], parsed[i]); });
        std::uint32_t lines = 0;
        for (ParsedLines& p : parsed) {
            lines += p.lineCount;
            Store(file, p);
            p = ParsedLines{}; // its memory back before the next piece is stored
        }
        return lines;
    }

    void ChooseAndRankAll() {
        names.Choose(entries, options.entries);
        superseded = static_cast<std::size_t>(std::count_if(
            entries.begin(), entries.end(), [](const Entry& e) { return !e.Standing(); }));
        RankAll();
    }
};

Contest::Contest(Options options) : impl_(std::make_unique<Impl>()) {
    SetOptions(options);
}

Contest::~Contest() = default;

FileId Contest::AddFile(std::string name) {
    impl_->files.push_back(std::move(name));
    impl_->counts.emplace_back();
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
    ParsedLines parsed;
    parsed.problemRoom = impl_->ProblemRoom(file);
    ParseLines(file, line, bytes, parsed);
    return impl_->Store(file, parsed);
}

void Contest::SkipOverlong(FileId file, std::uint32_t line, std::uint64_t bytes) {
    ParsedLines parsed;
    AddOverlong(file, line, bytes, parsed);
    impl_->Store(file, parsed);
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
    m.ChooseAndRankAll();
}

void Contest::BeginBatch() {
    impl_->batch = true;
}

void Contest::EndBatch() {
    impl_->batch = false;
    impl_->RankAll();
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
    return s;
}

std::vector<const Entry*> Contest::Superseded() const {
    std::vector<const Entry*> out;
    for (const Entry& e : impl_->entries) {
        if (!e.Standing()) {
            out.push_back(&e);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Entry* a, const Entry* b) { return a->Where() < b->Where(); });
    return out;
}

} // namespace standings
