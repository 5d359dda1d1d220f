// Appending a result line to the file the user picks.
#pragma once

#include <string>

class CWnd;

// The filter list of the Save As dialog.
inline constexpr const char* RESULT_FILE_FILTER = "Text Files (*.txt)|*.txt| All Files (*.*)|*.*||";

// Asks for the file in a Save As dialog owned by `parent` and appends `line`
// to it. Cancel returns quietly; a file error leaves as CFileException.
void AppendResultLine(CWnd* parent, const char* line);

// Appends the bytes of `line` (no NUL) to `path`, creating the file if it is
// missing, in one write at the end the system finds then (append mode), and
// flushes it to the disk (a new file's folder too) before returning. Throws
// CFileException when the file cannot be opened, written or flushed; a failed
// or short write or flush leaves the file as it was. A close that fails once
// the line is on the disk is not reported: the line is stored.
void AppendLineToFile(const std::string& path, const char* line);
