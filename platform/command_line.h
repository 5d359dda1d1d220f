// The entry routine's command line: --help and --version are answered on
// stdout before anything needs a display; any other argument is a usage error.
#pragma once

#include <optional>

namespace quelmar::platform {

// The program's name for messages: the file name of argv[0], or the
// executable's name when there is none.
const char* ProgramName(int argc, char** argv);

// The exit status when the command line is answered here: 0 after the help or
// the version, 1 when stdout cannot take them, 2 after a one-line usage error
// on stderr. Empty when the program is to start.
std::optional<int> AnswerCommandLine(int argc, char** argv);

} // namespace quelmar::platform
