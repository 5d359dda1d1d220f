// Data exchange on Qt: the boxes are QLineEdits.
#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/exception.h"
#include "platform/qt/cp932.h"
#include "platform/qt/internal.h"

#include <QLineEdit>

#include <string>

using quelmar::platform::FindControl;

QWidget* CDataExchange::PrepareCtrl(int nIDC) {
    QWidget* widget = FindControl(m_pDlgWnd->m_hWnd, nIDC);
    if (widget == nullptr) {
        throw CNotSupportedException();
    }
    m_idLastControl = nIDC;
    m_bEditLastControl = false;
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

namespace quelmar::platform {

HWND PrepareTextBox(CDataExchange* pDX, int nIDC) {
    auto* edit = qobject_cast<QLineEdit*>(pDX->PrepareEditCtrl(nIDC));
    if (edit == nullptr) {
        throw CNotSupportedException();
    }
    return edit;
}

void SetTextIfDifferent(HWND box, const std::string& text) {
    auto* edit = static_cast<QLineEdit*>(box);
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

std::string ReadBox(HWND box, int maxChars) {
    return UnicodeToCp932(static_cast<QLineEdit*>(box)->text().left(maxChars));
}

} // namespace quelmar::platform
