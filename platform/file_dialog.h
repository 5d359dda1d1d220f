// The Save As (and Open) dialog: Qt's own widget-based QFileDialog, or the
// system's common dialog on Windows, set up from the arguments the platform's
// file dialog takes.
#pragma once

#include "platform/types.h"
#include "res/resource.h"

#include <string>
#include <utility>
#include <vector>

class CWnd;

#ifdef QUELMAR_PLATFORM_WIN32
#include <commdlg.h> // the options are the system's
#else
// Options of the file dialog that have a meaning here.
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;     // Qt shows no read-only box anyway
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200; // Open: several files at once
#endif

class CFileDialog {
public:
    // lpszDefExt: added to a name typed without an extension; nullptr or ""
    // adds nothing. lpszFilter: pairs of description and pattern, each ended
    // by "|", the list ended by one more "|"; patterns are separated by ";".
    explicit CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr,
                         const char* lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const char* lpszFilter = nullptr, CWnd* pParentWnd = nullptr);

    // Shows the dialog modal to the owner and waits. IDOK only when a file
    // was confirmed, IDCANCEL otherwise.
    INT_PTR DoModal();

    // The full path of the confirmed file, in the file system's bytes; "" before
    // a confirmed DoModal.
    std::string GetPathName() const { return m_strPathName; }
    // Every confirmed file, the first being GetPathName(); what the position
    // walk (GetStartPosition, GetNextPathName) gives with OFN_ALLOWMULTISELECT.
    const std::vector<std::string>& GetPathNames() const { return m_pathNames; }

    // (description, pattern) pairs made from a filter text: every "|" ends a
    // string, and an empty description ends the list. Texts are kept exactly,
    // blanks included.
    static std::vector<std::pair<std::string, std::string>> ParseFilter(const char* lpszFilter);

private:
    BOOL m_bOpenFileDialog;
    std::string m_strDefExt;
    std::string m_strFileName;
    DWORD m_dwFlags;
    std::vector<std::pair<std::string, std::string>> m_filters;
    CWnd* m_pParentWnd;
    std::string m_strPathName;
    std::vector<std::string> m_pathNames;
};
