// Data exchange on Windows: the boxes are the system's EDIT controls.
#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/exception.h"
#include "platform/win32/text.h"

#include <string>

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND hWnd = m_pDlgWnd->m_hWnd != nullptr ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
    if (hWnd == nullptr) {
        throw CNotSupportedException();
    }
    m_idLastControl = nIDC;
    m_bEditLastControl = false;
    return hWnd;
}

void CDataExchange::Fail() {
    HWND hWnd = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl);
    if (hWnd != nullptr) {
        ::SetFocus(hWnd);
        if (m_bEditLastControl) {
            ::SendMessageW(hWnd, EM_SETSEL, 0, -1);
        }
    }
    throw CUserException();
}

namespace quelmar::platform {

HWND PrepareTextBox(CDataExchange* pDX, int nIDC) {
    HWND hWnd = pDX->PrepareEditCtrl(nIDC);
    wchar_t className[8] = {};
    GetClassNameW(hWnd, className, 8);
    if (lstrcmpiW(className, L"Edit") != 0) {
        throw CNotSupportedException();
    }
    return hWnd;
}

void SetTextIfDifferent(HWND box, const std::string& text) {
    const std::wstring newText(text.begin(), text.end()); // ASCII digits
    if (newText.size() > 256 || WindowText(box) != newText) {
        SetWindowTextW(box, newText.c_str());
        // The caret goes behind the text, so that a digit typed next follows the digits shown;
        // a read-only box keeps its start in view.
        if ((GetWindowLongW(box, GWL_STYLE) & ES_READONLY) == 0) {
            const auto end = static_cast<WPARAM>(newText.size());
            SendMessageW(box, EM_SETSEL, end, static_cast<LPARAM>(end));
        }
    }
}

std::string ReadBox(HWND box, int maxChars) {
    std::wstring text = WindowText(box);
    if (text.size() > static_cast<std::size_t>(maxChars)) {
        text.resize(static_cast<std::size_t>(maxChars));
    }
    return WideToCp932(text);
}

} // namespace quelmar::platform
