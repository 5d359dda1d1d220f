// Starting the live board, quelmar-board, as a process of its own: the sheet's
// modal loops never block its keys or its updates, and neither program can
// take the other down.
#pragma once

#include <string>
#include <vector>

// The board program: in `besideFolder` (this executable's own folder) first,
// then on PATH; "" when neither has it.
std::string FindBoardProgram(const std::string& besideFolder);

// Program `name` (without ".exe"), found as the board program is.
std::string FindProgram(const char* name, const std::string& besideFolder);

class CWebServer;

// Whether the board item needs the contest's files: on Windows not while the
// sheet's web server runs, whose board it opens again.
bool BoardNeedsFiles(const CWebServer& server);

// Starts the board on `files` (paths in the file system's bytes): on Linux
// quelmar-board, detached from this process; on Windows the board page of the
// sheet's web server. On failure answers false with the reason, UTF-8.
bool StartBoard(CWebServer& server, const std::vector<std::string>& files, std::string& reason);
