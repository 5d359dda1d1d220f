// What the routing of platform/cmd_target.cpp asks of the back end that runs it.
#pragma once

#include "platform/types.h"

#include <string>

class CDataExchange;
class CDialog;
class CException;

namespace quelmar::platform {

// Reports an exception that left a handler: a CUserException was reported
// already; any other shows its message with the stop icon over the main
// window. Each back end shows it its own way.
void ReportException(const CException& e);

// What the handler that CCmdTarget::OnCmdMsg ran last answered (a
// WM_QUERYDRAGICON's icon); 0 for handlers that answer nothing.
LRESULT LastHandlerResult();

// The dialog whose window is the active modal one, else the innermost
// running dialog; nullptr when none runs.
CDialog* ActiveDialog();

// How many data exchanges run now; control notifications wait for zero.
extern int g_exchangeDepth;

// A message box captioned with the application's name over `owner` (none:
// application modal without an owner). The text is UTF-8. Answers IDOK.
int MessageBoxOwned(HWND owner, const char* text, UINT nType);

// The edit box nIDC of the exchange's dialog, prepared for the exchange;
// CNotSupportedException when there is none.
HWND PrepareTextBox(CDataExchange* pDX, int nIDC);
// Puts the text (ASCII) only when it differs, so a box that reads the value
// keeps its caret and selection.
void SetTextIfDifferent(HWND box, const std::string& text);
// The box's text as code page 932 bytes, cut to at most maxChars characters.
std::string ReadBox(HWND box, int maxChars);

} // namespace quelmar::platform
