// What the routing of platform/cmd_target.cpp asks of the back end that runs it.
#pragma once

#include "platform/types.h"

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

} // namespace quelmar::platform
