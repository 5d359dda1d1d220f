#include "standings/contest.h"

#include "logic/cp932.h"
#include "logic/number_text.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"
#include "standings/fixed_text.h"
#include "standings/parallel.h"
#include "standings/reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <type_traits>

namespace standings {

const std::map<std::string, Ties>& TiesWords() {
    static const std::map<std::string, Ties> words{{"competition", Ties::Competition},
                                                   {"dense", Ties::Dense}};
    return words;
}

const std::map<std::string, Entries>& EntriesWords() {
    static const std::map<std::string, Entries> words{{"latest", Entries::Latest},
                                                      {"best", Entries::Best},
                                                      {"first", Entries::First},
                                                      {"all", Entries::All}};
    return words;
}

// Printed texts that an entry's values do not give back: rare (hand edits, other tables).
struct Texts {
    std::uint32_t max[3] = {0, 0, 0};           // an entry without texts has the table's maxima
    double printedPercent[3] = {0.0, 0.0, 0.0}; // for slots that do not check
    std::string total;
    std::string percent[3];
    bool percentDiffers[3] = {false, false, false};
    std::string title[3];
};

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};

std::string_view TableTitle(int song) {
    const char* t = g_songTable[song].szTitle;
    return {t, strnlen(t, sizeof g_songTable[song].szTitle)};
}

// A row's place on a board: value descending, then the order of entry.
struct Key {
    double value;
    std::uint64_t order;
    std::uint32_t entry;
    std::int32_t slot;
};

bool Before(const Key& a, const Key& b) {
    if (a.value != b.value) {
        return a.value > b.value;
    }
    if (a.order != b.order) {
        return a.order < b.order;
    }
    return a.slot < b.slot;
}

std::uint64_t Order(const Entry& e) {
    const Source s = e.Where();
    const std::uint64_t file = std::min<std::uint64_t>(s.file, 0xFFFF);
    const std::uint64_t part = std::min<std::uint64_t>(s.part, 0xFFFF);
    return file << 48 | std::uint64_t{s.line} << 16 | part;
}

// Makes elements of a vector that grows without clearing them (as new T does, not new T()), so a
// board of a million rows about to be written whole is not first cleared on one thread.
template <class T>
struct NoClear : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoClear<U>;
    };
    NoClear() = default;
    template <class U>
    NoClear(const NoClear<U>&) {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
};

using Keys = std::vector<Key, NoClear<Key>>;

struct Board {
    Keys keys;
    bool built = false;
    // Dense ranks are counted from the top and kept for rows [0, denseValid); a change at a
    // row cuts that prefix back to it. Competition ranks and tie-breaks need no cache.
    std::vector<std::uint32_t> dense;
    std::size_t denseValid = 0;
};

// Names live here for the whole contest; blocks never move, so views into them stay valid.
class Arena {
public:
    const char* Copy(std::string_view bytes) {
        char* p = Take(bytes.size());
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }

    // Room for n bytes, to be written by the caller (on any thread, before they are read).
    char* Take(std::size_t n) {
        if (n > kBlock / 4) {
            big_.push_back(std::make_unique_for_overwrite<char[]>(n));
            return big_.back().get();
        }
        if (blocks_.empty() || used_ + n > kBlock) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
            used_ = 0;
        }
        char* p = blocks_.back().get() + used_;
        used_ += n;
        return p;
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::deque<std::unique_ptr<char[]>> big_;
    std::size_t used_ = 0;
};

// A growing array in fixed blocks: no element moves, no spare capacity beyond one block, and
// indexing is a shift and a mask. Blocks are not cleared when made: every element is written
// before it is read, and a million entries are not written twice.
template <class T>
class Blocks {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    using Span = std::pair<T*, std::size_t>;

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    void push_back(const T& value) {
        if ((size_ & kMask) == 0) {
            blocks_.push_back(Allocate());
        }
        blocks_.back()[size_ & kMask] = value;
        ++size_;
    }
    // n more elements, yet to be written, on any thread while this one goes on (which then
    // changes nothing else): where they lie goes into spans, when given.
    void Extend(std::size_t n, std::vector<Span>* spans = nullptr) {
        if (spans != nullptr) {
            spans->clear();
        }
        while (n > 0) {
            if ((size_ & kMask) == 0) {
                blocks_.push_back(Allocate());
            }
            const std::size_t room = std::min(n, kMask + 1 - (size_ & kMask));
            if (spans != nullptr) {
                spans->emplace_back(&blocks_.back()[size_ & kMask], room);
            }
            size_ += room;
            n -= room;
        }
    }

private:
    static constexpr std::size_t kShift = 12;
    static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
    static constexpr std::align_val_t kLine{64}; // an entry takes one cache line, not two
    struct Free {
        void operator()(T* p) const { ::operator delete(p, kLine); }
    };
    // Blocks are taken from chunks that grow with the array, to a few dozen blocks: a million
    // entries cost a few requests to the system rather than hundreds, each of which would stop
    // the threads that are filling blocks already.
    T* Allocate() {
        if (spare_ == 0) {
            const std::size_t count =
                std::min<std::size_t>(64, std::max<std::size_t>(1, blocks_.size()));
            chunks_.emplace_back(
                static_cast<T*>(::operator new((sizeof(T) << kShift) * count, kLine)));
            next_ = chunks_.back().get();
            spare_ = count;
        }
        T* block = next_;
        next_ += kMask + 1;
        --spare_;
        return block;
    }
    std::vector<std::unique_ptr<T[], Free>> chunks_;
    T* next_ = nullptr;
    std::size_t spare_ = 0;
    std::vector<T*> blocks_;
    std::size_t size_ = 0;
};

// The entries of one name, chained through Entry::nextSameName_.
struct Group {
    const char* name;
    std::uint32_t length;
    std::uint32_t head;
};

std::uint64_t NameHash(std::string_view s) {
    std::uint64_t h = 14695981039346656037ULL; // FNV-1a
    for (char c : s) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return h ^ (h >> 29);
}

std::string OverlongWhy(std::uint64_t bytes) {
    return "the line is " + std::to_string(bytes) +
           " bytes long; a result line is at most a few hundred";
}

struct FileCounts {
    std::size_t lines = 0;
    std::size_t read = 0;
    std::size_t warned = 0;
    std::size_t skipped = 0;
};

} // namespace

std::string Entry::TotalText() const {
    FixedScratch scratch;
    return std::string(TotalText(scratch));
}

std::string_view Entry::TotalText(FixedScratch& scratch) const {
    if ((flags_ & kPrintedTotalDiffers) != 0) {
        return texts_->total;
    }
    return FixedView(total_, 4, scratch);
}

// An entry of one cache line: a million of them are read at random while ranking and writing.
static_assert(sizeof(Entry) == 64);

std::uint32_t Entry::Max(int slot) const {
    return texts_ != nullptr ? texts_->max[slot] : g_songTable[song_[slot]].nMaxScore;
}

