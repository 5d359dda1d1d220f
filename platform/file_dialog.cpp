// The file dialog's arguments, kept the same way on every back end.
#include "platform/file_dialog.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName,
                         DWORD dwFlags, const char* lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(lpszDefExt ? lpszDefExt : ""),
      m_strFileName(lpszFileName ? lpszFileName : ""), m_dwFlags(dwFlags),
      m_filters(ParseFilter(lpszFilter)), m_pParentWnd(pParentWnd) {}

std::vector<std::pair<std::string, std::string>> CFileDialog::ParseFilter(const char* lpszFilter) {
    std::vector<std::pair<std::string, std::string>> filters;
    if (lpszFilter == nullptr) {
        return filters;
    }
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = lpszFilter; *p != '\0'; ++p) {
        if (*p == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty()) {
        parts.push_back(current);
    }
    for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
        filters.emplace_back(parts[i], parts[i + 1]);
    }
    return filters;
}
