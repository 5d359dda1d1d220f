#include "platform/controls.h"

#include "logic/result_line.h"
#include "platform/win32/text.h"

#include <cstring>
#include <string>

int CComboBox::AddString(const char* lpszString) {
    if (m_hWnd == nullptr || lpszString == nullptr) {
        return CB_ERR;
    }
    const std::wstring text = quelmar::platform::Cp932ToWide(lpszString);
    return static_cast<int>(
        ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int CComboBox::SetCurSel(int nSelect) {
    if (m_hWnd == nullptr) {
        return CB_ERR;
    }
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
}

int CComboBox::GetCurSel() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0))
                             : CB_ERR;
}

int CComboBox::GetCount() const {
    return m_hWnd != nullptr ? static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)) : CB_ERR;
}

std::string CComboBox::GetLBText(int nIndex) const {
    if (m_hWnd == nullptr) {
        return {};
    }
    const LRESULT length = ::SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = ::SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(nIndex),
                                       reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return quelmar::platform::WideToCp932(text);
}

int CEdit::GetLine(int nIndex, char* lpszBuffer, int nMaxLength) const {
    if (m_hWnd == nullptr || lpszBuffer == nullptr || nMaxLength <= 0) {
        return 0;
    }
    // EM_GETLINE copies UTF-16 characters; the line's code page 932 bytes are
    // cut at nMaxLength, never through a double-byte character.
    const LRESULT lineStart = ::SendMessageW(m_hWnd, EM_LINEINDEX, static_cast<WPARAM>(nIndex), 0);
    const LRESULT lineLength =
        ::SendMessageW(m_hWnd, EM_LINELENGTH, static_cast<WPARAM>(lineStart), 0);
    std::wstring line(static_cast<std::size_t>(lineLength > 0 ? lineLength : 0) + 1, L'\0');
    // The first word of the buffer is its size in characters.
    line[0] = static_cast<wchar_t>(line.size());
    const LRESULT got = ::SendMessageW(m_hWnd, EM_GETLINE, static_cast<WPARAM>(nIndex),
                                       reinterpret_cast<LPARAM>(line.data()));
    line.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::string bytes = quelmar::platform::WideToCp932(line);
    const std::size_t count =
        Cp932FitLength(bytes.data(), bytes.size(), static_cast<std::size_t>(nMaxLength));
    // As EM_GETLINE: the line is copied without a terminator, its length is the answer.
    std::memcpy(lpszBuffer, bytes.data(), count); // NOLINT(bugprone-not-null-terminated-result)
    return static_cast<int>(count);
}

std::string CEdit::GetTextUtf8() const {
    return m_hWnd != nullptr ? quelmar::platform::Narrow(quelmar::platform::WindowText(m_hWnd))
                             : std::string();
}

void CEdit::SetSel(int nStartChar, int nEndChar, BOOL bNoScroll) {
    if (m_hWnd == nullptr) {
        return;
    }
    ::SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
    if (!bNoScroll) {
        ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
    }
}

void CEdit::ReplaceSel(const char* lpszNewText, BOOL bCanUndo) {
    if (m_hWnd == nullptr) {
        return;
    }
    const std::wstring text =
        quelmar::platform::Cp932ToWide(lpszNewText != nullptr ? lpszNewText : "");
    ::SendMessageW(m_hWnd, EM_REPLACESEL, static_cast<WPARAM>(bCanUndo),
                   reinterpret_cast<LPARAM>(text.c_str()));
}

void CEdit::Clear() {
    if (m_hWnd != nullptr) {
        ::SendMessageW(m_hWnd, WM_CLEAR, 0, 0);
    }
}

void CEdit::ScrollCaret() {
    if (m_hWnd != nullptr) {
        ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
    }
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem) {
    if (m_hMenu == nullptr) {
        return FALSE;
    }
    if ((nFlags & MF_SEPARATOR) != 0) {
        return ::AppendMenuW(m_hMenu, MF_SEPARATOR, 0, nullptr);
    }
    const std::wstring text = quelmar::platform::Widen(lpszNewItem != nullptr ? lpszNewItem : "");
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, text.c_str());
}

int CMenu::GetMenuItemCount() const {
    return m_hMenu != nullptr ? ::GetMenuItemCount(m_hMenu) : -1;
}

UINT CMenu::GetMenuItemID(int nPos) const {
    return m_hMenu != nullptr ? ::GetMenuItemID(m_hMenu, nPos) : static_cast<UINT>(-1);
}
