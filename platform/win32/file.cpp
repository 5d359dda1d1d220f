#include "platform/file.h"

#include "platform/win32/text.h"

#include <string>

namespace {

// Like the class library: the name is kept as its full path for messages.
std::wstring FullPath(const std::wstring& name) {
    const DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return name;
    }
    std::wstring path(length, L'\0');
    const DWORD got = GetFullPathNameW(name.c_str(), length, path.data(), nullptr);
    if (got == 0 || got >= length) {
        return name;
    }
    path.resize(got);
    return path;
}

// The whole file, as far as a lock can reach.
constexpr DWORD kWholeFile = 0xFFFFFFFF;

// How long an open waits for a reader's moment to pass: 10 x 50 ms, far longer than a poll's
// read of a contest's file and short enough not to be felt as a hang.
constexpr int kSharingTries = 10;
constexpr DWORD kSharingWaitMs = 50;

} // namespace

// ---- CFileException -------------------------------------------------------

int CFileException::OsErrorToException(DWORD dwOsError) {
    switch (dwOsError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_NO_MORE_FILES:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_WRITE_FAULT:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_ACCESS_DENIED:
        return accessDenied;
    case ERROR_CURRENT_DIRECTORY:
        return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
        return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
        return badSeek;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NET_WRITE_FAULT:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return generic;
    }
}

void CFileException::ThrowOsError(DWORD dwOsError, const std::string& strFileName) {
    if (dwOsError != NO_ERROR) {
        throw CFileException(OsErrorToException(dwOsError), static_cast<long>(dwOsError),
                             strFileName);
    }
}

// ---- CFile ----------------------------------------------------------------

CFile::~CFile() {
    Abort();
}

BOOL CFile::Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError) {
    Abort();
    const std::wstring name = quelmar::platform::Widen(lpszFileName);
    m_strFileName = quelmar::platform::Narrow(FullPath(name));
    m_bAppend = (nOpenFlags & modeAppend) != 0;

    DWORD access = GENERIC_READ;
    if ((nOpenFlags & 0x3) == modeWrite) {
        access = GENERIC_WRITE;
    } else if ((nOpenFlags & 0x3) == modeReadWrite) {
        access = GENERIC_READ | GENERIC_WRITE;
    }
    const bool exclusive = (nOpenFlags & 0x70) != shareDenyNone;
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    // A handle that child processes may inherit, as the class library makes it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};

    auto fail = [&](DWORD dwOsError) {
        if (pError != nullptr) {
            *pError = CFileException(CFileException::OsErrorToException(dwOsError),
                                     static_cast<long>(dwOsError), m_strFileName);
        }
        return FALSE;
    };

    // A reader that shares the file every way (quelmar-web, quelmar-standings) still keeps a
    // share mode 0 out while it reads, for a moment each poll: that moment is waited out, a
    // program that keeps the file open is not.
    HANDLE hFile = INVALID_HANDLE_VALUE;
    for (int tries = 0;; ++tries) {
        hFile = CreateFileW(name.c_str(), access, share, &inherit,
                            (nOpenFlags & modeCreate) != 0 ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            tries == kSharingTries) {
            break;
        }
        Sleep(kSharingWaitMs);
    }
    if (hFile == INVALID_HANDLE_VALUE) {
        return fail(GetLastError());
    }
    // Share mode 0 keeps every other opener out; the lock holds the data too
    // against a handle that was there first with a sharing of its own. Only a
    // lock held elsewhere refuses the file: a device that takes no locks at
    // all is kept out of others' hands by the share mode alone.
    OVERLAPPED whole{};
    SetLastError(NO_ERROR);
    if (exclusive && !LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 kWholeFile, kWholeFile, &whole)) {
        const DWORD dwOsError = GetLastError();
        if (dwOsError == ERROR_LOCK_VIOLATION || dwOsError == ERROR_SHARING_VIOLATION) {
            CloseHandle(hFile);
            return fail(dwOsError);
        }
    }
    // Truncate only once the lock is held, never under another process's feet.
    if ((nOpenFlags & modeCreate) != 0 && (nOpenFlags & modeNoTruncate) == 0 &&
        !SetEndOfFile(hFile)) {
        const DWORD dwOsError = GetLastError();
        CloseHandle(hFile);
        return fail(dwOsError);
    }
    m_hFile = hFile;
    return TRUE;
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    const DWORD method = nFrom == end ? FILE_END : nFrom == current ? FILE_CURRENT : FILE_BEGIN;
    LARGE_INTEGER distance{};
    distance.QuadPart = lOff;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(m_hFile, distance, &position, method)) {
        CFileException::ThrowOsError(GetLastError(), m_strFileName);
    }
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(m_hFile, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        CFileException::ThrowOsError(GetLastError(), m_strFileName);
    }
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hFile, &size)) {
        CFileException::ThrowOsError(GetLastError(), m_strFileName);
    }
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
    Seek(static_cast<LONGLONG>(dwNewLen), begin);
    if (!SetEndOfFile(m_hFile)) {
        CFileException::ThrowOsError(GetLastError(), m_strFileName);
    }
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) {
        return;
    }
    // Append: the offset that means "the end of the file when the write
    // happens", the same as a handle opened for appending only. The handle
    // keeps its right to write data, so a failed append can be cut off again
    // (SetEndOfFile refuses an append-only handle).
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const BOOL ok = WriteFile(m_hFile, lpBuf, nCount, &written, m_bAppend ? &atEnd : nullptr);
    const DWORD dwOsError = ok ? NO_ERROR : GetLastError();
    if (m_bAppend) {
        // The file position follows the bytes, as after a write at the
        // position: nobody else can write this file while it is open, so its
        // end is where they stopped.
        LARGE_INTEGER ignored{};
        SetFilePointerEx(m_hFile, LARGE_INTEGER{}, &ignored, FILE_END);
    }
    if (!ok) {
        CFileException::ThrowOsError(dwOsError, m_strFileName);
        throw CFileException(CFileException::generic, -1, m_strFileName);
    }
    if (written < nCount) {
        throw CFileException(CFileException::diskFull, -1, m_strFileName);
    }
}

void CFile::Flush() {
    if (!FlushFileBuffers(m_hFile)) {
        const DWORD dwOsError = GetLastError();
        // A device or a console has nothing more to store: what the write
        // handed over is all there is.
        if (dwOsError == ERROR_INVALID_FUNCTION || dwOsError == ERROR_INVALID_HANDLE) {
            return;
        }
        CFileException::ThrowOsError(dwOsError, m_strFileName);
    }
}

void CFile::Close() {
    if (m_hFile == hFileNull) {
        return;
    }
    HANDLE hFile = m_hFile;
    m_hFile = hFileNull;
    // Released before the handle, so that the next opener never waits for
    // the system to clean up after it.
    OVERLAPPED whole{};
    UnlockFileEx(hFile, 0, kWholeFile, kWholeFile, &whole);
    if (!CloseHandle(hFile)) {
        CFileException::ThrowOsError(GetLastError(), m_strFileName);
    }
}

void CFile::Abort() {
    if (m_hFile != hFileNull) {
        OVERLAPPED whole{};
        UnlockFileEx(m_hFile, 0, kWholeFile, kWholeFile, &whole);
        CloseHandle(m_hFile);
        m_hFile = hFileNull;
    }
}
