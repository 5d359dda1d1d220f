// The file follower on real files in a temporary folder: appends in pieces, every way a file is
// cut, replaced or corrected, a file missing and a file that is none, overlong lines, and random
// sequences of all of these against a plain reading of the file.
#include "follow/file_follower.h"

#include "contest/contest.h"
#include "tests/common/sheet_lines.h"
#include "tests/follow/temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using standings::FileFollower;
using standings::kMaxLineBytes;
using State = FileFollower::State;

// The file operations, as the score sheet, an editor or an organiser make them; by the standard
// library, so that they are the same on Windows.

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app); // O_APPEND
    ASSERT_TRUE(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
}

// Cut to nothing and written again: the same inode.
void Overwrite(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
}

// A new file renamed over the old one, as editors save.
void ReplaceByRename(const std::string& path, const std::string& bytes) {
    Overwrite(path + ".new", bytes);
    std::filesystem::rename(path + ".new", path);
}

void PutByte(const std::string& path, std::uint64_t offset, char byte) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(file.seekp(static_cast<std::streamoff>(offset)).put(byte).flush());
}

void Cut(const std::string& path, std::uint64_t size) {
    std::filesystem::resize_file(path, size);
}

void Remove(const std::string& path) {
    ASSERT_TRUE(std::filesystem::remove(path));
}

// The system's reason a follower gives: strerror's text on POSIX; on Windows, FormatMessageW's
// (in the language of the system), which only needs to be there.
void ExpectReason(const FileFollower& follower, [[maybe_unused]] int error) {
#ifdef _WIN32
    EXPECT_FALSE(follower.Reason().empty());
#else
    EXPECT_EQ(follower.Reason(), std::strerror(error));
#endif
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The whole lines of `bytes`, as the follower should hold them.
std::vector<std::string> WholeLines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, lf; (lf = bytes.find('\n', start)) != std::string::npos;
         start = lf + 1) {
        lines.push_back(bytes.substr(start, lf - start));
    }
    return lines;
}

// What the follower handed on: the lines it holds (forgotten on a restart) and, for the tests
// that follow one look after another, "number:text", "number:<overlong bytes>", "<restart>".
class Recorder : public FileFollower::Listener {
public:
    std::vector<std::string> held;
    int restarts = 0;

    void Lines(std::uint64_t firstLine, const std::vector<std::string_view>& lines) override {
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(firstLine, m_next) << "lines handed on out of turn";
        for (std::string_view line : lines) {
            held.emplace_back(line);
            m_events.push_back(
                std::to_string(m_next++) + ":" +
                (line.size() <= 40 ? std::string(line) : "<" + std::to_string(line.size()) + ">"));
        }
    }
    void Overlong(std::uint64_t line, std::uint64_t bytesSoFar) override {
        EXPECT_EQ(line, m_next) << "an overlong line out of turn";
        m_events.push_back(std::to_string(m_next++) + ":<overlong " + std::to_string(bytesSoFar) +
                           ">");
    }
    void Restarted() override {
        held.clear();
        ++restarts;
        m_next = 1;
        m_events.push_back("<restart>");
    }

    // The events since the last call.
    std::vector<std::string> Take() { return std::exchange(m_events, {}); }

private:
    std::uint64_t m_next = 1;
    std::vector<std::string> m_events;
};

using Events = std::vector<std::string>;

class Follower : public quelmar::test::TempFolderTest {};

// A line is handed on once its line feed is there, numbered in its file, its carriage return
// kept; an unfinished line waits however often the file is looked at.
TEST_F(Follower, HandsOnWholeLinesOnly) {
    const std::string path = Path("a.txt");
    FileFollower follower(path);
    Recorder rec;
    EXPECT_EQ(follower.GetState(), State::Waiting);
    Append(path, "first li");
    follower.Check(rec);
    follower.Check(rec);
    EXPECT_EQ(rec.Take(), Events{});
    EXPECT_EQ(follower.Offset(), 0u);
    EXPECT_EQ(follower.GetState(), State::Following);
    Append(path, "ne\nsecond\r\nthi");
    follower.Check(rec);
    EXPECT_EQ(rec.Take(), (Events{"1:first line", "2:second\r"}));
    Append(path, "rd\n\n");
    follower.Check(rec);
    EXPECT_EQ(rec.Take(), (Events{"3:third", "4:"}));
    EXPECT_EQ(follower.LineCount(), 4u);
    EXPECT_EQ(follower.Offset(), Slurp(path).size());
    EXPECT_EQ(follower.Reason(), "");
}