std::string_view Entry::Title(int slot) const {
    return song_[slot] >= 0 ? TableTitle(song_[slot]) : std::string_view(texts_->title[slot]);
}

double Entry::Percent(int slot) const {
    if ((flags_ & (kSlotChecks << slot)) == 0) {
        return texts_->printedPercent[slot];
    }
    // Computed again rather than kept: the sheet's own arithmetic, and a smaller entry.
    CScoreSheet sheet;
    sheet.m_slots[0].nScore = score_[slot];
    sheet.SelectSong(0, song_[slot]);
    return sheet.m_slots[0].dPercent;
}

std::string Entry::PercentText(int slot) const {
    FixedScratch scratch;
    return std::string(PercentText(slot, scratch));
}

std::string_view Entry::PercentText(int slot, FixedScratch& scratch) const {
    if (texts_ != nullptr && texts_->percentDiffers[slot]) {
        return texts_->percent[slot];
    }
    return FixedView(Percent(slot), 2, scratch);
}

struct Contest::Impl {
    // A piece of a file's text read, checked and made into entries on a worker thread, to be
    // appended to the contest as it is: the entries are final but for their links, and their
    // names lie in a buffer of the block's own that the contest copies. Blocks are used again
    // and again, so a piece costs no allocation once the first few are done.
    struct ParsedBlock {
        struct Note {
            Problem::Kind kind;
            std::uint32_t line;
            std::string message;
        };
        FileCounts counts;
        std::size_t changes = 0; // lines that added problems
        std::vector<Entry> built;
        std::vector<std::uint64_t> hashes;
        std::vector<char> names;
        std::vector<std::pair<std::uint32_t, Texts>> texts; // by index into built
        std::vector<Note> notes;
        std::uint32_t lineCount = 0; // lines of the text, empty ones too
        // Where the piece's text ends in its file (FeedFile), and why it could not be read.
        std::uint64_t end = 0;
        int error = 0;

        std::vector<ReadEntry> read;
        std::vector<std::uint32_t> nameAt;
        std::string why;
        std::vector<char> bytes; // the piece as read from its file
        // Where the contest keeps the entries, once it has taken the block; they are copied
        // there on a worker thread, before the block is used again.
        std::vector<Blocks<Entry>::Span> spans;

        char* storedNames = nullptr;   // where the contest keeps the names
        std::uint32_t linesBefore = 0; // lines of the file before the piece's

        // The entries into their places, each pointing at its name where the contest keeps it
        // and numbered within its file.
        void CopyOut() {
            if (!spans.empty()) {
                std::memcpy(storedNames, names.data(), names.size());
            }
            std::size_t k = 0;
            for (const auto& [to, n] : spans) {
                for (std::size_t i = 0; i < n; ++i, ++k) {
                    Entry e = built[k];
                    e.name_ = storedNames + nameAt[k];
                    e.line_ += linesBefore;
                    to[i] = e;
                }
            }
            spans.clear();
        }

        void Clear() {
            counts = FileCounts{};
            changes = 0;
            built.clear();
            hashes.clear();
            names.clear();
            texts.clear();
            notes.clear();
            nameAt.clear();
            lineCount = 0;
            linesBefore = 0;
            end = 0;
            error = 0;
        }

        // text holds whole lines, the last one maybe without its line feed; they are numbered
        // from `first`, and AddLines moves them on once the lines before the text are known.
        void Parse(FileId file, std::uint32_t first, std::string_view text) {
            for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
                const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
                const std::size_t end =
                    lf == nullptr
                        ? text.size()
                        : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
                std::string_view bytes = text.substr(at, end - at);
                at = end + 1;
                ++lineCount;
                if (!bytes.empty() && bytes.back() == '\r') {
                    bytes.remove_suffix(1);
                }
                if (bytes.empty()) {
                    continue;
                }
                const auto line = static_cast<std::uint32_t>(first + i);
                if (bytes.size() > kMaxLineBytes) {
                    AddOverlong(line, bytes.size());
                    continue;
                }
                ++counts.lines;
                read.clear();
                if (!ReadLine(bytes, read, why)) {
                    ++counts.skipped;
                    ++changes;
                    notes.push_back({Problem::Kind::Skipped, line, why});
                    continue;
                }
                ++counts.read;
                const std::size_t n = read.size();
                bool warned = false;
                if (n > 1) {
                    notes.push_back({Problem::Kind::Warning, line,
                                     std::to_string(n) +
                                         " entries on one line: a line feed is missing in front "
                                         "of each total after the first"});
                    warned = true;
                }
                for (std::size_t part = 0; part < n; ++part) {
                    const ReadEntry& r = read[part];
                    const Check c = CheckEntry(r);
                    for (const std::string& w : c.warnings) {
                        const std::string prefix =
                            n > 1 ? "entry " + std::to_string(part + 1) + ": " : std::string();
                        notes.push_back({Problem::Kind::Warning, line, prefix + w});
                        warned = true;
                    }
                    std::optional<Texts> t;
                    Entry e = Make(file, line, static_cast<std::uint32_t>(part), r, c, t);
                    e.nameLength_ = static_cast<std::uint32_t>(r.name.size());
                    nameAt.push_back(static_cast<std::uint32_t>(names.size()));
                    names.insert(names.end(), r.name.begin(), r.name.end());
                    if (t) {
                        texts.emplace_back(static_cast<std::uint32_t>(built.size()), std::move(*t));
                    }
                    hashes.push_back(NameHash(r.name));
                    built.push_back(e);
                }
                if (warned) {
                    ++counts.warned;
                    ++changes;
                }
            }
        }

        void AddOverlong(std::uint32_t line, std::uint64_t bytes) {
            ++counts.lines;
            ++counts.skipped;
            ++changes;
            notes.push_back({Problem::Kind::Skipped, line, OverlongWhy(bytes)});
        }

