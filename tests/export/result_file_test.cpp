// The file steps of the result append on real files: what the file holds
// afterwards, and the error each failure raises.
#include "export/result_file.h"
#include "platform/file.h"
#include "tests/export/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using quelmar::test::AppendError;
using quelmar::test::ReadBytes;
using quelmar::test::TempDir;
using quelmar::test::WriteBytes;

namespace {

class ResultFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Valid()); }
    TempDir dir;
};

// ---- What the file holds ---------------------------------------------------

struct AppendCase {
    const char* name;
    std::optional<std::string> before; // nullopt: the file does not exist
    std::vector<std::string> lines;
    std::string after;
};
void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.name;
}

// Code page 932 with trail bytes that are ASCII elsewhere ("表" 0x95 0x5C,
// "ソ" 0x83 0x5C), the ideographic space and a lone CR: all kept as they are.
const std::string kDoubleByte = "\x95\x5c\x81\x40\x83\x5c\r\x82\xa0 42/100\n";
const std::string kLongLine = std::string(10000, 'x') + "\n";

const AppendCase kAppendCases[] = {
    {"NewFileHoldsTheLineAlone", std::nullopt, {"line\n"}, "line\n"},
    {"TwoAppendsAfterExistingBytes", "old\n", {"first\n", "second\n"}, "old\nfirst\nsecond\n"},
    {"NoLineFeedAtEndContinuesTheTextLine", "partial", {"line\n"}, "partialline\n"},
    {"DoubleByteBytesUnchanged", "\x81\x40", {kDoubleByte}, "\x81\x40" + kDoubleByte},
    {"EmptyLineCreatesAnEmptyFile", std::nullopt, {""}, ""},
    {"EmptyLineLeavesAFileUnchanged", "keep\n", {""}, "keep\n"},
    {"LineLongerThanTheBufferWrittenWhole", "a\n", {kLongLine}, "a\n" + kLongLine},
};

