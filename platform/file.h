// The file classes: CFile over a POSIX descriptor (a Win32 file handle on
// Windows), CArchive in storing mode, and CFileException with the causes of
// the string table (61856 + cause).
#pragma once

#include "platform/exception.h"
#include "platform/types.h"

#include <memory>
#include <string>

using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;

class CFileException : public CException {
public:
    enum Cause : int {
        none = 0,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    // lOsError is the system's error behind the failure (errno, or
    // GetLastError() on Windows), -1 for a short write.
    explicit CFileException(int cause = none, long lOsError = -1, std::string strFileName = {});

    // The string-table text of the cause with "%1" replaced by the file's
    // full path.
    std::string GetErrorMessage() const override;

#ifdef QUELMAR_PLATFORM_WIN32
    // The cause for a GetLastError() code; generic for any code without a row.
    static int OsErrorToException(DWORD dwOsError);
    // Throws the CFileException for dwOsError; 0 throws nothing.
    static void ThrowOsError(DWORD dwOsError, const std::string& strFileName);
#else
    // The cause for an errno value; generic for any value without a row.
    static int ErrnoToException(int nErrno);
    // Throws the CFileException for nErrno; errno 0 throws nothing.
    static void ThrowErrno(int nErrno, const std::string& strFileName);
#endif

    int m_cause;
    long m_lOsError;
    std::string m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        // Share mode 0 (and shareExclusive) is an exclusive lock taken without
        // waiting (flock; on Windows the share mode itself and LockFileEx): a
        // file locked elsewhere fails as a sharing violation.
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        // Append (O_APPEND; on Windows the end-of-file offset of WriteFile):
        // every write lands at the end the system finds at that moment,
        // whatever the file position; an append-only file accepts it.
        modeAppend = 0x00100000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };
#ifdef QUELMAR_PLATFORM_WIN32
    static inline const HANDLE hFileNull = INVALID_HANDLE_VALUE;
#else
    static constexpr int hFileNull = -1;
#endif

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes a file still open, ignoring any error.
    ~CFile();

    // Opens lpszFileName (the file system's bytes; UTF-8 on Windows, any
    // Unicode path). Answers FALSE on failure
    // with *pError, when given, filled with the cause, errno and full path.
    BOOL Open(const char* lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

    // The new position; throws CFileException.
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    // The file position (after an append: the end of the bytes written) and
    // the file's size; throw CFileException.
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    ULONGLONG SeekToEnd() {
        return Seek(0, end);
    }
    // Cuts or extends the file to dwNewLen bytes; throws CFileException.
    void SetLength(ULONGLONG dwNewLen);
    // Writes all nCount bytes (nothing for 0): one write call, and more only
    // when a signal interrupts one or it takes part of the bytes. A write that
    // takes none without an error throws diskFull with errno -1; throws
    // CFileException.
    void Write(const void* lpBuf, UINT nCount);
    // Forces what was written to the disk (fdatasync, FlushFileBuffers), and
    // on Linux the folder of a file that Open created, so that its name
    // survives too; a folder whose flush failed is flushed by the next Flush
    // of a file in it, until it succeeds.
    // A file that cannot be synchronised (a pipe, a device) passes. Throws
    // CFileException.
    void Flush();
    // Releases the descriptor (and the lock); throws CFileException when the
    // system reports a failure, the descriptor being released all the same.
    void Close();
    // Releases the descriptor ignoring every error.
    void Abort();

    // The full path the file was opened under: relative names are made
    // absolute against the working directory, symbolic links are kept.
    const std::string& GetFilePath() const {
        return m_strFileName;
    }
    bool IsOpen() const {
        return m_hFile != hFileNull;
    }

#ifdef QUELMAR_PLATFORM_WIN32
    HANDLE m_hFile = hFileNull;
#else
    int m_hFile = hFileNull;
#endif

private:
    std::string m_strFileName;
#ifdef QUELMAR_PLATFORM_WIN32
    bool m_bAppend = false;
#endif
};

// Buffers what is stored and hands it to the file in as few writes as its
// buffer allows: one for anything that fits.
class CArchive {
public:
    enum Mode { store = 0 };
    static constexpr int DEFAULT_BUFFER_SIZE = 4096;

    CArchive(CFile* pFile, UINT nMode, int nBufSize = DEFAULT_BUFFER_SIZE);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    // An archive not closed drops its buffer: nothing more reaches the file.
    ~CArchive();

    // Copies strlen(lpsz) bytes unchanged: no NUL, no line-end translation.
    void WriteString(const char* lpsz);
    // Hands the buffered bytes to CFile::Write; an empty buffer writes nothing.
    // The buffer is emptied first, so bytes of a failed write are never
    // written again.
    void Flush();
    // Flushes, then lets go of the file (which stays open).
    void Close();
    // Drops the buffer and lets go of the file without writing.
    void Abort();

    CFile* GetFile() const { return m_pFile; }

private:
    CFile* m_pFile;
    std::unique_ptr<char[]> m_lpBufStart;
    int m_nBufSize;
    int m_nBufUsed = 0;
};