        // The entries' lines move on as CopyOut copies them: touching every entry here would
        // hold up the storing.
        void AddLines(std::uint32_t before) {
            linesBefore = before;
            for (Note& n : notes) {
                n.line += before;
            }
        }
    };

    // Pieces [0, count) of a file's text, each made into a block by take(i, block) on a worker
    // thread and appended in order as soon as the pieces before it are, a few pieces ahead at
    // most: reading overlaps storing, and memory stays that of a few pieces. A block that failed
    // stops the appending; its error is returned.
    template <class Take>
    int AppendInOrder(FileId file, std::size_t count, std::uint32_t& nextLine, std::uint64_t& end,
                      const Take& take) {
        std::vector<ParsedBlock> pool(std::min(count, WorkerThreads() + 4));
        std::atomic<int> failed{0};
        std::uint32_t before = nextLine - 1;
        Pipeline(
            count, pool.size(),
            [&](std::size_t i) {
                ParsedBlock& b = pool[i % pool.size()];
                b.CopyOut();
                b.Clear();
                if (failed.load(std::memory_order_relaxed) == 0) {
                    take(i, b);
                }
            },
            [&](std::size_t i) {
                ParsedBlock& b = pool[i % pool.size()];
                if (failed.load() != 0) {
                    return;
                }
                if (b.error != 0) {
                    failed.store(b.error);
                    return;
                }
                b.AddLines(before);
                before += b.lineCount;
                if (b.lineCount > 0) {
                    end = b.end;
                }
                Append(file, b);
            });
        ParallelFor(pool.size(), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                pool[k].CopyOut();
            }
        });
        nextLine = before + 1;
        return failed.load();
    }

    Options options;
    std::vector<std::string> files;
    std::vector<FileCounts> counts;
    Blocks<Entry> entries;
    std::vector<std::uint32_t> freeEntries;
    std::deque<Texts> texts;
    Arena arena;
    Blocks<Group> groups;
    std::vector<std::uint64_t> table; // hash tag and group index, open addressing
    bool tableStale = false;          // groups were made beside it, in GroupPending
    // Entries from pendingBegin on were stored in a batch and wait for GroupPending.
    std::uint32_t pendingBegin = 0;
    std::vector<std::uint64_t> pendingHashes; // of their names
    Board overall;
    std::array<Board, SONG_COUNT> songs;
    std::vector<Problem> problems;
    bool batch = false;
    Observer* observer = nullptr;
    std::size_t aliveCount = 0;    // entries read and not reset
    std::size_t standingCount = 0; // of those, the ones that stand

    Board& BoardOf(int board) { return board == kOverall ? overall : songs[board]; }

    // The group of a name, made when new. A slot of the table holds the upper half of the
    // name's hash beside the group, so a probe touches a group only when that half agrees.
    std::uint32_t FindGroup(std::string_view name, std::uint64_t hash) {
        if (tableStale) {
            RebuildTable(table.size());
        }
        if (table.empty() || groups.size() * 2 >= table.size()) {
            RebuildTable(std::max<std::size_t>(1024, table.size() * 2));
        }
        const std::size_t mask = table.size() - 1;
        const std::uint64_t tag = hash >> 32 << 32;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = table[i];
            if (slot == kEmptySlot) {
                const char* copy = arena.Copy(name);
                groups.push_back(Group{copy, static_cast<std::uint32_t>(name.size()), kNone});
                const auto g = static_cast<std::uint32_t>(groups.size() - 1);
                table[i] = tag | g;
                return g;
            }
            const auto g = static_cast<std::uint32_t>(slot);
            if ((slot & ~std::uint64_t{0xFFFFFFFF}) == tag &&
                std::string_view(groups[g].name, groups[g].length) == name) {
                return g;
            }
        }
    }

    // At least `size` slots, and twice as many as there are groups.
    void RebuildTable(std::size_t size) {
        while (size < 1024 || groups.size() * 2 >= size) {
            size = std::max<std::size_t>(1024, size * 2);
        }
        std::vector<std::uint64_t> bigger(size, kEmptySlot);
        const std::size_t mask = bigger.size() - 1;
        for (std::uint32_t g = 0; g < groups.size(); ++g) {
            const std::uint64_t hash = NameHash({groups[g].name, groups[g].length});
            std::size_t i = hash & mask;
            while (bigger[i] != kEmptySlot) {
                i = (i + 1) & mask;
            }
            bigger[i] = hash >> 32 << 32 | g;
        }
        table.swap(bigger);
        tableStale = false;
    }

    // The entries stored in a batch joined to the groups of their names. Names are split by
    // their hash into partitions, each handled by one thread with a table of its own, so no
    // two threads touch the same group or entry; the shared table is made again on next use.
    void GroupPending() {
        const std::size_t begin = pendingBegin;
        const std::size_t end = begin + pendingHashes.size();
        if (begin == end) {
            return;
        }
        constexpr int kPartitionBits = 6;
        constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;
        const auto partitionOf = [](std::uint64_t hash) {
            return static_cast<std::size_t>(hash >> (64 - kPartitionBits));
        };
        const auto oldGroups = static_cast<std::uint32_t>(groups.size());
        std::vector<std::uint64_t> oldHashes(oldGroups);
        ParallelFor(oldGroups, 1 << 14, [&](std::size_t b, std::size_t e) {
            for (std::size_t g = b; g < e; ++g) {
                oldHashes[g] = NameHash({groups[g].name, groups[g].length});
            }
        });
        std::array<std::size_t, kPartitions> sizes{};
        for (std::uint64_t h : oldHashes) {
            ++sizes[partitionOf(h)];
        }
        // The new entries sorted by partition, each partition's in their order, with what the
        // partition needs of them: so each thread reads its own entries one after the other
        // instead of every entry at random.
        struct Pending {
            std::uint64_t hash;
            const char* name;
            std::uint32_t length;
            std::uint32_t entry;
        };
        const std::size_t n = end - begin;
        const std::size_t chunks = std::max<std::size_t>(1, std::min(WorkerThreads(), n >> 14));
        std::vector<std::array<std::size_t, kPartitions>> at(chunks);
        ParallelFor(chunks, 1, [&](std::size_t cb, std::size_t ce) {
            for (std::size_t c = cb; c < ce; ++c) {
                at[c].fill(0);
                for (std::size_t k = n * c / chunks; k < n * (c + 1) / chunks; ++k) {
                    ++at[c][partitionOf(pendingHashes[k])];
                }
            }
        });
        std::array<std::size_t, kPartitions + 1> partBegin{};
        for (std::size_t p = 0, sum = 0; p < kPartitions; ++p) {
            partBegin[p] = sum;
            for (std::size_t c = 0; c < chunks; ++c) {
                const std::size_t count = at[c][p];
                sizes[p] += count;
                at[c][p] = sum;
                sum += count;
            }
        }
        partBegin[kPartitions] = n;
        const auto sorted = std::make_unique_for_overwrite<Pending[]>(n); // all written below
        ParallelFor(chunks, 1, [&](std::size_t cb, std::size_t ce) {
            for (std::size_t c = cb; c < ce; ++c) {
                for (std::size_t k = n * c / chunks; k < n * (c + 1) / chunks; ++k) {
                    const std::uint64_t hash = pendingHashes[k];
                    const Entry& e = entries[begin + k];
                    sorted[at[c][partitionOf(hash)]++] = {hash, e.name_, e.nameLength_,
                                                          static_cast<std::uint32_t>(begin + k)};
                }
            }
        });
        std::vector<std::uint64_t>().swap(pendingHashes);
        std::array<std::vector<Group>, kPartitions> made;
        ParallelFor(kPartitions, 1, [&](std::size_t pb, std::size_t pe) {
            std::vector<std::uint64_t> local;
            for (std::size_t p = pb; p < pe; ++p) {
                std::size_t size = 16;
                while (size < 2 * sizes[p]) {
                    size *= 2;
                }
                local.assign(size, kEmptySlot);
                const std::size_t mask = size - 1;
                std::vector<Group>& mine = made[p];
                // A slot holds the hash's upper half and a group: an old one below oldGroups,
                // else one made here.
                const auto groupAt = [&](std::uint32_t ref) -> Group& {
                    return ref < oldGroups ? groups[ref] : mine[ref - oldGroups];
                };
                const auto insert = [&](std::uint64_t hash, std::string_view name) {
                    const std::uint64_t tag = hash >> 32 << 32;
                    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
                        const std::uint64_t slot = local[i];
                        if (slot == kEmptySlot) {
                            const auto ref = static_cast<std::uint32_t>(oldGroups + mine.size());
                            mine.push_back(
                                Group{name.data(), static_cast<std::uint32_t>(name.size()), kNone});
                            local[i] = tag | ref;
                            return &mine.back();
                        }
                        Group& g = groupAt(static_cast<std::uint32_t>(slot));
                        if ((slot & ~std::uint64_t{0xFFFFFFFF}) == tag &&
                            std::string_view(g.name, g.length) == name) {
                            return &g;
                        }
                    }
                };
                for (std::uint32_t g = 0; g < oldGroups; ++g) {
                    if (partitionOf(oldHashes[g]) == p) {
                        const std::uint64_t hash = oldHashes[g];
                        const std::uint64_t tag = hash >> 32 << 32;
                        std::size_t i = hash & mask;
                        while (local[i] != kEmptySlot) {
                            i = (i + 1) & mask;
                        }
                        local[i] = tag | g;
                    }
                }
                for (std::size_t i = partBegin[p]; i < partBegin[p + 1]; ++i) {
                    constexpr std::size_t kAhead = 8; // entries a partition links lie apart
                    if (i + kAhead < partBegin[p + 1]) {
                        __builtin_prefetch(&entries[sorted[i + kAhead].entry].nextSameName_, 1);
                    }
                    const Pending& pending = sorted[i];
                    Group* g = insert(pending.hash, {pending.name, pending.length});
                    entries[pending.entry].nextSameName_ = g->head;
                    g->head = pending.entry;
                }
            }
        });
        // The new groups after the old ones, partition by partition, as the partitions made
        // them; each partition's written on a thread of its own.
        std::array<std::size_t, kPartitions + 1> madeBegin{};
        for (std::size_t p = 0; p < kPartitions; ++p) {
            madeBegin[p + 1] = madeBegin[p] + made[p].size();
        }
        groups.Extend(madeBegin[kPartitions]);
        ParallelFor(kPartitions, 1, [&](std::size_t pb, std::size_t pe) {
            for (std::size_t p = pb; p < pe; ++p) {
                for (std::size_t k = 0; k < made[p].size(); ++k) {
                    groups[oldGroups + madeBegin[p] + k] = made[p][k];
                }
                std::vector<Group>().swap(made[p]);
            }
        });
        tableStale = true;
    }

    Key KeyOf(std::uint32_t index, int slot) const {
        const Entry& e = entries[index];
        return Key{slot < 0 ? e.total_ : e.Percent(slot), Order(e), index, slot};
    }

    // The entry of a group that stands under the policy (Entries::All aside).
    std::uint32_t Choose(const Group& g) const {
        std::uint32_t best = kNone;
        for (std::uint32_t i = g.head; i != kNone; i = entries[i].nextSameName_) {
            if (best == kNone) {
                best = i;
                continue;
            }
            const Entry& a = entries[i];
            const Entry& b = entries[best];
            bool better = false;
            switch (options.entries) {
            case Entries::Latest:
                better = Order(a) > Order(b);
                break;
            case Entries::First:
                better = Order(a) < Order(b);
                break;
            case Entries::Best:
                better = a.total_ > b.total_ || (a.total_ == b.total_ && Order(a) < Order(b));
                break;
            case Entries::All:
                break;
            }
            if (better) {
                best = i;
            }
        }
        return best;
    }

    // Sets an entry's standing flag; returns how the count of standing entries moves.
    int Flag(std::uint32_t i, bool standing) {
        std::uint8_t& flags = entries[i].flags_;
        if (standing == ((flags & Entry::kStanding) != 0)) {
            return 0;
        }
        if (standing) {
            flags |= Entry::kStanding;
            return 1;
        }
        flags &= static_cast<std::uint8_t>(~Entry::kStanding);
        return -1;
    }

    void SetStanding(std::uint32_t i, bool standing) {
        standingCount = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(standingCount) +
                                                 Flag(i, standing));
    }

    // Touches the group's entries only, so groups can be stood on several threads at once.
    std::ptrdiff_t Restand(const Group& g) {
        const std::uint32_t keep = options.entries == Entries::All ? kNone : Choose(g);
        std::ptrdiff_t moved = 0;
        for (std::uint32_t i = g.head; i != kNone; i = entries[i].nextSameName_) {
            moved += Flag(i, options.entries == Entries::All || i == keep);
        }
        return moved;
    }

    void InsertKey(int board, const Key& key) {
        Board& b = BoardOf(board);
        const auto at = std::lower_bound(b.keys.begin(), b.keys.end(), key, Before);
        const auto position = static_cast<std::size_t>(at - b.keys.begin());
        if (observer != nullptr) {
            observer->RowAboutToBeInserted(board, position);
        }
        b.keys.insert(at, key);
        b.denseValid = std::min(b.denseValid, position);
        if (observer != nullptr) {
            observer->RowInserted(board, position);
        }
    }

    void RemoveKey(int board, const Key& key) {
        Board& b = BoardOf(board);
        const auto at = std::lower_bound(b.keys.begin(), b.keys.end(), key, Before);
        if (at == b.keys.end() || at->entry != key.entry || at->slot != key.slot) {
            return;
        }
        const auto position = static_cast<std::size_t>(at - b.keys.begin());
        if (observer != nullptr) {
            observer->RowAboutToBeRemoved(board, position);
        }
        b.keys.erase(at);
        b.denseValid = std::min(b.denseValid, position);
        if (observer != nullptr) {
            observer->RowRemoved(board, position);
        }
    }

    template <class Change>
    void OnBoards(std::uint32_t index, Change change) {
        change(kOverall, KeyOf(index, -1));
        const Entry& e = entries[index];
        for (int k = 0; k < 3; ++k) {
            if (e.song_[k] >= 0 && songs[e.song_[k]].built) {
                change(e.song_[k], KeyOf(index, k));
            }
        }
    }

    void Show(std::uint32_t i) {
        OnBoards(i, [this](int board, const Key& key) { InsertKey(board, key); });
    }
    void Hide(std::uint32_t i) {
        OnBoards(i, [this](int board, const Key& key) { RemoveKey(board, key); });
    }

    // Each entry that stands, once, in no particular order.
    template <class Visit>
    void ForStanding(Visit visit) const {
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if ((e.flags_ & Entry::kAlive) != 0 && (e.flags_ & Entry::kStanding) != 0) {
                visit(i, e);
            }
        }
    }

    void Build(int board) {
        Board& b = BoardOf(board);
        Keys().swap(b.keys);
        // The rows of each entry that stands, handed to emit.
        const auto rows = [&](std::uint32_t i, auto&& emit) {
            const Entry& e = entries[i];
            if ((e.flags_ & Entry::kAlive) == 0 || (e.flags_ & Entry::kStanding) == 0) {
                return;
            }
            if (board == kOverall) {
                emit(i, -1);
                return;
            }
            for (int k = 0; k < 3; ++k) {
                if (e.song_[k] == board) {
                    emit(i, k);
                }
            }
        };
        // Counted in pieces side by side, then each piece's keys put in its place.
        const std::size_t n = entries.size();
        const std::size_t pieces = std::max<std::size_t>(1, std::min(WorkerThreads(), n >> 14));
        std::vector<std::size_t> at(pieces + 1, 0);
        ParallelFor(pieces, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                std::size_t found = 0;
                for (std::size_t i = n * p / pieces; i < n * (p + 1) / pieces; ++i) {
                    rows(static_cast<std::uint32_t>(i), [&](std::uint32_t, int) { ++found; });
                }
                at[p + 1] = found;
            }
        });
        for (std::size_t p = 0; p < pieces; ++p) {
            at[p + 1] += at[p];
        }
        b.keys.resize(at[pieces]);
        ParallelFor(pieces, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                Key* out = b.keys.data() + at[p];
                for (std::size_t i = n * p / pieces; i < n * (p + 1) / pieces; ++i) {
                    rows(static_cast<std::uint32_t>(i),
                         [&](std::uint32_t entry, int slot) { *out++ = KeyOf(entry, slot); });
                }
            }
        });
        SortKeys(b.keys);
        b.built = true;
        b.denseValid = 0;
    }

    // How many of the first k rows of the merge of a[0, n) and b[0, m) come from a, where
    // std::merge takes a's row first of two that rank alike.
    static std::size_t SplitAt(const Key* a, std::size_t n, const Key* b, std::size_t m,
                               std::size_t k) {
        std::size_t lo = k > m ? k - m : 0;
        std::size_t hi = std::min(k, n);
        while (lo < hi) {
            const std::size_t i = lo + (hi - lo) / 2;
            if (Before(b[k - i - 1], a[i])) {
                hi = i;
            } else {
                lo = i + 1;
            }
        }
        return lo;
    }

    // Sorted in pieces side by side, then merged pairwise, each merge cut into as many parts
    // as its share of the threads, so that every round keeps them all busy.
    static void SortKeys(Keys& keys) {
        const std::size_t threads = WorkerThreads();
        constexpr std::size_t kSmall = 1 << 16;
        if (keys.size() < kSmall || threads < 2) {
            std::sort(keys.begin(), keys.end(), Before);
            return;
        }
        const std::size_t n = keys.size();
        std::size_t pieces = 1;
        while (pieces < threads) {
            pieces *= 2;
        }
        const auto bound = [&](std::size_t piece) { return n * piece / pieces; };
        ParallelFor(pieces, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                std::sort(keys.begin() + static_cast<std::ptrdiff_t>(bound(p)),
                          keys.begin() + static_cast<std::ptrdiff_t>(bound(p + 1)), Before);
            }
        });
        // Not cleared: every round writes all of it.
        const auto other = std::make_unique_for_overwrite<Key[]>(n);
        Key* from = keys.data();
        Key* to = other.get();
        struct Part {
            std::size_t aBegin, aEnd, bBegin, bEnd, out;
        };
        std::vector<Part> parts;
        for (std::size_t width = 1; width < pieces; width *= 2) {
            parts.clear();
            for (std::size_t first = 0; first < pieces; first += 2 * width) {
                const std::size_t a = bound(first);
                const std::size_t mid = bound(first + width);
                const std::size_t end = bound(first + 2 * width);
                const std::size_t cuts = std::max<std::size_t>(1, threads * (end - a) / n);
                std::size_t i0 = 0;
                std::size_t k0 = 0;
                for (std::size_t c = 1; c <= cuts; ++c) {
                    const std::size_t k = (end - a) * c / cuts;
                    const std::size_t i =
                        c == cuts ? mid - a : SplitAt(from + a, mid - a, from + mid, end - mid, k);
                    parts.push_back({a + i0, a + i, mid + (k0 - i0), mid + (k - i), a + k0});
                    i0 = i;
                    k0 = k;
                }
            }
            ParallelFor(parts.size(), 1, [&](std::size_t begin, std::size_t end) {
                for (std::size_t p = begin; p < end; ++p) {
                    const Part& t = parts[p];
                    std::merge(from + t.aBegin, from + t.aEnd, from + t.bBegin, from + t.bEnd,
                               to + t.out, Before);
                }
            });
            std::swap(from, to);
        }
        if (from != keys.data()) {
            ParallelFor(n, kSmall, [&](std::size_t begin, std::size_t end) {
                std::copy(from + begin, from + end, keys.data() + begin);
            });
        }
    }

    // Everything ranked again from the entries: after a batch, a reset file or new policies.
    // Choosing the entries that stand gives the overall board's rows on the way.
    void Rebuild() {
        GroupPending();
        const std::size_t n = groups.size();
        const std::size_t pieces = std::max<std::size_t>(1, std::min(WorkerThreads(), n >> 14));
        std::vector<Keys> found(pieces);
        std::atomic<std::ptrdiff_t> moved{0};
        ParallelFor(pieces, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                std::ptrdiff_t local = 0;
                found[p].reserve(n / pieces + n / pieces / 8);
                const std::size_t last = n * (p + 1) / pieces;
                for (std::size_t g = n * p / pieces; g < last; ++g) {
                    // Groups lie in order and their entries anywhere: fetch a few groups on.
                    constexpr std::size_t kAhead = 8;
                    if (g + kAhead < last) {
                        const char* e =
                            reinterpret_cast<const char*>(&entries[groups[g + kAhead].head]);
                        __builtin_prefetch(e, 1);
                        __builtin_prefetch(e + sizeof(Entry) - 1, 1); // it may span two lines
                    }
                    local += Restand(groups[g]);
                    for (std::uint32_t i = groups[g].head; i != kNone;
                         i = entries[i].nextSameName_) {
                        if ((entries[i].flags_ & Entry::kStanding) != 0) {
                            found[p].push_back(KeyOf(i, kOverall));
                        }
                    }
                }
                moved += local;
            }
        });
        standingCount =
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(standingCount) + moved);
        for (int board = kOverall; board < SONG_COUNT; ++board) {
            if (board != kOverall && !songs[board].built) {
                continue;
            }
            if (observer != nullptr) {
                observer->AboutToReset(board);
            }
            if (board == kOverall) {
                Board& b = overall;
                std::vector<std::size_t> at(pieces + 1, 0);
                for (std::size_t p = 0; p < pieces; ++p) {
                    at[p + 1] = at[p] + found[p].size();
                }
                Keys().swap(b.keys);
                b.keys.resize(at[pieces]);
                ParallelFor(pieces, 1, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t p = begin; p < end; ++p) {
                        std::copy(found[p].begin(), found[p].end(),
                                  b.keys.begin() + static_cast<std::ptrdiff_t>(at[p]));
                        Keys().swap(found[p]);
                    }
                });
                SortKeys(b.keys);
                b.built = true;
                b.denseValid = 0;
            } else {
                Build(board);
            }
            if (observer != nullptr) {
                observer->Reset(board);
            }
        }
        if (observer != nullptr) {
            observer->ProblemsChanged();
        }
    }

    // The first row whose value equals that of row i, and the row after the last.
    static std::size_t FirstOfValue(const Board& b, std::size_t i) {
        const double v = b.keys[i].value;
        if (i == 0 || b.keys[i - 1].value != v) {
            return i; // most values are alone: no search
        }
        return static_cast<std::size_t>(
            std::partition_point(b.keys.begin(), b.keys.begin() + static_cast<std::ptrdiff_t>(i),
                                 [v](const Key& k) { return k.value > v; }) -
            b.keys.begin());
    }
    static std::size_t EndOfValue(const Board& b, std::size_t i) {
        const double v = b.keys[i].value;
        if (i + 1 == b.keys.size() || b.keys[i + 1].value != v) {
            return i + 1;
        }
        return static_cast<std::size_t>(
            std::partition_point(b.keys.begin() + static_cast<std::ptrdiff_t>(i), b.keys.end(),
                                 [v](const Key& k) { return k.value >= v; }) -
            b.keys.begin());
    }

    std::uint32_t RankOf(Board& b, std::size_t i) {
        if (options.ties == Ties::Competition) {
            return static_cast<std::uint32_t>(FirstOfValue(b, i) + 1);
        }
        if (i >= b.denseValid) { // only readers once counted: the output's threads rely on it
            b.dense.resize(b.keys.size());
            for (std::size_t j = b.denseValid; j <= i; ++j) {
                b.dense[j] = j == 0                                   ? 1
                             : b.keys[j].value == b.keys[j - 1].value ? b.dense[j - 1]
                                                                      : b.dense[j - 1] + 1;
            }
            b.denseValid = i + 1;
        }
        return b.dense[i];
    }

    // Whether another value prints the same text as row i's. Rows of one text lie together, so
    // the rows just outside its run of equal values decide.
    static bool TieBreak(const Board& b, std::size_t i, int board) {
        const std::size_t first = FirstOfValue(b, i);
        const std::size_t end = EndOfValue(b, i);
        const double v = b.keys[i].value;
        return (first > 0 && SameText(b.keys[first - 1].value, v, board)) ||
               (end < b.keys.size() && SameText(v, b.keys[end].value, board));
    }

    // a >= b. Away from a rounding boundary the rounded scaled values decide; near one (within a
    // thousandth of the last printed place, far beyond the error of the scaling) the texts
    // themselves do.
    static bool SameText(double a, double b, int board) {
        if (a == b) {
            return true;
        }
        const int decimals = board == kOverall ? 4 : 2;
        if ((a - b) * (board == kOverall ? 1e4 : 1e2) > 1.0) {
            return false;
        }
        const std::optional<std::int64_t> ua = FixedUnits(a, decimals);
        const std::optional<std::int64_t> ub = FixedUnits(b, decimals);
        if (ua && ub) {
            return *ua == *ub;
        }
        return FormatFixed(a, decimals, 0) == FormatFixed(b, decimals, 0);
    }

    void AddProblem(Problem::Kind kind, FileId file, std::uint32_t line, std::string message) {
        Problem p{kind, Source{file, line, 0}, std::move(message)};
        const auto after = [](const Problem& a, const Problem& b) {
            return a.where.file != b.where.file ? a.where.file < b.where.file
                                                : a.where.line < b.where.line;
        };
        problems.insert(std::upper_bound(problems.begin(), problems.end(), p, after), std::move(p));
    }

    // An entry of its own, made on any thread: all but its name, its links and where its texts
    // are kept; t is made only when the entry has texts to keep, which is rare.
    static Entry Make(FileId file, std::uint32_t line, std::uint32_t part, const ReadEntry& r,
                      const Check& c, std::optional<Texts>& t) {
        const auto texts = [&t]() -> Texts& {
            if (!t) {
                t.emplace();
            }
            return *t;
        };
        Entry e;
        e.file_ = file;
        e.line_ = line;
        e.part_ = static_cast<std::uint16_t>(std::min<std::uint32_t>(part, 0xFFFF));
        e.flags_ = Entry::kAlive;
        if (c.totalChecks) {
            e.flags_ |= Entry::kChecks;
        }
        e.total_ = c.totalChecks ? c.total : r.total;
        if (!(c.totalChecks && c.totalAsPrinted) &&
            TrimPadding(r.totalText) != FixedText(e.total_, 4, 0)) {
            texts().total = std::string(TrimPadding(r.totalText));
            e.flags_ |= Entry::kPrintedTotalDiffers;
        }
        for (int k = 0; k < 3; ++k) {
            const ReadSlot& s = r.slots[k];
            e.song_[k] = static_cast<std::int16_t>(s.song);
            e.score_[k] = s.score;
            double percent = s.percent;
            if (c.percentChecks[k]) {
                e.flags_ |= static_cast<std::uint8_t>(Entry::kSlotChecks << k);
                percent = c.percent[k];
            } else {
                texts().printedPercent[k] = s.percent;
            }
            if (!(c.percentChecks[k] && c.percentAsPrinted[k]) &&
                TrimPadding(s.percentText) != FixedText(percent, 2, 0)) {
                texts().percent[k] = std::string(TrimPadding(s.percentText));
                texts().percentDiffers[k] = true;
            }
            if (s.song < 0) {
                texts().title[k] = std::string(s.title);
            }
        }
        if (t) { // every slot checks without texts, so only then is a maximum not the table's
            for (int k = 0; k < 3; ++k) {
                t->max[k] = r.slots[k].max;
            }
        }
        return e;
    }

    std::uint32_t Store(Entry e, Texts* t, std::string_view name, std::uint64_t hash) {
        if (t != nullptr) {
            texts.push_back(std::move(*t));
            e.texts_ = &texts.back();
        }
        if (batch) {
            // Joined to its group at the end of the batch, on several threads.
            e.name_ = arena.Copy(name);
            e.nameLength_ = static_cast<std::uint32_t>(name.size());
            const auto index = static_cast<std::uint32_t>(entries.size());
            if (pendingHashes.empty()) {
                pendingBegin = index;
            }
            entries.push_back(e);
            pendingHashes.push_back(hash);
            ++aliveCount;
            return index;
        }
        const std::uint32_t g = FindGroup(name, hash);
        e.name_ = groups[g].name;
        e.nameLength_ = groups[g].length;
        std::uint32_t index = 0;
        if (!freeEntries.empty()) {
            index = freeEntries.back();
            freeEntries.pop_back();
            entries[index] = e;
        } else {
            index = static_cast<std::uint32_t>(entries.size());
            entries.push_back(e);
        }
        entries[index].nextSameName_ = groups[g].head;
        groups[g].head = index;
        ++aliveCount;
        if (!batch) {
            Place(g, index);
        }
        return index;
    }

    // The counts and problems of a block, which go into the contest as they are.
    void Account(FileId file, ParsedBlock& b) {
        FileCounts& c = counts.at(file);
        c.lines += b.counts.lines;
        c.read += b.counts.read;
        c.warned += b.counts.warned;
        c.skipped += b.counts.skipped;
        for (ParsedBlock::Note& n : b.notes) {
            AddProblem(n.kind, file, n.line, std::move(n.message));
        }
    }

    void TellProblems(const ParsedBlock& b) {
        if (observer != nullptr) {
            for (std::size_t k = 0; k < b.changes; ++k) {
                observer->ProblemsChanged();
            }
        }
    }

    // A block read on this thread, its entries stored one by one: outside a batch each is
    // ranked as it comes.
    std::size_t Apply(FileId file, ParsedBlock& b) {
        Account(file, b);
        auto texts = b.texts.begin();
        for (std::size_t k = 0; k < b.built.size(); ++k) {
            Texts* t = nullptr;
            if (texts != b.texts.end() && texts->first == k) {
                t = &texts->second;
                ++texts;
            }
            const std::string_view name(b.names.data() + b.nameAt[k], b.built[k].nameLength_);
            Store(b.built[k], t, name, b.hashes[k]);
        }
        TellProblems(b);
        return b.built.size();
    }

    // A block read in a batch, after those before it: its entries wait for GroupPending.
    void Append(FileId file, ParsedBlock& b) {
        Account(file, b);
        for (auto& [k, t] : b.texts) {
            texts.push_back(std::move(t));
            b.built[k].texts_ = &texts.back();
        }
        // The names and the entries are copied into their places by a worker (CopyOut): doing
        // it here would hold up the storing.
        b.storedNames = arena.Take(b.names.size());
        if (pendingHashes.empty()) {
            pendingBegin = static_cast<std::uint32_t>(entries.size());
        }
        entries.Extend(b.built.size(), &b.spans);
        pendingHashes.insert(pendingHashes.end(), b.hashes.begin(), b.hashes.end());
        aliveCount += b.built.size();
        TellProblems(b);
    }

    // A new entry of group g, outside a batch: only the rows that change move.
    void Place(std::uint32_t g, std::uint32_t index) {
        if (options.entries == Entries::All) {
            SetStanding(index, true);
            Show(index);
            return;
        }
        std::uint32_t old = kNone;
        for (std::uint32_t i = groups[g].head; i != kNone; i = entries[i].nextSameName_) {
            if (i != index && (entries[i].flags_ & Entry::kStanding) != 0) {
                old = i;
            }
        }
        const std::uint32_t keep = Choose(groups[g]);
        if (keep == old) {
            return;
        }
        if (old != kNone) {
            Hide(old);
            SetStanding(old, false);
        }
        SetStanding(keep, true);
        Show(keep);
    }
};

