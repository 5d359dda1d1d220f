#include "platform/controls.h"

#include "logic/result_line.h"
#include "platform/qt/cp932.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <cstring>

QComboBox* CComboBox::Combo() const {
    return qobject_cast<QComboBox*>(m_hWnd);
}

int CComboBox::AddString(const char* lpszString) {
    QComboBox* combo = Combo();
    if (combo == nullptr || lpszString == nullptr) {
        return CB_ERR;
    }
    // QComboBox selects the first item added; a list keeps its selection, or
    // none, as CB_ADDSTRING does.
    const int selected = combo->currentIndex();
    combo->addItem(Cp932ToUnicode(lpszString));
    if (combo->currentIndex() != selected) {
        combo->setCurrentIndex(selected);
    }
    return combo->count() - 1;
}

int CComboBox::SetCurSel(int nSelect) {
    QComboBox* combo = Combo();
    if (combo == nullptr) {
        return CB_ERR;
    }
    // setCurrentIndex raises no activated(), so no CBN_SELCHANGE; an index
    // out of range clears the selection, as -1 does.
    if (nSelect < 0 || nSelect >= combo->count()) {
        combo->setCurrentIndex(-1);
        return CB_ERR;
    }
    combo->setCurrentIndex(nSelect);
    return nSelect;
}

int CComboBox::GetCurSel() const {
    QComboBox* combo = Combo();
    return combo != nullptr ? combo->currentIndex() : CB_ERR;
}

int CComboBox::GetCount() const {
    QComboBox* combo = Combo();
    return combo != nullptr ? combo->count() : CB_ERR;
}

std::string CComboBox::GetLBText(int nIndex) const {
    QComboBox* combo = Combo();
    if (combo == nullptr || nIndex < 0 || nIndex >= combo->count()) {
        return {};
    }
    return UnicodeToCp932(combo->itemText(nIndex));
}

QLineEdit* CEdit::Line() const {
    return qobject_cast<QLineEdit*>(m_hWnd);
}

int CEdit::GetLine(int /*nIndex*/, char* lpszBuffer, int nMaxLength) const {
    // A single-line box has only line 0, whatever index is asked for.
    QLineEdit* line = Line();
    if (line == nullptr || lpszBuffer == nullptr || nMaxLength <= 0) {
        return 0;
    }
    const std::string bytes = UnicodeToCp932(line->text());
    const std::size_t count =
        Cp932FitLength(bytes.data(), bytes.size(), static_cast<std::size_t>(nMaxLength));
    // As EM_GETLINE: the line is copied without a terminator, its length is the answer.
    std::memcpy(lpszBuffer, bytes.data(), count); // NOLINT(bugprone-not-null-terminated-result)
    return static_cast<int>(count);
}

std::string CEdit::GetTextUtf8() const {
    QLineEdit* line = Line();
    return line != nullptr ? line->text().toStdString() : std::string();
}

void CEdit::SetSel(int nStartChar, int nEndChar, BOOL /*bNoScroll*/) {
    QLineEdit* line = Line();
    if (line == nullptr) {
        return;
    }
    const int length = static_cast<int>(line->text().size());
    if (nStartChar < 0) {
        // A start of -1 removes the selection and leaves the caret where it is.
        line->deselect();
        return;
    }
    int end = nEndChar < 0 ? length : std::min(nEndChar, length);
    int start = std::min(nStartChar, length);
    if (start == end) {
        line->deselect();
        line->setCursorPosition(start);
        return;
    }
    // The caret goes to the end given last, as the edit control puts it.
    line->setSelection(start, end - start);
}

void CEdit::ReplaceSel(const char* lpszNewText, BOOL /*bCanUndo*/) {
    QLineEdit* line = Line();
    if (line == nullptr) {
        return;
    }
    // insert() is an editing operation: it replaces the selection and the
    // box's own undo takes it back.
    line->insert(Cp932ToUnicode(lpszNewText != nullptr ? lpszNewText : ""));
}

void CEdit::Clear() {
    QLineEdit* line = Line();
    // WM_CLEAR deletes the selection and nothing when there is none, unlike
    // del(), which would take the character after the caret.
    if (line != nullptr && line->hasSelectedText()) {
        line->del();
    }
}

void CEdit::ScrollCaret() {
    // QLineEdit keeps its caret in view by itself; the caret stays put.
    QLineEdit* line = Line();
    if (line != nullptr) {
        line->update();
    }
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem) {
    if (m_pMenu == nullptr) {
        return FALSE;
    }
    if ((nFlags & MF_SEPARATOR) != 0) {
        m_pMenu->addSeparator();
        return TRUE;
    }
    QAction* action =
        m_pMenu->addAction(QString::fromUtf8(lpszNewItem != nullptr ? lpszNewItem : ""));
    action->setData(QVariant::fromValue(static_cast<qulonglong>(nIDNewItem)));
    return TRUE;
}

int CMenu::GetMenuItemCount() const {
    return m_pMenu != nullptr ? static_cast<int>(m_pMenu->actions().size()) : -1;
}

UINT CMenu::GetMenuItemID(int nPos) const {
    if (m_pMenu == nullptr || nPos < 0 || nPos >= m_pMenu->actions().size()) {
        return static_cast<UINT>(-1);
    }
    const QAction* action = m_pMenu->actions().at(nPos);
    return action->isSeparator() ? 0 : static_cast<UINT>(action->data().toULongLong());
}
