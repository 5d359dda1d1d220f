// What the file classes share on every back end: the messages of the causes and
// the archive's buffer.
#include "platform/file.h"

#include "res/strings.h"

#include <cstring>
#include <string>
#include <utility>

// ---- CFileException -------------------------------------------------------

CFileException::CFileException(int cause, long lOsError, std::string strFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(std::move(strFileName)) {}

std::string CFileException::GetErrorMessage() const {
    std::string text = LoadResString(61856 + static_cast<unsigned>(m_cause));
    for (std::size_t at = text.find("%1"); at != std::string::npos;
         at = text.find("%1", at + m_strFileName.size())) {
        text.replace(at, 2, m_strFileName);
    }
    return text;
}

// ---- CArchive -------------------------------------------------------------

CArchive::CArchive(CFile* pFile, UINT /*nMode: storing only*/, int nBufSize)
    : m_pFile(pFile), m_lpBufStart(new char[static_cast<std::size_t>(nBufSize)]),
      m_nBufSize(nBufSize) {}

CArchive::~CArchive() = default;

void CArchive::WriteString(const char* lpsz) {
    std::size_t left = std::strlen(lpsz);
    while (left > 0) {
        if (m_nBufUsed == m_nBufSize) {
            Flush();
        }
        const std::size_t room = static_cast<std::size_t>(m_nBufSize - m_nBufUsed);
        const std::size_t n = left < room ? left : room;
        std::memcpy(m_lpBufStart.get() + m_nBufUsed, lpsz, n);
        m_nBufUsed += static_cast<int>(n);
        lpsz += n;
        left -= n;
    }
}

void CArchive::Flush() {
    const int n = m_nBufUsed;
    m_nBufUsed = 0;
    if (n > 0 && m_pFile != nullptr) {
        m_pFile->Write(m_lpBufStart.get(), static_cast<UINT>(n));
    }
}

void CArchive::Close() {
    Flush();
    m_pFile = nullptr;
}

void CArchive::Abort() {
    m_nBufUsed = 0;
    m_pFile = nullptr;
}
