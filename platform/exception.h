// The platform's exceptions. Message dispatch catches every CException that
// leaves a handler: a CUserException was reported already, any other shows its
// GetErrorMessage() in a message box with the stop icon.
#pragma once

#include <string>

class CException {
public:
    virtual ~CException() = default;
    // The text to show for this failure (UTF-8).
    virtual std::string GetErrorMessage() const { return {}; }
};

// A failure that was reported to the user already (a data-exchange box).
class CUserException : public CException {};

// A request the platform cannot serve: an exchange with a control that is
// missing or of the wrong kind.
class CNotSupportedException : public CException {};
