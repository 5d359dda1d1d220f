// Records appended to a journal on real files: whole or not at all, one writer at a time, and a
// clear answer where the file cannot take them.

#include "contest/contest.h"
#include "follow/journal_append.h"
#include "system/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using standings::Action;
using standings::Record;

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty asks fs::exists. Binary mode keeps each byte as it lies on disk, which the exact
// comparisons need.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, and the
// bytes are there for the next call. An existing file is cut to nothing and keeps its inode.
void Spit(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The time is left unset, and the id too unless one is given: AppendRecord fills both in. A given
// id is kept, which lets a test find its record again.
Record Verify(std::string id = {}) {
    Record r;
    r.id = std::move(id);
    r.action = Action::Verify;
    r.file = "s.txt";
    r.line = 1;
    r.hash = std::string(64, '0');
    r.who = "desk 1";
    return r;
}

// What follows the last line feed counts as a line of its own: "a\nb" gives "a" and "b", while
// "a\n" gives "a" alone. A torn end would therefore show in the number of lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = text.find('\n', at);
        lines.push_back(text.substr(at, lf - at));
        at = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

class JournalAppend : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed can be the same in several runs, so a fresh record id is added to keep their
        // folders apart.
        dir_ = fs::temp_directory_path() /
               ("journal-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + standings::NewRecordId());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Only the test's own folder is given its permissions back. An empty folder inside it can
        // be removed without write permission of its own, since that needs write permission on its
        // parent.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(JournalAppend, ARecordIsWrittenWholeWithItsIdAndTimeAndReadsBack) {
    Record r = Verify();
    ASSERT_EQ(standings::AppendRecord(Path("s.journal"), r), "");
    EXPECT_EQ(r.id.size(), 16U);
    EXPECT_TRUE(standings::IsRecordTime(r.time)) << r.time;
    EXPECT_EQ(r.time.size(), 25U) << "local time with its offset: " << r.time;
    Record second = Verify();
    ASSERT_EQ(standings::AppendRecord(Path("s.journal"), second), "");
    EXPECT_NE(second.id, r.id);
    const std::string text = Slurp(Path("s.journal"));
    // AppendRecord wrote the id and time into r and second, so formatting them after the call must
    // give the very bytes on disk, in the order of the calls.
    EXPECT_EQ(text, standings::FormatRecord(r) + standings::FormatRecord(second));
}

TEST_F(JournalAppend, ARecordCutShortBeforeIsEndedFirstSoTheNewOneIsWhole) {
    const std::string torn = standings::FormatRecord(Verify("old")).substr(0, 30);
    Spit(Path("s.journal"), torn);
    Record r = Verify("new");
    ASSERT_EQ(standings::AppendRecord(Path("s.journal"), r), "");
    EXPECT_EQ(Slurp(Path("s.journal")), torn + "\n" + standings::FormatRecord(r));
    standings::Contest c;
    const standings::FileId f = c.AddFile(Path("s.txt"));
    std::uint32_t next = 1;
    const std::string text = Slurp(Path("s.journal"));
    c.FeedJournalText(f, text, next, true);
    // The torn line still counts as a record, marked as not read, and does not spoil the one after
    // it.
    ASSERT_EQ(c.JournalRecords(f).size(), 2U);
    EXPECT_FALSE(c.JournalRecords(f)[0].read);
    EXPECT_TRUE(c.JournalRecords(f)[1].read);
}

TEST_F(JournalAppend, WhatCannotBeWrittenSaysWhyAndWritesNothing) {
    Record withdrawal = Verify();
    withdrawal.action = Action::Withdraw;
    // The refusal comes before the journal is created, hence the check that there is no file.
    EXPECT_EQ(standings::AppendRecord(Path("s.journal"), withdrawal),
              "a withdrawal needs a reason");
    EXPECT_FALSE(fs::exists(Path("s.journal")));

    Record r = Verify();
    const std::string why = standings::AppendRecord(Path("gone/s.journal"), r);
    EXPECT_FALSE(why.empty());
#ifndef _WIN32
    EXPECT_EQ(why, "No such file or directory");
#endif
    EXPECT_FALSE(fs::exists(Path("gone")));
}

TEST_F(JournalAppend, TwoWritersAtOnceBothLandWholeEachInItsOrder) {
    constexpr int kEach = 40;
    const std::string journal = Path("s.journal");
    const auto write = [&](char who) {
        for (int i = 0; i < kEach; ++i) {
            // The ids run a0 to a39 and b0 to b39, so each line names its writer and its turn.
            Record r = Verify(std::string(1, who) + std::to_string(i));
            r.who.assign(300, who); // long enough that interleaved writes would show
            if (!standings::AppendRecord(journal, r).empty()) {
                return false;
            }
        }
        return true;
    };
#ifdef _WIN32
    // Two handles, each its own lock, as two programs have them.
    bool a = false;
    bool b = false;
    std::thread first([&] { a = write('a'); });
    std::thread second([&] { b = write('b'); });
    first.join();
    second.join();
    ASSERT_TRUE(a && b);
#else
    std::vector<pid_t> children;
    for (const char who : {'a', 'b'}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // _Exit ends the child here. Returning would let it run the rest of the test and the
            // teardown, removing the folder under its parent.
            std::_Exit(write(who) ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
#endif
    const std::vector<std::string> lines = Lines(Slurp(journal));
    ASSERT_EQ(lines.size(), 2U * kEach);
    // One counter for each writer: the order between the two is free, but each one's own must
    // hold. Lines a0, b0, a1 take the counters from {0, 0} to {1, 0}, {1, 1} and {2, 1}.
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        Record r;
        std::string why;
        ASSERT_TRUE(standings::ParseRecord(line, r, why)) << why << ": " << line;
        const int who = r.id[0] - 'a';
        EXPECT_EQ(r.id.substr(1), std::to_string(next[who]++));
    }
}

#ifndef _WIN32

TEST_F(JournalAppend, AWriterWaitsForTheLockAnotherProgramHolds) {
    const std::string journal = Path("s.journal");
    // The journal must exist first, as the holder opens it without O_CREAT.
    Spit(journal, "");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(journal.c_str(), O_RDWR);
        ::flock(fd, LOCK_EX);
        // The byte goes out only after flock, so the parent starts its append with the lock
        // already taken.
        if (::write(ready[1], "x", 1) != 1) {
            std::_Exit(1);
        }
        ::usleep(300 * 1000);
        // flock is advisory, so the holder can write through a second stream. This cuts the file
        // first: a record appended without waiting would be lost. The lock goes when _Exit closes
        // the descriptor.
        Spit(journal, "held\n"); // what the holder wrote lands before the waiting record
        std::_Exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    Record r = Verify("late");
    EXPECT_EQ(standings::AppendRecord(journal, r), "");
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(Slurp(journal), "held\n" + standings::FormatRecord(r));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(JournalAppend, AFullDiskOrAFolderThatCannotBeWrittenGetsNothingHalf) {
    Record r = Verify();
    // Each write to /dev/full fails with ENOSPC.
    EXPECT_EQ(quelmar::sys::AppendWhole("/dev/full", standings::FormatRecord(r)),
              "No space left on device");

    // A folder this user may not write in: root may write anywhere, so a child of another user
    // tries it.
    fs::create_directory(Path("locked"));
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only root has to change user; exit code 2 tells a failed change from a failed write to
        // the pipe.
        if (::geteuid() == 0 && ::setuid(65534) != 0) {
            std::_Exit(2);
        }
        const std::string why = standings::AppendRecord(Path("locked/s.journal"), r);
        std::_Exit(::write(answer[1], why.data(), why.size()) < 0 ? 1 : 0);
    }
    ::close(answer[1]);
    // Waiting before reading is no deadlock: the short reason fits in the pipe's buffer.
    int status = 0;
    ::waitpid(pid, &status, 0);
    char why[256] = {};
    const ssize_t n = ::read(answer[0], why, sizeof why);
    ::close(answer[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A failed read gives -1, which max turns into an empty string before the cast could make it a
    // huge length.
    EXPECT_EQ(std::string(why, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
              "Permission denied");
    EXPECT_TRUE(fs::is_empty(Path("locked")));
}

TEST_F(JournalAppend, AWriteCutShortIsTakenBackWhole) {
    // The file may grow by a few bytes only: the write stops short, then fails.
    const std::string journal = Path("s.journal");
    Record first = Verify("first");
    ASSERT_EQ(standings::AppendRecord(journal, first), "");
    const std::string before = Slurp(journal);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // SIGXFSZ would by default kill the child at the limit; ignored, it lets the write fail
        // with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for the child alone. With a journal of 200 bytes it would be 210: ten
        // bytes of the second record fit, and they must be gone again afterwards.
        const rlimit limit{before.size() + 10, before.size() + 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Record r = Verify("second");
        std::_Exit(standings::AppendRecord(journal, r) == "File too large" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Slurp(journal), before);
}

#endif

} // namespace
