// Four processes append to one file at once, each retrying while another holds
// the lock: every line arrives whole, once, in its writer's order.
#include "export/result_file.h"
#include "platform/file.h"
#include "tests/export/test_files.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using quelmar::test::ReadBytes;
using quelmar::test::TempDir;

namespace {

constexpr int kWriters = 4;
constexpr int kLinesEach = 2000;

// Lines of different lengths, so that a torn or interleaved one cannot pass.
std::string Line(int writer, int n) {
    return "writer " + std::to_string(writer) + " line " + std::to_string(n) + " " +
           std::string(static_cast<std::size_t>(n % 37), static_cast<char>('a' + writer)) + "\n";
}

[[noreturn]] void Writer(const std::string& path, int writer, int start) {
    char go;
    if (::read(start, &go, 1) != 0) { // the parent closes its end: everyone starts
        ::_exit(4);
    }
    for (int n = 0; n < kLinesEach; ++n) {
        const std::string line = Line(writer, n);
        for (;;) {
            try {
                AppendLineToFile(path, line.c_str());
                break;
            } catch (const CFileException& e) {
                if (e.m_cause != CFileException::sharingViolation) {
                    ::_exit(5);
                }
                ::sched_yield();
            }
        }
    }
    ::_exit(0);
}

TEST(ReliabilityTest, FourProcessesAppendEightThousandWholeLines) {
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::string path = dir.Path("contest.txt");
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            Writer(path, w, start[0]);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }

    const auto bytes = ReadBytes(path);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_FALSE(bytes->empty());
    EXPECT_EQ(bytes->back(), '\n');
    std::vector<int> next(kWriters, 0);
    std::istringstream in(*bytes);
    int lines = 0;
    for (std::string text; std::getline(in, text); ++lines) {
        int writer = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "writer %d line %d", &writer, &n), 2)
            << "line " << lines << ": " << text;
        ASSERT_TRUE(writer >= 0 && writer < kWriters) << text;
        ASSERT_EQ(n, next[static_cast<std::size_t>(writer)]) << "lost or repeated: " << text;
        ASSERT_EQ(text + "\n", Line(writer, n)) << "torn line " << lines;
        ++next[static_cast<std::size_t>(writer)];
    }
    EXPECT_EQ(lines, kWriters * kLinesEach);
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(next[static_cast<std::size_t>(w)], kLinesEach) << "writer " << w;
    }
}

} // namespace
