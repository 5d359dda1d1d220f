// The command line of quelmar-standings.
#pragma once

#include "cli/program.h"
#include "contest/contest.h"
#include "report/output.h"

#include <string>
#include <vector>

namespace standings::command {

struct StandingsOptions {
    std::vector<std::string> files; // in order; "-" is standard input, and so is giving none
    std::string output;             // -o FILE; empty for standard output
    OutputOptions out;              // the format, the encoding and the song boards asked for
    bool bySong = false;            // every played song's board, known once the files are read
    Options policies;               // ties, re-entries, threads, and whether song boards are kept
};

// Options to run with, or an exit status with what to print (--help and --version on stdout
// with 0, a usage error on stderr with 2).
using ParsedCommandLine = quelmar::cli::ParsedCommandLine<StandingsOptions>;

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace standings::command
