#include "platform/file.h"

#include "platform/qt/file_syscalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const FileSyscalls kRealSyscalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::flock,
    ::lseek,
    ::write,
    ::ftruncate,
    ::close,
    ::fdatasync,
    ::fsync,
};

FileSyscalls g_syscalls = kRealSyscalls;

// Like the platform's full-path lookup: lexical only, so a symbolic link in the
// name stays as the user chose it.
std::string FullPath(const char* name) {
    if (name[0] == '/' || name[0] == '\0') {
        return name;
    }
    std::string cwd;
    if (char* dir = ::getcwd(nullptr, 0)) {
        cwd = dir;
        std::free(dir);
    } else {
        return name;
    }
    if (cwd.empty() || cwd.back() != '/') {
        cwd += '/';
    }
    return cwd + name;
}

// The folder part of a full path: "/" for a file at the root.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folders that gained a file whose name may not be on the disk yet. Kept
// for the program's life rather than a file's: once its creation has passed,
// the file exists, and only this tells a later append that its folder still
// needs the flush that failed.
class FolderSet {
public:
    void Add(const std::string& folder) {
        const std::lock_guard lock(m_mutex);
        m_folders.insert(folder);
    }
    void Remove(const std::string& folder) {
        const std::lock_guard lock(m_mutex);
        m_folders.erase(folder);
    }
    bool Holds(const std::string& folder) {
        const std::lock_guard lock(m_mutex);
        return m_folders.contains(folder);
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_folders;
};

FolderSet& PendingFolders() {
    static FolderSet folders;
    return folders;
}

} // namespace

const FileSyscalls& RealFileSyscalls() {
    return kRealSyscalls;
}
FileSyscalls& CurrentFileSyscalls() {
    return g_syscalls;
}

// ---- CFileException -------------------------------------------------------

int CFileException::ErrnoToException(int nErrno) {
    switch (nErrno) {
    case 0:
        return none;
    case ENOENT:
    case ENOTDIR:
        return fileNotFound;
    case ENAMETOOLONG:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case ESPIPE:
        return badSeek;
    case EIO:
        return hardIO;
    case EWOULDBLOCK: // from the exclusive lock: another process holds it
        return sharingViolation;
    case ENOSPC:
    case EDQUOT:
        return diskFull;
    default:
        return generic;
    }
}

void CFileException::ThrowErrno(int nErrno, const std::string& strFileName) {
    if (nErrno != 0) {
        throw CFileException(ErrnoToException(nErrno), nErrno, strFileName);
    }
}

// ---- CFile ----------------------------------------------------------------

CFile::~CFile() {
    Abort();
}