class AppendContents : public ResultFileTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendContents, FileHoldsOldBytesThenTheLines) {
    const AppendCase& c = GetParam();
    const std::string path = dir.Path("results.txt");
    if (c.before) {
        WriteBytes(path, *c.before);
    }
    for (const std::string& line : c.lines) {
        AppendLineToFile(path, line.c_str());
    }
    EXPECT_EQ(ReadBytes(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendContents, ::testing::ValuesIn(kAppendCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ResultFileTest, PathLongerThan259BytesIsUsed) {
    std::string path = dir.Path();
    for (int i = 0; i < 5; ++i) {
        path += "/" + std::string(60, 'd');
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    path += "/results.txt";
    ASSERT_GT(path.size(), 259U);
    AppendLineToFile(path, "line\n");
    EXPECT_EQ(ReadBytes(path), "line\n");
}

// ---- Files that cannot be opened or written ----------------------------------

struct OpenFailure {
    const char* name;
    std::string target; // under the test's folder
    int nErrno;
    int cause;
    const char* text; // %1 stands for the full path
};
void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

const OpenFailure kOpenFailures[] = {
    {"MissingFolder", "missing/results.txt", ENOENT, CFileException::fileNotFound,
     "%1 was not found."},
    {"FileAsFolder", "plain.txt/results.txt", ENOTDIR, CFileException::fileNotFound,
     "%1 was not found."},
    {"Directory", "folder", EISDIR, CFileException::generic,
     "An unknown error occurred while accessing %1."},
    {"NameTooLong", std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG, CFileException::badPath,
     "%1 contains an invalid path."},
};

class OpenFailures : public ResultFileTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, RaiseTheCauseWithTheFullPath) {
    const OpenFailure& c = GetParam();
    WriteBytes(dir.Path("plain.txt"), "plain\n");
    ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0755), 0);

    // A relative name: the message names the full path.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const auto error = AppendError(c.target, "line\n");
    std::filesystem::current_path(cwd);

    ASSERT_TRUE(error.has_value());
    const std::string full = dir.Path(c.target);
    EXPECT_EQ(error->m_cause, c.cause);
    EXPECT_EQ(error->m_lOsError, c.nErrno);
    EXPECT_EQ(error->m_strFileName, full);
    std::string text = c.text;
    text.replace(text.find("%1"), 2, full);
    EXPECT_EQ(error->GetErrorMessage(), text);
    EXPECT_EQ(ReadBytes(dir.Path("plain.txt")), "plain\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFailures, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ResultFileTest, SymbolicLinkKeptInTheFullPath) {
    ASSERT_EQ(::mkdir(dir.Path("real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", dir.Path("link").c_str()), 0);
    CFile file;
    ASSERT_TRUE(file.Open(dir.Path("link/results.txt").c_str(),
                          CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
    EXPECT_EQ(file.GetFilePath(), dir.Path("link/results.txt"));
}

TEST(ResultFileFaults, FullDiskReportsDiskFull) {
    const auto error = AppendError("/dev/full", "line\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->m_cause, CFileException::diskFull);
    EXPECT_EQ(error->m_cause, 13);
    EXPECT_EQ(error->m_lOsError, ENOSPC);
    EXPECT_EQ(error->GetErrorMessage(), "Disk full while accessing /dev/full.");
}

TEST_F(ResultFileTest, PipeReportsSeekFailed) {
    const std::string path = dir.Path("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    const auto error = AppendError(path, "line\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->m_cause, CFileException::badSeek);
    EXPECT_EQ(error->m_lOsError, ESPIPE);
    EXPECT_EQ(error->GetErrorMessage(), "Seek failed on " + path);
}

// Another process holds the file's lock: the append is refused and the file
// keeps its bytes; once the lock is gone the append goes through.
TEST_F(ResultFileTest, FileLockedByAnotherProcessIsASharingViolation) {
    const std::string path = dir.Path("results.txt");
    WriteBytes(path, "old\n");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path.c_str(), O_RDWR);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char byte;
        (void)!::read(release[0], &byte, 1); // until the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = '0';
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    const auto error = AppendError(path, "line\n");

    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->m_cause, CFileException::sharingViolation);
    EXPECT_EQ(error->m_lOsError, EWOULDBLOCK);
    EXPECT_EQ(error->GetErrorMessage(),
              "A sharing violation occurred while accessing " + path + ".");
    EXPECT_EQ(ReadBytes(path), "old\n");

    AppendLineToFile(path, "line\n");
    EXPECT_EQ(ReadBytes(path), "old\nline\n");
}

// ---- errno onto the causes and their texts ---------------------------------

struct ErrnoRow {
    int nErrno;
    int cause;
    const char* text;
};

const ErrnoRow kErrnoRows[] = {
    {ENOSPC, 13, "Disk full while accessing /r/results.txt."},
    {EDQUOT, 13, "Disk full while accessing /r/results.txt."},
    {EACCES, 5, "Access to /r/results.txt was denied."},
    {EPERM, 5, "Access to /r/results.txt was denied."},
    {EROFS, 5, "Access to /r/results.txt was denied."},
    {EWOULDBLOCK, 11, "A sharing violation occurred while accessing /r/results.txt."},
    {EIO, 10, "A hardware I/O error was reported while accessing /r/results.txt."},
    {ESPIPE, 9, "Seek failed on /r/results.txt"},
    {EBADF, 6, "An invalid file handle was associated with /r/results.txt."},
    {ENOENT, 2, "/r/results.txt was not found."},
    {ENOTDIR, 2, "/r/results.txt was not found."},
    {ENAMETOOLONG, 3, "/r/results.txt contains an invalid path."},
    {EMFILE, 4, "/r/results.txt could not be opened because there are too many open files."},
    {ENFILE, 4, "/r/results.txt could not be opened because there are too many open files."},
    {EISDIR, 1, "An unknown error occurred while accessing /r/results.txt."},
    {EINVAL, 1, "An unknown error occurred while accessing /r/results.txt."},
    {EFBIG, 1, "An unknown error occurred while accessing /r/results.txt."},
};

TEST(FileExceptionTest, ErrnoMapsOntoCauseAndText) {
    for (const ErrnoRow& row : kErrnoRows) {
        SCOPED_TRACE(std::string("errno ") + std::to_string(row.nErrno) + " (" +
                     std::strerror(row.nErrno) + ")");
        try {
            CFileException::ThrowErrno(row.nErrno, "/r/results.txt");
            ADD_FAILURE() << "nothing thrown";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, row.cause);
            EXPECT_EQ(e.m_lOsError, row.nErrno);
            EXPECT_EQ(e.GetErrorMessage(), row.text);
        }
    }
}

TEST(FileExceptionTest, ErrnoZeroRaisesNothing) {
    EXPECT_NO_THROW(CFileException::ThrowErrno(0, "/r/results.txt"));
    EXPECT_EQ(CFileException::ErrnoToException(0), CFileException::none);
}

TEST(FileExceptionTest, CausesHaveTheirNumbers) {
    EXPECT_EQ(CFileException::none, 0);
    EXPECT_EQ(CFileException::generic, 1);
    EXPECT_EQ(CFileException::accessDenied, 5);
    EXPECT_EQ(CFileException::sharingViolation, 11);
    EXPECT_EQ(CFileException::endOfFile, 14);
    EXPECT_EQ(CFileException(CFileException::endOfFile, 0, "/f").GetErrorMessage(),
              "An attempt was made to access /f past its end.");
}

} // namespace
