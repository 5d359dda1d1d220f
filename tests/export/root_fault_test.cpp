// Failures only root can set up for real: file systems mounted by the test
// and a process running as another user.
#include "export/result_file.h"
#include "platform/file.h"
#include "tests/export/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using quelmar::test::AppendError;
using quelmar::test::ReadBytes;
using quelmar::test::TempDir;
using quelmar::test::WriteBytes;

namespace {

// A 16 KiB tmpfs (four pages) mounted on a folder of the test's own.
class TinyTmpfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to mount a tmpfs (run the tests as root)";
        }
        ASSERT_TRUE(dir.Valid());
        mountPoint = dir.Path("mnt");
        ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            EXPECT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }
    void RemountReadOnly() {
        ASSERT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=16k"),
                  0)
            << std::strerror(errno);
    }

    TempDir dir;
    std::string mountPoint;
    bool mounted = false;
};

// 10 bytes are left: the write takes them and falls short, and the rest, handed
// over again, meets the full disk. The file must end as it began, with no piece
// of the line.
TEST_F(TinyTmpfsTest, ShortWriteIsRolledBackAndReportedAsDiskFull) {
    const std::string path = mountPoint + "/results.txt";
    const std::string before(16 * 1024 - 10, 'o');
    WriteBytes(path, before);
    ASSERT_EQ(ReadBytes(path)->size(), before.size()) << "the tmpfs holds less than expected";

    const std::string line(100, 'n');
    const auto error = AppendError(path, (line + "\n").c_str());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->m_cause, CFileException::diskFull);
    EXPECT_EQ(error->m_lOsError, ENOSPC);
    EXPECT_EQ(error->GetErrorMessage(), "Disk full while accessing " + path + ".");
    EXPECT_EQ(ReadBytes(path), before);

    // A line that fits still goes in behind the old bytes.
    AppendLineToFile(path, "ok\n");
    EXPECT_EQ(ReadBytes(path), before + "ok\n");
}

TEST_F(TinyTmpfsTest, ReadOnlyMountIsAccessDenied) {
    const std::string path = mountPoint + "/results.txt";
    WriteBytes(path, "old\n");
    RemountReadOnly();
    for (const std::string& target : {path, mountPoint + "/new.txt"}) {
        SCOPED_TRACE(target);
        const auto error = AppendError(target, "line\n");
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->m_cause, CFileException::accessDenied);
        EXPECT_EQ(error->m_lOsError, EROFS);
        EXPECT_EQ(error->GetErrorMessage(), "Access to " + target + " was denied.");
    }
    EXPECT_EQ(ReadBytes(path), "old\n");
    EXPECT_FALSE(ReadBytes(mountPoint + "/new.txt").has_value());
}

// An append-only file (chattr +a) takes lines added at its end, which is all
// an append does.
TEST(AppendOnlyTest, AppendOnlyFileTakesTheLine) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mark a file append-only (run the tests as root)";
    }
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::string path = dir.Path("results.txt");
    WriteBytes(path, "old\n");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto setAppendOnly = [fd](bool on) {
        int attrs = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &attrs) != 0) {
            return false;
        }
        attrs = on ? attrs | FS_APPEND_FL : attrs & ~FS_APPEND_FL;
        return ::ioctl(fd, FS_IOC_SETFLAGS, &attrs) == 0;
    };
    if (!setAppendOnly(true)) {
        const int nErrno = errno;
        ::close(fd);
        GTEST_SKIP() << "this file system has no append-only files: " << std::strerror(nErrno);
    }
    const auto error = AppendError(path, "line\n");
    EXPECT_TRUE(setAppendOnly(false)); // so that the folder can be removed
    ::close(fd);
    EXPECT_FALSE(error.has_value()) << error->GetErrorMessage();
    EXPECT_EQ(ReadBytes(path), "old\nline\n");
}

// Appends `line` to `path` in a child running as nobody; answers what it
// caught as "cause errno message", or "nothing thrown".
std::string AppendAsNobody(const std::string& path, const char* line) {
    const passwd* nobody = ::getpwnam("nobody");
    int report[2];
    if (nobody == nullptr || ::pipe(report) != 0) {
        return "no child";
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    if (child < 0) {
        return "no child";
    }
    if (child == 0) {
        ::close(report[0]);
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ::_exit(3);
        }
        std::string answer = "nothing thrown";
        try {
            AppendLineToFile(path, line);
        } catch (const CFileException& e) {
            answer = std::to_string(e.m_cause) + " " + std::to_string(e.m_lOsError) + " " +
                     e.GetErrorMessage();
        }
        (void)!::write(report[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string answer;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) {
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child status " + std::to_string(status);
    }
    return answer;
}

class PermissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to run a child as nobody (run the tests as root)";
        }
        if (::getpwnam("nobody") == nullptr) {
            GTEST_SKIP() << "this system has no user nobody";
        }
        ASSERT_TRUE(dir.Valid());
    }
    TempDir dir;
};

// Root's 0644 file.
TEST_F(PermissionTest, FileNobodyMayNotWriteIsAccessDenied) {
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string path = dir.Path("results.txt");
    WriteBytes(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(AppendAsNobody(path, "line\n"), std::to_string(CFileException::accessDenied) + " " +
                                                  std::to_string(EACCES) + " Access to " + path +
                                                  " was denied.");
    EXPECT_EQ(ReadBytes(path), "old\n");
}

// A folder nobody may write in but not read (a drop box): the new file's name
// cannot be flushed from there, and the line is taken all the same.
TEST_F(PermissionTest, NewFileInAFolderNobodyMayNotReadTakesTheLine) {
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0733), 0);
    const std::string path = dir.Path("results.txt");
    EXPECT_EQ(AppendAsNobody(path, "line\n"), "nothing thrown");
    EXPECT_EQ(ReadBytes(path), "line\n");
}

} // namespace
