// Wrappers of the controls and menus the dialogs use. Texts cross this
// boundary as code page 932 bytes; the controls hold Unicode.
#pragma once

#include "platform/wnd.h"

#include <string>

#ifndef QUELMAR_PLATFORM_WIN32
class QComboBox;
class QLineEdit;
class QMenu;
#endif

// A drop-down list: a QComboBox, or the system's COMBOBOX on Windows.
class CComboBox : public CWnd {
public:
    // Adds a code page 932 text at the end (the lists never sort); answers
    // its index.
    int AddString(const char* lpszString);
    // Selects item nSelect, or none for -1, without a selection notification;
    // answers the index, or CB_ERR for -1 and an index out of range.
    int SetCurSel(int nSelect);
    // The selected index, or CB_ERR (-1) when nothing is selected.
    int GetCurSel() const;
    int GetCount() const;
    // The code page 932 text of item nIndex.
    std::string GetLBText(int nIndex) const;

#ifndef QUELMAR_PLATFORM_WIN32
    QComboBox* Combo() const;
#endif
};

// A single-line edit box: a QLineEdit, or the system's EDIT on Windows.
class CEdit : public CWnd {
public:
    // Copies the code page 932 bytes of line nIndex (0 is the only line) into
    // lpszBuffer: at most nMaxLength bytes, never half a double-byte
    // character, no NUL. Answers the number of bytes copied.
    int GetLine(int nIndex, char* lpszBuffer, int nMaxLength) const;
    // The whole text as the box holds it, in UTF-8: what GetLine's code page
    // 932 cannot hold is still there.
    std::string GetTextUtf8() const;
    // Selects the characters from nStartChar up to nEndChar; -1 as the end
    // selects to the end of the text.
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    // Replaces the selection; the box's own undo can take it back.
    void ReplaceSel(const char* lpszNewText, BOOL bCanUndo = FALSE);
    // Deletes the selection (WM_CLEAR); undoable.
    void Clear();
    // Brings the caret into view (EM_SCROLLCARET).
    void ScrollCaret();

#ifndef QUELMAR_PLATFORM_WIN32
    QLineEdit* Line() const;
#endif
};

// A menu: the system menu of a dialog.
class CMenu {
public:
#ifdef QUELMAR_PLATFORM_WIN32
    explicit CMenu(HMENU hMenu = nullptr) : m_hMenu(hMenu) {}
#else
    explicit CMenu(QMenu* menu = nullptr) : m_pMenu(menu) {}
#endif

    // Appends a separator (MF_SEPARATOR) or a text item (MF_STRING) whose
    // choice sends WM_SYSCOMMAND with nIDNewItem. The text is UTF-8 and may
    // hold an "&" access key.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char* lpszNewItem = nullptr);
    int GetMenuItemCount() const;
    // The command of item nPos, 0 for a separator.
    UINT GetMenuItemID(int nPos) const;

#ifdef QUELMAR_PLATFORM_WIN32
    HMENU m_hMenu;
#else
    QMenu* m_pMenu;
#endif
};
