#include "platform/file_dialog.h"

#include "platform/win32/internal.h"
#include "platform/win32/text.h"
#include "platform/wnd.h"

#include <string>

namespace {

// The hook that the class library's dialog has: it makes the Explorer-style
// dialog of fixed size, and centres it on its owner once it is laid out.
UINT_PTR CALLBACK FileDialogHook(HWND hHook, UINT msg, WPARAM /*wParam*/, LPARAM lParam) {
    if (msg == WM_NOTIFY && reinterpret_cast<const OFNOTIFYW*>(lParam)->hdr.code == CDN_INITDONE) {
        quelmar::platform::CentreWindow(GetParent(hHook));
    }
    return 0;
}

// The room for one path (a full path of at most 259 characters and its NUL),
// or for a folder and many names.
constexpr std::size_t kPathRoom = MAX_PATH;
constexpr std::size_t kMultiRoom = 32768;

} // namespace

INT_PTR CFileDialog::DoModal() {
    m_strPathName.clear();
    m_pathNames.clear();
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
    const bool multi = m_bOpenFileDialog && (m_dwFlags & OFN_ALLOWMULTISELECT) != 0;

    // Pairs of NUL-ended strings, ended by one more NUL.
    std::wstring filter;
    for (const auto& [description, pattern] : m_filters) {
        filter += quelmar::platform::Widen(description) + L'\0';
        filter += quelmar::platform::Widen(pattern) + L'\0';
    }
    filter += L'\0';
    std::wstring file(multi ? kMultiRoom : kPathRoom, L'\0');
    const std::wstring initial = quelmar::platform::Widen(m_strFileName);
    file.replace(0, std::min(initial.size(), file.size() - 1), initial);
    const std::wstring defExt = quelmar::platform::Widen(m_strDefExt);

    OPENFILENAMEW ofn{};
    // The Windows NT 4.0 layout: an Explorer-style dialog without the places bar.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = m_filters.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
    ofn.Flags = m_dwFlags | OFN_EXPLORER | OFN_ENABLEHOOK;
    ofn.lpfnHook = FileDialogHook;
    const BOOL confirmed = m_bOpenFileDialog ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!confirmed || file[0] == L'\0') {
        return IDCANCEL; // cancelled, or the dialog failed (a path too long for the buffer)
    }
    // One full path; or, from a multiple choice, the folder and then the names.
    std::vector<std::wstring> parts;
    for (std::size_t at = 0; at < file.size() && file[at] != L'\0';) {
        const std::size_t endOfPart = file.find(L'\0', at);
        parts.push_back(file.substr(at, endOfPart - at));
        at = endOfPart + 1;
    }
    if (parts.size() == 1) {
        m_pathNames.push_back(quelmar::platform::Narrow(parts.front()));
    } else {
        std::wstring folder = parts.front();
        if (!folder.empty() && folder.back() != L'\\') {
            folder += L'\\';
        }
        for (std::size_t i = 1; i < parts.size(); ++i) {
            m_pathNames.push_back(quelmar::platform::Narrow(folder + parts[i]));
        }
    }
    m_strPathName = m_pathNames.front();
    return IDOK;
}
