// Faults the machine does not give on demand (EIO, a failing flush or close),
// and the order of the calls, through the table of system calls under CFile;
// the calls not replaced stay real.
#include "export/result_file.h"
#include "platform/file.h"
#include "platform/qt/file_syscalls.h"
#include "tests/export/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using quelmar::test::ReadBytes;
using quelmar::test::TempDir;
using quelmar::test::WriteBytes;
using Trail = std::vector<std::string>;

namespace {

struct Calls {
    int opens = 0; // descriptors handed out, the folder's among them
    int writes = 0;
    int closes = 0;
    std::size_t bytesAsked = 0;
    int openFlags = 0; // of the last open of a file
    // The calls on descriptors, in order: "write", "fdatasync", "fsync
    // folder", "close".
    std::vector<std::string> trail;
};
Calls g_calls;

bool IsFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int CountingOpen(const char* path, int flags, mode_t mode) {
    const int fd = RealFileSyscalls().pfnOpen(path, flags, mode);
    if (fd >= 0) {
        ++g_calls.opens;
        if ((flags & O_DIRECTORY) == 0) {
            g_calls.openFlags = flags;
        }
    }
    return fd;
}
int CountingFdatasync(int fd) {
    g_calls.trail.push_back("fdatasync");
    return RealFileSyscalls().pfnFdatasync(fd);
}
int CountingFsync(int fd) {
    g_calls.trail.push_back(IsFolder(fd) ? "fsync folder" : "fsync");
    return RealFileSyscalls().pfnFsync(fd);
}
int FailingFdatasync(int) {
    g_calls.trail.push_back("fdatasync");
    errno = EIO;
    return -1;
}
int FailingFsync(int) {
    g_calls.trail.push_back("fsync");
    errno = EIO;
    return -1;
}
ssize_t CountingWrite(int fd, const void* buf, size_t count) {
    ++g_calls.writes;
    g_calls.trail.push_back("write");
    g_calls.bytesAsked += count;
    return RealFileSyscalls().pfnWrite(fd, buf, count);
}
ssize_t FailingWrite(int, const void*, size_t count) {
    ++g_calls.writes;
    g_calls.bytesAsked += count;
    errno = EIO;
    return -1;
}
// Another program that appends without taking the lock, just before the line
// is written.
std::string g_intruderPath;
ssize_t IntrudingWrite(int fd, const void* buf, size_t count) {
    const int other = ::open(g_intruderPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (other >= 0) {
        (void)!::write(other, "intruder\n", 9);
        ::close(other);
    }
    return CountingWrite(fd, buf, count);
}

// What the next write calls do, in turn: EINTR before any byte (kInterrupt) or
// take at most this many bytes; once the script is used up, the real call.
constexpr int kInterrupt = 0;
std::vector<int> g_writeScript;
ssize_t ScriptedWrite(int fd, const void* buf, size_t count) {
    if (g_writeScript.empty()) {
        return CountingWrite(fd, buf, count);
    }
    const int step = g_writeScript.front();
    g_writeScript.erase(g_writeScript.begin());
    if (step == kInterrupt) {
        ++g_calls.writes;
        errno = EINTR;
        return -1;
    }
    return CountingWrite(fd, buf, std::min(count, static_cast<size_t>(step)));
}

int CountingClose(int fd) {
    ++g_calls.closes;
    if (!IsFolder(fd)) {
        g_calls.trail.push_back("close");
    }
    return RealFileSyscalls().pfnClose(fd);
}
int FailingClose(int fd) {
    ++g_calls.closes;
    g_calls.trail.push_back("close");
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
        sys.pfnFdatasync = CountingFdatasync;
        sys.pfnFsync = CountingFsync;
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

// Reported as saved only once the disk has it: the data is flushed before the
// file is let go of, and a new file's folder too, so that its name survives.
TEST_F(SeamTest, LineIsFlushedBeforeTheFileIsLetGo) {
    AppendLineToFile(path, "first\n");
    EXPECT_EQ(g_calls.trail, (Trail{"write", "fdatasync", "fsync folder", "close"}));
    EXPECT_EQ(g_calls.closes, g_calls.opens);

    g_calls.trail.clear();
    AppendLineToFile(path, "second\n");
    EXPECT_EQ(g_calls.trail, (Trail{"write", "fdatasync", "close"}))
        << "the folder of a file that existed already was flushed";
    EXPECT_EQ(ReadBytes(path), "first\nsecond\n");
}

// A signal that interrupts the write, before its first byte or after some, or a
// write that takes part of the bytes, is no failure: the rest is handed over
// again until the line is in whole.
TEST_F(SeamTest, InterruptedAndPartialWritesAreCompleted) {
    struct Case {
        const char* name;
        std::vector<int> script;
        int writes;
    };
    const Case cases[] = {
        {"interrupted before any byte", {kInterrupt}, 2},
        {"interrupted twice after a part", {4, kInterrupt, kInterrupt}, 4},
        {"three bytes at a time", {3, 3, 3, 3}, 5},
    };
    const std::string line = "75.0000 line\n"; // 13 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, "old\n");
        g_calls = {};
        g_writeScript = c.script;
        CurrentFileSyscalls().pfnWrite = ScriptedWrite;
        const auto error = AppendError(line.c_str());
        EXPECT_FALSE(error.has_value()) << error->GetErrorMessage();
        EXPECT_EQ(g_calls.writes, c.writes);
        EXPECT_EQ(ReadBytes(path), "old\n" + line);
    }
}

// Append mode: the system finds the end at the moment of the write.
TEST_F(SeamTest, FileIsOpenedForAppending) {
    AppendLineToFile(path, "line\n");
    EXPECT_NE(g_calls.openFlags & O_APPEND, 0);
}

// Bytes that another program appends between the open and the write are not
// overwritten; and a rollback takes out this line alone.
TEST_F(SeamTest, AppenderWithoutTheLockIsNeitherOverwrittenNorCut) {
    g_intruderPath = path;
    WriteBytes(path, "old\n");
    CurrentFileSyscalls().pfnWrite = IntrudingWrite;
    AppendLineToFile(path, "line\n");
    EXPECT_EQ(ReadBytes(path), "old\nintruder\nline\n");

    CurrentFileSyscalls().pfnFdatasync = FailingFdatasync;
    EXPECT_TRUE(AppendError("again\n").has_value());
    EXPECT_EQ(ReadBytes(path), "old\nintruder\nline\nintruder\n");
}

// A flush that fails is a write that failed: the line is taken out again and
// the cause reported, for the file's data and for a new file's folder alike.
TEST_F(SeamTest, FailingFlushIsRolledBackAndReported) {
    struct Case {
        const char* name;
        bool fileExists;
        void (*inject)(FileSyscalls&);
    };
    const Case cases[] = {
        {"data", true, [](FileSyscalls& sys) { sys.pfnFdatasync = FailingFdatasync; }},
        {"folder of a new file", false, [](FileSyscalls& sys) { sys.pfnFsync = FailingFsync; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        if (c.fileExists) {
            WriteBytes(path, "old\n");
        }
        g_calls = {};
        c.inject(CurrentFileSyscalls());
        const auto error = AppendError("line\n");
        CurrentFileSyscalls().pfnFdatasync = CountingFdatasync;
        CurrentFileSyscalls().pfnFsync = CountingFsync;
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->m_cause, CFileException::hardIO);
        EXPECT_EQ(error->m_lOsError, EIO);
        EXPECT_EQ(error->m_strFileName, path);
        EXPECT_EQ(g_calls.writes, 1);
        EXPECT_EQ(g_calls.closes, g_calls.opens) << "a descriptor was left open";
        EXPECT_EQ(ReadBytes(path), c.fileExists ? "old\n" : "");
    }
}

// A new file whose first append failed exists all the same, its name perhaps
// not yet on the disk: the next append flushes the folder, and once that has
// succeeded, appends leave the folder alone again.
TEST_F(SeamTest, FolderOfANewFileIsFlushedByALaterAppendUntilItSucceeds) {
    struct Case {
        const char* name;
        void (*inject)(FileSyscalls&);
        Trail failed; // the calls of the failing appends
    };
    const Case cases[] = {
        {"the folder's flush fails",
         [](FileSyscalls& sys) { sys.pfnFsync = FailingFsync; },
         {"write", "fdatasync", "fsync", "close"}},
        {"the write fails", [](FileSyscalls& sys) { sys.pfnWrite = FailingWrite; }, {"close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        c.inject(CurrentFileSyscalls());
        for (int attempt = 0; attempt < 2; ++attempt) {
            g_calls.trail.clear();
            EXPECT_TRUE(AppendError("line\n").has_value());
            EXPECT_EQ(g_calls.trail, c.failed) << "attempt " << attempt;
        }
        CurrentFileSyscalls().pfnWrite = CountingWrite;
        CurrentFileSyscalls().pfnFsync = CountingFsync;

        g_calls.trail.clear();
        AppendLineToFile(path, "first\n");
        EXPECT_EQ(g_calls.trail, (Trail{"write", "fdatasync", "fsync folder", "close"}));
        g_calls.trail.clear();
        AppendLineToFile(path, "second\n");
        EXPECT_EQ(g_calls.trail, (Trail{"write", "fdatasync", "close"}));
        EXPECT_EQ(ReadBytes(path), "first\nsecond\n");
    }
}

// Once the line is flushed it is stored: a close that fails afterwards is no
// failure of the append, which would have the organiser save a second copy.
TEST_F(SeamTest, FailingCloseAfterTheFlushKeepsTheLineAndReportsNothing) {
    WriteBytes(path, "old\n");
    CurrentFileSyscalls().pfnClose = FailingClose;
    EXPECT_FALSE(AppendError("line\n").has_value());
    EXPECT_EQ(g_calls.closes, 1) << "a released descriptor was closed again";
    EXPECT_EQ(g_calls.trail, (Trail{"write", "fdatasync", "close"}));
    EXPECT_EQ(ReadBytes(path), "old\nline\n");
}

} // namespace
