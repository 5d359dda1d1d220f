// The command line of quelmar-board.
#pragma once

#include "cli/program.h"
#include "contest/contest.h"
#include "contest/stage.h"

#include <string>
#include <vector>

namespace quelmar::board {

enum class Theme { Light, Dark };

// What the board shows: the standings, the per-song boards in turn, or the
// standings between any two song boards, the songs in turn, so that the
// standings are on screen most of the time.
enum class View { Standings, Songs, Cycle };

struct BoardOptions {
    std::vector<std::string> files;
    int rows = 10; // rows that fill the table, 1 to 100
    Theme theme = Theme::Dark;
    View view = View::Cycle;
    double pageSeconds = 8.0; // time a page shows; the first page of a board stays twice as long
    int screen = 0;           // 1 is the first screen; 0: where the window system puts it
    bool fullScreen = false;
    standings::Options standings; // ties and re-entries, as quelmar-standings takes them
    standings::Stage stage;       // the title and the cut, as quelmar-standings takes them
    // The organiser's view: the status line, the problems behind it and the warned rows' marks,
    // which the audience has no use for.
    bool organiser = false;
};

// Options to run with, or an exit status with what to print (--help and --version on stdout
// with 0, a usage error on stderr with 2).
using ParsedCommandLine = cli::ParsedCommandLine<BoardOptions>;

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace quelmar::board
