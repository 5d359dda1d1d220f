// What a program asks of the system for itself: its arguments, its console, where it is, and the
// memory it no longer uses.
#pragma once

#include <string>

namespace quelmar::sys {

// The programs' main: runs `run` with the arguments in UTF-8 and returns what it returns. On
// Windows the arguments are the command line as the system holds it (UTF-16), in UTF-8, so any
// file name can be given whatever the system's code page, and the console is prepared
// (PrepareConsole, with `onControl`) for the run and restored after it, however it ends; on POSIX
// they are argc and argv as they are.
int Utf8Main(int argc, char** argv, int (*run)(int argc, char** argv),
             void (*onControl)() = nullptr);

// Windows: standard output and error as bytes (no line end turned into CR LF), and a console they
// are shown on set to UTF-8 (code page 65001) while the program runs. RestoreConsole sets back
// what it had; so do Ctrl+C, Ctrl+Break and the console closed, after `onControl` when one is
// given (it runs on the system's control thread: it must be safe there), whether or not the code
// page was changed. POSIX: nothing to do.
void PrepareConsole(void (*onControl)() = nullptr);
void RestoreConsole();

// Gives the memory freed since back to the system: each phase of a large contest frees much of
// what the one before it used, and glibc's malloc keeps freed memory in each thread's arena
// otherwise. Does nothing where the C library has no such call.
void GiveMemoryBack();

#ifdef _WIN32
// The executable's full path, any length.
std::wstring ExecutablePath();
#endif

} // namespace quelmar::sys