Contest::Contest(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->overall.built = true;
}

Contest::~Contest() = default;

FileId Contest::AddFile(std::string name) {
    impl_->files.push_back(std::move(name));
    impl_->counts.emplace_back();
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

std::size_t Contest::Feed(FileId file, std::uint32_t line, std::string_view bytes) {
    Impl::ParsedBlock parsed;
    parsed.Parse(file, line, bytes);
    return impl_->Apply(file, parsed);
}

void Contest::SkipOverlong(FileId file, std::uint32_t line, std::uint64_t bytes) {
    Impl::ParsedBlock parsed;
    parsed.AddOverlong(line, bytes);
    impl_->Apply(file, parsed);
}

std::size_t Contest::FeedText(FileId file, std::string_view text, std::uint32_t& nextLine,
                              bool atEnd) {
    std::size_t taken = atEnd ? text.size() : 0;
    if (!atEnd) {
        for (std::size_t i = text.size(); i > 0; --i) {
            if (text[i - 1] == '\n') {
                taken = i;
                break;
            }
        }
    }
    const std::string_view whole = text.substr(0, taken);
    // In a batch nothing is ranked yet, so the lines are read, checked and made into entries on
    // several threads, in pieces of the text cut at line feeds.
    constexpr std::size_t kPiece = 256 << 10;
    if (!impl_->batch || whole.size() < 2 * kPiece) {
        for (std::size_t at = 0; at < whole.size();) {
            const std::size_t lf = std::min(whole.find('\n', at), whole.size());
            Feed(file, nextLine++, whole.substr(at, lf - at));
            at = lf + 1;
        }
        return taken;
    }
    std::vector<std::size_t> cuts{0};
    for (std::size_t at = kPiece; at < whole.size(); at += kPiece) {
        const std::size_t lf = whole.find('\n', std::max(at, cuts.back()) - 1);
        if (lf == std::string_view::npos || lf + 1 >= whole.size()) {
            break;
        }
        cuts.push_back(lf + 1);
        at = lf + 1;
    }
    cuts.push_back(whole.size());
    std::uint64_t end = 0;
    impl_->AppendInOrder(file, cuts.size() - 1, nextLine, end,
                         [&](std::size_t i, Impl::ParsedBlock& b) {
                             b.Parse(file, 1, whole.substr(cuts[i], cuts[i + 1] - cuts[i]));
                         });
    return taken;
}

std::uint64_t Contest::FeedFile(FileId file, const ReadAt& read, std::uint64_t size,
                                std::uint32_t& nextLine, int& error, std::size_t piece) {
    const bool own = !impl_->batch;
    if (own) {
        BeginBatch();
    }
    piece = std::max<std::size_t>(piece, 1);
    // All of [at, at + length) unless the file ends first; false on a failed read.
    const auto readAll = [&read](std::uint64_t at, char* buffer, std::size_t length,
                                 std::size_t& got, int& failure) {
        got = 0;
        while (got < length) {
            const std::ptrdiff_t n = read(at + got, buffer + got, length - got);
            if (n < 0) {
                failure = static_cast<int>(-n);
                return false;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    // A piece takes the lines that start in it: it reads from the byte before it, to see
    // whether a line starts where it does, and beyond its end for a line that ends further on.
    const auto take = [&](std::size_t i, Impl::ParsedBlock& b) {
        std::vector<char>& buffer = b.bytes;
        const std::uint64_t start = std::uint64_t{i} * piece;
        const std::uint64_t stop = std::min<std::uint64_t>(size, start + piece);
        const std::uint64_t from = start == 0 ? 0 : start - 1;
        buffer.resize(static_cast<std::size_t>(stop - from));
        std::size_t have = 0;
        if (!readAll(from, buffer.data(), buffer.size(), have, b.error)) {
            return;
        }
        std::size_t first = 0;
        if (start > 0) {
            const void* lf = std::memchr(buffer.data(), '\n', have);
            if (lf == nullptr) {
                return; // inside a line that an earlier piece takes
            }
            first = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
        }
        if (first >= have || from + first >= stop) {
            return;
        }
        std::size_t last = have; // the text ends here
        if (have == buffer.size() && buffer[have - 1] != '\n') {
            constexpr std::size_t kMore = 64 << 10;
            for (;;) {
                buffer.resize(have + kMore);
                std::size_t got = 0;
                if (!readAll(from + have, buffer.data() + have, kMore, got, b.error)) {
                    return;
                }
                const void* lf = std::memchr(buffer.data() + have, '\n', got);
                have += got;
                if (lf != nullptr) {
                    last =
                        static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
                    break;
                }
                if (got < kMore) {
                    last = have; // the end of the file, without a line feed
                    break;
                }
            }
        }
        b.Parse(file, 1, std::string_view(buffer.data() + first, last - first));
        b.end = from + last;
    };
    // Room for the names' hashes up front, at a line of 64 bytes (a result line is longer):
    // growing the vector as it fills would copy it over and over on the storing thread.
    impl_->pendingHashes.reserve(impl_->pendingHashes.size() + static_cast<std::size_t>(size / 64));
    std::uint64_t end = 0;
    const std::size_t count = static_cast<std::size_t>((size + piece - 1) / piece);
    error = impl_->AppendInOrder(file, count, nextLine, end, take);
    if (own) {
        EndBatch();
    }
    return end;
}

void Contest::ResetFile(FileId file) {
    Impl& m = *impl_;
    m.GroupPending();
    m.counts.at(file) = FileCounts{};
    std::erase_if(m.problems, [file](const Problem& p) { return p.where.file == file; });
    for (std::size_t i = 0; i < m.groups.size(); ++i) {
        std::uint32_t* link = &m.groups[i].head;
        while (*link != kNone) {
            Entry& e = m.entries[*link];
            if (e.file_ == file) {
                const std::uint32_t dead = *link;
                *link = e.nextSameName_;
                m.SetStanding(dead, false);
                --m.aliveCount;
                e.flags_ = 0;
                m.freeEntries.push_back(dead);
            } else {
                link = &e.nextSameName_;
            }
        }
    }
    m.Rebuild();
}

void Contest::BeginBatch() {
    impl_->batch = true;
}

void Contest::EndBatch() {
    impl_->batch = false;
    impl_->Rebuild();
}

void Contest::SetOptions(Options options) {
    impl_->options = options;
    impl_->Rebuild();
}

const Options& Contest::GetOptions() const {
    return impl_->options;
}

void Contest::SetObserver(Observer* observer) {
    impl_->observer = observer;
}

std::size_t Contest::RowCount(int board) const {
    Impl& m = *impl_;
    Board& b = m.BoardOf(board);
    if (!b.built) {
        m.Build(board);
    }
    return b.keys.size();
}

Row Contest::RowAt(std::size_t position, int board) const {
    Impl& m = *impl_;
    Board& b = m.BoardOf(board);
    if (!b.built) {
        m.Build(board);
    }
    const Key& key = b.keys.at(position);
    // Rows are mostly read in order, and their entries lie anywhere: fetch those a few rows on.
    constexpr std::size_t kAhead = 16;
    if (position + kAhead < b.keys.size()) {
        const char* e = reinterpret_cast<const char*>(&m.entries[b.keys[position + kAhead].entry]);
        __builtin_prefetch(e);
        __builtin_prefetch(e + sizeof(Entry) - 1); // it may span two lines
        __builtin_prefetch(m.entries[b.keys[position + kAhead / 2].entry].name_);
    }
    Row row;
    row.rank = m.RankOf(b, position);
    row.entry = &m.entries[key.entry];
    row.slot = key.slot;
    row.tieBreak = Impl::TieBreak(b, position, board);
    if (row.tieBreak) {
        row.valueText = FormatDouble(key.value);
    } else {
        row.valueText =
            board == kOverall ? row.entry->TotalText() : row.entry->PercentText(row.slot);
    }
    return row;
}

std::vector<int> Contest::PlayedSongs() const {
    std::array<bool, SONG_COUNT> played{};
    impl_->ForStanding([&](std::uint32_t, const Entry& e) {
        for (int k = 0; k < 3; ++k) {
            if (e.Song(k) >= 0) {
                played[e.Song(k)] = true;
            }
        }
    });
    std::vector<int> songs;
    for (int i = 0; i < SONG_COUNT; ++i) {
        if (played[i]) {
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
    for (const FileCounts& c : m.counts) {
        s.lines += c.lines;
        s.read += c.read;
        s.warned += c.warned;
        s.skipped += c.skipped;
    }
    s.entries = m.aliveCount;
    s.superseded = m.aliveCount - m.standingCount;
    s.ranked = m.overall.keys.size();
    return s;
}

std::vector<const Entry*> Contest::Superseded() const {
    // Found in pieces side by side, then sorted by their order keys if need be: entries are
    // mostly stored in order already.
    const Impl& m = *impl_;
    const std::size_t n = m.entries.size();
    const std::size_t pieces = std::max<std::size_t>(1, std::min(WorkerThreads(), n >> 14));
    std::vector<std::vector<std::pair<std::uint64_t, const Entry*>>> found(pieces);
    ParallelFor(pieces, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
            for (std::size_t i = n * p / pieces; i < n * (p + 1) / pieces; ++i) {
                const Entry& e = m.entries[i];
                if ((e.flags_ & Entry::kAlive) != 0 && (e.flags_ & Entry::kStanding) == 0) {
                    found[p].emplace_back(Order(e), &e);
                }
            }
        }
    });
    std::vector<std::pair<std::uint64_t, const Entry*>> all;
    for (auto& f : found) {
        all.insert(all.end(), f.begin(), f.end());
        std::vector<std::pair<std::uint64_t, const Entry*>>().swap(f);
    }
    if (!std::is_sorted(all.begin(), all.end())) {
        std::sort(all.begin(), all.end());
    }
    std::vector<const Entry*> out;
    out.reserve(all.size());
    for (const auto& f : all) {
        out.push_back(f.second);
    }
    return out;
}

} // namespace standings
