// Faults the machine does not give on demand (EIO, a failing close), through
// the table of system calls under CFile; the calls not replaced stay real.
#include "export/result_file.h"
#include "platform/file.h"
#include "platform/file_syscalls.h"
#include "tests/export/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <unistd.h>

using quelmar::test::ReadBytes;
using quelmar::test::TempDir;
using quelmar::test::WriteBytes;

namespace {

struct Calls {
    int opens = 0;
    int writes = 0;
    int closes = 0;
    std::size_t bytesAsked = 0;
};
Calls g_calls;

int CountingOpen(const char* path, int flags, mode_t mode) {
    ++g_calls.opens;
    return RealFileSyscalls().pfnOpen(path, flags, mode);
}
ssize_t CountingWrite(int fd, const void* buf, size_t count) {
    ++g_calls.writes;
    g_calls.bytesAsked += count;
    return RealFileSyscalls().pfnWrite(fd, buf, count);
}
ssize_t FailingWrite(int, const void*, size_t count) {
    ++g_calls.writes;
    g_calls.bytesAsked += count;
    errno = EIO;
    return -1;
}
int CountingClose(int fd) {
    ++g_calls.closes;
    return RealFileSyscalls().pfnClose(fd);
}
int FailingClose(int fd) {
    ++g_calls.closes;
    RealFileSyscalls().pfnClose(fd); // Linux releases the descriptor anyway
    errno = EIO;
    return -1;
}

class SeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Valid());
        g_calls = {};
        FileSyscalls& sys = CurrentFileSyscalls();
        sys.pfnOpen = CountingOpen;
        sys.pfnWrite = CountingWrite;
        sys.pfnClose = CountingClose;
    }
    void TearDown() override { CurrentFileSyscalls() = RealFileSyscalls(); }

    std::optional<CFileException> AppendError(const char* line) {
        try {
            AppendLineToFile(path, line);
        } catch (const CFileException& e) {
            return e;
        }
        return std::nullopt;
    }

    TempDir dir;
    std::string path = dir.Path("results.txt");
};

TEST_F(SeamTest, LineReachesTheFileInOneWrite) {
    AppendLineToFile(path, "first line\n");
    EXPECT_EQ(g_calls.writes, 1);
    EXPECT_EQ(g_calls.bytesAsked, 11U);
    EXPECT_EQ(g_calls.closes, g_calls.opens);
}

TEST_F(SeamTest, EmptyLineMakesNoWriteCall) {
    AppendLineToFile(path, "");
    EXPECT_EQ(g_calls.writes, 0);
    EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(SeamTest, HardwareErrorOnWriteIsReportedOnceAndLeavesTheFile) {
    WriteBytes(path, "old\n");
    CurrentFileSyscalls().pfnWrite = FailingWrite;
    const auto error = AppendError("line\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->m_cause, CFileException::hardIO);
    EXPECT_EQ(error->m_lOsError, EIO);
    EXPECT_EQ(error->GetErrorMessage(),
              "A hardware I/O error was reported while accessing " + path + ".");
    EXPECT_EQ(g_calls.writes, 1) << "the buffered bytes were written a second time";
    EXPECT_EQ(g_calls.closes, g_calls.opens) << "the file was left open";
    EXPECT_EQ(ReadBytes(path), "old\n");
}

// The line reached the file before close failed: it stays, and the failure is
// reported with the file's path.
TEST_F(SeamTest, FailingCloseIsReportedWithThePath) {
    CurrentFileSyscalls().pfnClose = FailingClose;
    const auto error = AppendError("line\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->m_cause, CFileException::hardIO);
    EXPECT_EQ(error->m_strFileName, path);
    EXPECT_EQ(g_calls.closes, 1) << "a released descriptor was closed again";
    EXPECT_EQ(ReadBytes(path), "line\n");
}

} // namespace
