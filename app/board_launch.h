// Starting the live board, quelmar-board, as a process of its own: the sheet's
// modal loops never block its keys or its updates, and neither program can
// take the other down.
#pragma once

#include <string>
#include <vector>

// The board program: in `besideFolder` (this executable's own folder) first,
// then on PATH; "" when neither has it.
std::string FindBoardProgram(const std::string& besideFolder);

// Starts the board on `files` (paths in the file system's bytes), detached
// from this process. On failure answers false with the reason, UTF-8.
bool StartBoard(const std::vector<std::string>& files, std::string& reason);