// Every way of taking back what was read is seen at the next look, and the file is read again
// from line 1: once, since the look after it finds nothing new.
TEST_F(Follower, StartsAgainWhenWhatWasReadChanged) {
    const std::string kStart = "one\ntwo\nthree\n";
    struct Case {
        const char* name;
        bool sameInode; // the change keeps the file's inode, so only its bytes can tell
        std::function<void(const std::string&)> change;
        Events after;
    };
    const Case cases[] = {
        {"cut by truncation", true, [](const std::string& p) { Cut(p, 4); }, {"1:one"}},
        {"cut inside a line", true, [](const std::string& p) { Cut(p, 6); }, {"1:one"}},
        {"truncated to nothing", true, [](const std::string& p) { Cut(p, 0); }, {}},
        {"replaced by rename",
         false,
         [](const std::string& p) { ReplaceByRename(p, "uno\ndos\n"); },
         {"1:uno", "2:dos"}},
        {"one byte changed in place",
         true,
         [](const std::string& p) { PutByte(p, 5, 'W'); },
         {"1:one", "2:tWo", "3:three"}},
        {"a line feed changed in place",
         true,
         [](const std::string& p) { PutByte(p, 3, ' '); },
         {"1:one two", "2:three"}},
        {"written again to the same length",
         true,
         [](const std::string& p) { Overwrite(p, "uno\ndos\ntrex\n"); },
         {"1:uno", "2:dos", "3:trex"}},
        {"written again, longer",
         true,
         [](const std::string& p) { Overwrite(p, "ONE\ntwo\nthree\nfour\n"); },
         {"1:ONE", "2:two", "3:three", "4:four"}},
        {"deleted and created again",
         false,
         [](const std::string& p) {
             Remove(p);
             Append(p, "again\n");
         },
         {"1:again"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        Append(path, kStart);
        FileFollower follower(path);
        Recorder rec;
        follower.Check(rec);
        EXPECT_EQ(rec.Take(), (Events{"1:one", "2:two", "3:three"}));
        const std::uint64_t inode = Inode(path);
        c.change(path);
        if (c.sameInode) {
            ASSERT_EQ(Inode(path), inode) << "the change was to keep the inode";
        }
        follower.Check(rec);
        Events expected{"<restart>"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(rec.Take(), expected);
        follower.Check(rec);
        EXPECT_EQ(rec.Take(), Events{});
        EXPECT_EQ(follower.GetState(), State::Following);
    }
}

// A correction of a few bytes anywhere in a contest of 3,000 result lines, size and inode kept,
// is seen at the next look; an append after it is no restart.
TEST_F(Follower, SeesACorrectionDeepInAContestFile) {
    const std::string path = Path("contest.txt");
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes += quelmar::test::LineOf("Entrant " + std::to_string(i),
                                       {{{i % 20, 1000u + i}, {(i + 1) % 20, 2000u}, {3, 3000u}}}) +
                 "\r\n";
    }
    Append(path, bytes);
    FileFollower follower(path);
    Recorder rec;
    follower.Check(rec);
    ASSERT_EQ(rec.held.size(), 3000u);
    rec.Take();
    const std::size_t at = bytes.find("Entrant 1717 ") + 8;
    PutByte(path, at, '9'); // "Entrant 9717"
    follower.Check(rec);
    const Events events = rec.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "<restart>");
    EXPECT_EQ(rec.held, WholeLines(Slurp(path)));
    Append(path, "next\n");
    follower.Check(rec);
    EXPECT_EQ(rec.Take(), Events{"3001:next"});
}

// A look after an append event reads the new lines without reading the whole file back; the
// next look that compares still sees a correction made before or with the append.
TEST_F(Follower, ACorrectionIsSeenByTheNextLookThatCompares) {
    const std::string path = Path("a.txt");
    Append(path, "Ann 1\nBob 2\n");
    FileFollower follower(path);
    Recorder rec;
    follower.Check(rec);
    rec.Take();
    PutByte(path, 4, '7'); // "Ann 7"
    Append(path, "Cy 3\n");
    follower.Check(rec, FileFollower::Compare::Later);
    EXPECT_EQ(rec.Take(), (Events{"3:Cy 3"}));
    Append(path, "Dee 4\n");
    follower.Check(rec, FileFollower::Compare::Later);
    EXPECT_EQ(rec.Take(), (Events{"4:Dee 4"}));
    follower.Check(rec);
    EXPECT_EQ(rec.Take(), (Events{"<restart>", "1:Ann 7", "2:Bob 2", "3:Cy 3", "4:Dee 4"}));
    follower.Check(rec);
    EXPECT_EQ(rec.Take(), Events{});
}

// Not there is Missing, with the system's reason, until the file comes; while it is away, what
// was read is not taken back.
TEST_F(Follower, MissingUntilItAppears) {
    const std::string path = Path("a.txt");
    FileFollower follower(path);
    Recorder rec;
    follower.Check(rec);
    EXPECT_EQ(follower.GetState(), State::Missing);
    ExpectReason(follower, ENOENT);
    Append(path, "one\n");
    follower.Check(rec);
    EXPECT_EQ(follower.GetState(), State::Following);
    EXPECT_EQ(follower.Reason(), "");
    EXPECT_EQ(rec.Take(), Events{"1:one"});
    Remove(path);
    follower.Check(rec);
    EXPECT_EQ(follower.GetState(), State::Missing);
    EXPECT_EQ(rec.Take(), Events{});
    EXPECT_EQ(rec.held, std::vector<std::string>{"one"});

    // A folder in the path that is a file is the file missing too.
    Append(Path("plain"), "");
    FileFollower under(Path("plain") + "/a.txt");
    under.Check(rec);
    EXPECT_EQ(under.GetState(), State::Missing);
    ExpectReason(under, ENOTDIR);
}

// A folder or a FIFO where the file should be fails the look at once (a FIFO without a writer
// would block a reader), and a file put back in its place is read from its start.
TEST_F(Follower, NotARegularFile) {
    FileFollower folder(Path(""));
    Recorder rec;
    folder.Check(rec);
    EXPECT_EQ(folder.GetState(), State::Failed);
    ExpectReason(folder, EISDIR);

    const std::string path = Path("a.txt");
    Append(path, "one\n");
    FileFollower follower(path);
    follower.Check(rec);
    EXPECT_EQ(rec.Take(), Events{"1:one"});
#ifndef _WIN32 // a FIFO has no name in a Windows folder
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::filesystem::rename(Path("fifo"), path);
    follower.Check(rec);
    EXPECT_EQ(follower.GetState(), State::Failed);
    EXPECT_EQ(follower.Reason(), "not a regular file");
#endif
    ReplaceByRename(path, "uno\n");
    follower.Check(rec);
    EXPECT_EQ(follower.GetState(), State::Following);
    EXPECT_EQ(rec.Take(), (Events{"<restart>", "1:uno"}));
}

// A line longer than kMaxLineBytes is counted once and said once, whether it comes whole or in
// pieces; the line at the limit is handed on whole.
TEST_F(Follower, OverlongLineCountsOnce) {
    const std::string kLimit(kMaxLineBytes, 'x');
    const std::string over = "2:<overlong " + std::to_string(kMaxLineBytes + 1) + ">";
    struct Case {
        const char* name;
        std::vector<std::string> appends; // a look after each
        std::vector<Events> seen;
    };
    const Case cases[] = {
        {"at the limit", {"a\n" + kLimit + "\nb\n"}, {{"1:a", "2:<65536>", "3:b"}}},
        {"whole in one read", {"a\n" + kLimit + "y\nb\n"}, {{"1:a", over, "3:b"}}},
        {"in pieces",
         {"a\n" + kLimit.substr(10), std::string(10, 'x'), "y", std::string(3 << 20, 'z'), "\nb\n"},
         {{"1:a"}, {}, {over}, {}, {"3:b"}}},
        {"its line feed alone", {"a\n" + kLimit + "y", "\n", "b\n"}, {{"1:a", over}, {}, {"3:b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        FileFollower follower(path);
        Recorder rec;
        for (std::size_t i = 0; i < c.appends.size(); ++i) {
            SCOPED_TRACE(i);
            Append(path, c.appends[i]);
            follower.Check(rec);
            EXPECT_EQ(rec.Take(), c.seen[i]);
        }
        EXPECT_EQ(follower.LineCount(), 3u);
        EXPECT_EQ(follower.Offset(), Slurp(path).size());
    }
}

// What a look read is not kept: after megabytes of lines, or of one endless line, the follower
// holds no more than its small buffer for reading back.
TEST_F(Follower, GivesMemoryBackAfterALargeRead) {
    const std::string lines = Path("lines.txt");
    std::string bytes;
    while (bytes.size() < (3u << 20)) {
        bytes += "a line of some length, as a result line is, or nearly\n";
    }
    Append(lines, bytes);
    const std::string endless = Path("endless.txt");
    Append(endless, std::string(3 << 20, 'x'));
    for (const std::string& path : {lines, endless}) {
        SCOPED_TRACE(path);
        FileFollower follower(path);
        Recorder rec;
        follower.Check(rec);
        EXPECT_EQ(follower.GetState(), State::Following);
        EXPECT_LE(follower.BufferCapacity(), std::size_t{128} << 10);
    }
}

// Random sequences of what can happen to a followed file, a look after each step: the lines the
// follower has handed on (forgotten at each restart) are the file's whole lines as it stands,
// and, while the file is away, the ones it had. An append to the file is never a restart.
class FollowerModel : public Follower, public ::testing::WithParamInterface<unsigned> {};

TEST_P(FollowerModel, HoldsTheFilesWholeLines) {
    std::mt19937 random(GetParam());
    const auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    const auto someLines = [&] {
        std::string text;
        for (std::size_t i = pick(4); i > 0; --i) {
            text +=
                std::string(1 + pick(30), char('a' + pick(26))) + (pick(4) == 0 ? "\r\n" : "\n");
        }
        return text;
    };
    const std::string path = Path("a.txt");
    FileFollower follower(path);
    Recorder rec;
    bool there = false;
    std::string unfinished; // the rest of a line left without its line feed

    for (int step = 0; step < 300; ++step) {
        const std::string before = there ? Slurp(path) : "";
        std::string what;
        switch (pick(there ? 9 : 2)) {
        case 0: // created (again), or appended to
        case 1:
            what = "append lines";
            Append(path, someLines());
            break;
        case 2:
            what = "append part of a line";
            Append(path, "partial");
            unfinished = " finished\n";
            break;
        case 3:
            what = "finish the line";
            Append(path, unfinished.empty() ? "\n" : unfinished);
            unfinished.clear();
            break;
        case 4:
            what = "cut";
            Cut(path, pick(before.size() + 1));
            break;
        case 5:
            what = "truncate to nothing";
            Cut(path, 0);
            break;
        case 6:
            what = "replace by rename";
            ReplaceByRename(path, someLines());
            break;
        case 7: {
            what = "change one byte in place";
            if (before.empty()) {
                continue;
            }
            const std::size_t at = pick(before.size());
            PutByte(path, at, before[at] == 'q' ? 'Q' : before[at] == '\n' ? 'n' : 'q');
            break;
        }
        case 8:
            what = "delete";
            Remove(path);
            break;
        }
        const bool appended = there && (what.rfind("append", 0) == 0 || what == "finish the line");
        there = what != "delete";
        const std::vector<std::string> had = rec.held;
        const int restarts = rec.restarts;
        follower.Check(rec);
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        if (there) {
            ASSERT_EQ(follower.GetState(), State::Following);
            ASSERT_EQ(rec.held, WholeLines(Slurp(path)));
            ASSERT_EQ(follower.LineCount(), rec.held.size());
            if (appended) {
                ASSERT_EQ(rec.restarts, restarts) << "an append taken for a change";
            }
        } else {
            ASSERT_EQ(follower.GetState(), State::Missing);
            ASSERT_EQ(rec.held, had);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FollowerModel, ::testing::Values(1u, 2u, 3u, 20261218u, 77u));

} // namespace
