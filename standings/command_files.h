// The files of quelmar-standings: its inputs read in bounded memory, its output written whole or
// not at all, and the messages that name them.
#pragma once

#include "contest/contest.h"
#include "report/output.h"
#include "system/unique_fd.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace standings::command {

using quelmar::sys::UniqueFd;

inline constexpr const char* kStandardInput = "(standard input)";

// A file name, or any text from a file, as a message on the terminal shows it: control
// characters as "?", as the text output shows them, so that no escape sequence in a name runs.
// The first form changes text from `from` on, in place.
void Show(std::string& text, std::size_t from = 0);
std::string Shown(std::string_view text);

// The standings as `options` asks, a workbook among them where the build writes one.
void WriteOutput(const Contest& contest, const OutputOptions& options, const Sink& sink);

// Why the command cannot go on: reported in one line, status 2.
struct Failure {
    std::string what;        // the file, or "standard output"
    int error = 0;           // errno, when reason is empty
    std::string reason = {}; // else why (on Windows, the system's text for its error)
};

// An input, open before anything is read, so that -o is checked against every one first.
struct Input {
    std::string name;     // as the problems show it
    UniqueFd fd;          // standard input's own descriptor duplicated, so closing it is safe
    bool regular = false; // a file on disk (not a pipe, a terminal or a device): what follows holds
    std::uint64_t size = 0;   // its size when it was opened
    std::uint64_t device = 0; // which file it is, as -o compares (the volume on Windows)
    std::uint64_t inode = 0;  // (the file's index on Windows)
    std::uint64_t start = 0;  // where reading starts: standard input may have been read from
};

// "-" is standard input.
Input Open(const std::string& path);

// Every line of an input into the contest as file's (Contest::AddFile), `buffer` at a time. A
// stretch without a line feed longer than any result line is counted and reported, never held: the
// reading holds no more than the buffer whatever comes (/dev/zero). Returns false when the file
// changed while it was read: it ended before the size it had when opened, or is shorter than what
// was read from it now (it was cut, or written over).
bool ReadInto(Contest& contest, FileId file, const Input& in, std::span<char> buffer);

// All of bytes, after signals and short writes.
void WriteAll(UniqueFd::Native fd, std::string_view bytes, const std::string& what);

// Standard output, as WriteAll takes it; and whether it is a terminal (a console on Windows).
UniqueFd::Native StandardOutput();
bool StandardOutputIsTerminal();

// The output whole or not at all: a temporary file beside the target, renamed over it at the
// end. A symbolic link stays one: the file it names is the one replaced, or made. What is not
// a regular file (a FIFO, /dev/stdout) is written into as it is.
void WriteFile(const std::string& path, const Contest& contest, const OutputOptions& options);

// -o naming an input, by its name, a symbolic link or a hard link, would replace what is read.
void RefuseOverInput(const std::string& output, const std::vector<Input>& inputs);

// Removes the temporary output file, if one is being written; safe in a signal handler (on
// Windows, in a console control handler).
void RemoveTemporary();

// The system's part of the files, one form for POSIX (command_files_posix.cpp) and one for
// Windows (command_files_windows.cpp).
namespace system {
// Reads into data: the bytes read, 0 at the end.
std::size_t Read(const Input& in, char* data, std::size_t size);
// The input's size now; false when it cannot be told.
bool SizeNow(const Input& in, std::uint64_t& size);
} // namespace system

} // namespace standings::command