BOOL CFile::Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError) {
    Abort();
    m_strFileName = FullPath(lpszFileName);

    int flags = O_CLOEXEC;
    switch (nOpenFlags & 0x3) {
    case modeWrite:
        flags |= O_WRONLY;
        break;
    case modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (nOpenFlags & modeAppend) {
        flags |= O_APPEND;
    }

    const FileSyscalls& sys = CurrentFileSyscalls();
    auto fail = [&](int nErrno) {
        if (pError != nullptr) {
            *pError =
                CFileException(CFileException::ErrnoToException(nErrno), nErrno, m_strFileName);
        }
        return FALSE;
    };

    // An existing file is opened as it is; only when it is missing is it made,
    // exclusively, so that Flush knows whether the folder gained a name.
    int fd = sys.pfnOpen(lpszFileName, flags, 0666);
    bool created = false;
    for (int tries = 0; fd < 0 && errno == ENOENT && (nOpenFlags & modeCreate) && tries < 3;
         ++tries) {
        fd = sys.pfnOpen(lpszFileName, flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
        } else if (errno == EEXIST) {
            fd = sys.pfnOpen(lpszFileName, flags, 0666); // made by someone else meanwhile
        } else {
            break;
        }
    }
    if (fd < 0) {
        return fail(errno);
    }
    if ((nOpenFlags & 0x70) != shareDenyNone && sys.pfnFlock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int nErrno = errno;
        sys.pfnClose(fd);
        return fail(nErrno);
    }
    // Truncate only once the lock is held, never under another process's feet.
    if ((nOpenFlags & modeCreate) && !(nOpenFlags & modeNoTruncate) &&
        sys.pfnFtruncate(fd, 0) != 0) {
        const int nErrno = errno;
        sys.pfnClose(fd);
        return fail(nErrno);
    }
    if (created) {
        PendingFolders().Add(FolderOf(m_strFileName));
    }
    m_hFile = fd;
    return TRUE;
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    const int whence = nFrom == end ? SEEK_END : nFrom == current ? SEEK_CUR : SEEK_SET;
    const off_t pos = CurrentFileSyscalls().pfnLseek(m_hFile, static_cast<off_t>(lOff), whence);
    if (pos < 0) {
        CFileException::ThrowErrno(errno, m_strFileName);
    }
    return static_cast<ULONGLONG>(pos);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
    if (CurrentFileSyscalls().pfnFtruncate(m_hFile, static_cast<off_t>(dwNewLen)) != 0) {
        CFileException::ThrowErrno(errno, m_strFileName);
    }
}

ULONGLONG CFile::GetPosition() const {
    const off_t pos = CurrentFileSyscalls().pfnLseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0) {
        CFileException::ThrowErrno(errno, m_strFileName);
    }
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    struct stat st {};
    if (::fstat(m_hFile, &st) != 0) {
        CFileException::ThrowErrno(errno, m_strFileName);
    }
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) {
        return;
    }
    // A signal can cut a write short or stop it before it starts; the rest is
    // handed over again, so that the bytes go in whole. A full disk answers the
    // next call with its own error.
    const char* p = static_cast<const char*>(lpBuf);
    std::size_t left = nCount;
    while (left > 0) {
        const ssize_t written = CurrentFileSyscalls().pfnWrite(m_hFile, p, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            CFileException::ThrowErrno(errno, m_strFileName);
            throw CFileException(CFileException::generic, -1, m_strFileName);
        }
        if (written == 0) { // no error and no progress: nothing more will fit
            throw CFileException(CFileException::diskFull, -1, m_strFileName);
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
}

namespace {

// A file that cannot be synchronised (a pipe, a device) has nothing more to
// store: what the write handed over is all there is.
bool SyncFailed(int result) {
    return result != 0 && errno != EINVAL;
}

} // namespace

void CFile::Flush() {
    const FileSyscalls& sys = CurrentFileSyscalls();
    if (SyncFailed(sys.pfnFdatasync(m_hFile))) {
        CFileException::ThrowErrno(errno, m_strFileName);
    }
    const std::string folder = FolderOf(m_strFileName);
    if (!PendingFolders().Holds(folder)) {
        return;
    }
    // A new file's name lives in its folder: without this a power cut can
    // take the whole file with it.
    const int dir = sys.pfnOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0) {
        // A folder one may write in but not read (a drop box) cannot be opened
        // to be flushed; the file's own data is on the disk all the same.
        if (errno == EACCES) {
            PendingFolders().Remove(folder);
            return;
        }
        CFileException::ThrowErrno(errno, m_strFileName);
    }
    const bool failed = SyncFailed(sys.pfnFsync(dir));
    const int nErrno = errno;
    sys.pfnClose(dir);
    if (failed) {
        CFileException::ThrowErrno(nErrno, m_strFileName);
    }
    PendingFolders().Remove(folder);
}

void CFile::Close() {
    if (m_hFile == hFileNull) {
        return;
    }
    const int fd = m_hFile;
    // Linux releases the descriptor even when close reports an error, so it is
    // never closed a second time.
    m_hFile = hFileNull;
    if (CurrentFileSyscalls().pfnClose(fd) != 0) {
        CFileException::ThrowErrno(errno, m_strFileName);
    }
}

void CFile::Abort() {
    if (m_hFile != hFileNull) {
        CurrentFileSyscalls().pfnClose(m_hFile);
        m_hFile = hFileNull;
    }
}
