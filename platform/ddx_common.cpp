// Data exchange: values between the dialog's controls and its members, in the
// sheet's text forms. What a box is belongs to the back end (backend.h).
#include "logic/number_text.h"
#include "platform/backend.h"
#include "platform/dialog.h"
#include "res/resource.h"
#include "res/strings.h"

#include <string>

using quelmar::platform::MessageBoxOwned;
using quelmar::platform::PrepareTextBox;
using quelmar::platform::ReadBox;
using quelmar::platform::SetTextIfDifferent;

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND widget = PrepareCtrl(nIDC);
    m_bEditLastControl = true;
    return widget;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd != nullptr) {
        return;
    }
    HWND widget = pDX->PrepareCtrl(nIDC);
    rControl.Attach(widget);
    if (auto* dialog = dynamic_cast<CDialog*>(pDX->m_pDlgWnd)) {
        dialog->m_attached.push_back(&rControl);
    }
}

namespace {

[[noreturn]] void FailRead(CDataExchange* pDX, UINT nIDPrompt) {
    MessageBoxOwned(pDX->m_pDlgWnd->m_hWnd, LoadResString(nIDPrompt), MB_ICONEXCLAMATION | MB_OK);
    pDX->Fail();
}

} // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, std::uint32_t& value) {
    HWND edit = PrepareTextBox(pDX, nIDC);
    if (!pDX->m_bSaveAndValidate) {
        SetTextIfDifferent(edit, FormatUnsigned(value));
        return;
    }
    std::uint32_t read = 0;
    if (!ScanUnsigned(ReadBox(edit, 63).c_str(), read)) {
        FailRead(pDX, AFX_IDP_PARSE_UINT);
    }
    value = read;
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    HWND edit = PrepareTextBox(pDX, nIDC);
    if (!pDX->m_bSaveAndValidate) {
        SetTextIfDifferent(edit, FormatDouble(value));
        return;
    }
    double read = 0.0;
    if (!ScanDouble(ReadBox(edit, 399).c_str(), read)) {
        FailRead(pDX, AFX_IDP_PARSE_REAL);
    }
    value = read;
}
