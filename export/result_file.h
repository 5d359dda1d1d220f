// Appending a result line to the file the user picks.
#pragma once

#include <string>

class CWnd;

// The filter list of the Save As dialog.
inline constexpr const char* RESULT_FILE_FILTER = "Text Files (*.txt)|*.txt| All Files (*.*)|*.*||";

// Asks for the file in a Save As dialog owned by `parent` and appends `line`
// to it. Cancel returns quietly; a file error leaves as CFileException.
// Answers the path appended to, "" when the dialog was cancelled (the sheet's
// board item follows that file).
std::string AppendResultLine(CWnd* parent, const char* line);

// Appends the bytes of `line` (no NUL) to `path`, creating the file if it is
// missing, in one write. Throws CFileException when the file cannot be opened
// or written; a failed or short write leaves the file as it was.
void AppendLineToFile(const std::string& path, const char* line);
