// Data exchange: values between the dialog's controls and its members, in the sheet's text forms.
#include "logic/number_text.h"
#include "platform/dialog.h"
#include "platform/exception.h"
#include "platform/qt/cp932.h"
#include "platform/qt/internal.h"
#include "res/resource.h"
#include "res/strings.h"

#include <QLineEdit>

#include <string>

using quelmar::platform::FindControl;
using quelmar::platform::MessageBoxOwned;

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

QWidget* CDataExchange::PrepareCtrl(int nIDC) {
    QWidget* widget = FindControl(m_pDlgWnd->m_hWnd, nIDC);
    if (widget == nullptr) {
        throw CNotSupportedException();
    }
    m_idLastControl = nIDC;
    m_bEditLastControl = false;
    return widget;
}

QWidget* CDataExchange::PrepareEditCtrl(int nIDC) {
    QWidget* widget = PrepareCtrl(nIDC);
    m_bEditLastControl = true;
    return widget;
}

void CDataExchange::Fail() {
    QWidget* widget = FindControl(m_pDlgWnd->m_hWnd, m_idLastControl);
    if (widget != nullptr) {
        widget->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(widget); edit != nullptr && m_bEditLastControl) {
            edit->selectAll();
        }
    }
    throw CUserException();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd != nullptr) {
        return;
    }
    QWidget* widget = pDX->PrepareCtrl(nIDC);
    rControl.Attach(widget);
    if (auto* dialog = dynamic_cast<CDialog*>(pDX->m_pDlgWnd)) {
        dialog->m_attached.push_back(&rControl);
    }
}

namespace {

QLineEdit* PrepareTextBox(CDataExchange* pDX, int nIDC) {
    auto* edit = qobject_cast<QLineEdit*>(pDX->PrepareEditCtrl(nIDC));
    if (edit == nullptr) {
        throw CNotSupportedException();
    }
    return edit;
}

// Puts the text only when it differs, so a box that reads the value keeps its
// caret and selection.
void SetTextIfDifferent(QLineEdit* edit, const std::string& text) {
    const QString newText = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    if (newText.size() > 256 || edit->text() != newText) {
        edit->setText(newText);
        // A read-only box is only looked at: show a number that does not fit
        // from its leading digits, not from its tail.
        if (edit->isReadOnly()) {
            edit->setCursorPosition(0);
        }
    }
}

// The box's text as code page 932 bytes, cut to at most maxChars characters.
std::string ReadBox(QLineEdit* edit, qsizetype maxChars) {
    return UnicodeToCp932(edit->text().left(maxChars));
}

[[noreturn]] void FailRead(CDataExchange* pDX, UINT nIDPrompt) {
    MessageBoxOwned(pDX->m_pDlgWnd->m_hWnd, LoadResString(nIDPrompt), MB_ICONEXCLAMATION | MB_OK);
    pDX->Fail();
}

} // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, std::uint32_t& value) {
    QLineEdit* edit = PrepareTextBox(pDX, nIDC);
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
    QLineEdit* edit = PrepareTextBox(pDX, nIDC);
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
