#include "board/options.h"

#include "cli/policy_options.h"
#include "cli/program.h"
#include "res/version.h"

#include <CLI/CLI.hpp>

#include <limits>
#include <map>
#include <optional>

namespace quelmar::board {

namespace {

// The words of a map, in its order, and a parse over them that ignores case.
template <class T>
std::vector<std::string> Keys(const std::map<std::string, T>& words) {
    std::vector<std::string> keys;
    keys.reserve(words.size());
    for (const auto& [word, value] : words) {
        keys.push_back(word);
    }
    return keys;
}

template <class T>
auto Lookup(const std::map<std::string, T>& words) {
    return [words](const std::string& word) -> std::optional<T> {
        const auto found = words.find(CLI::detail::to_lower(word));
        return found == words.end() ? std::nullopt : std::optional<T>(found->second);
    };
}

} // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    BoardOptions o;
    cli::Program program("quelmar-board",
                         "The live standings board of a contest: follows its result files as "
                         "the score sheets append to them and ranks the entries, for a "
                         "projector.",
                         g_szProductVersion);
    CLI::App& app = program.App();
    app.footer("Keys: F11 or a double click toggles full screen, Esc leaves it; Right and Left "
               "(or Page Down and Page Up) turn the pages and the boards, Space pauses the "
               "paging, Ctrl+Q quits.\n"
               "Exit status: 0 when the board was closed, 1 without a display (or when this "
               "text cannot be written), 2 on a usage error.\n\n"
               "Example: the board of two entry stations full screen on the second screen, "
               "the projector:\n"
               "  quelmar-board --screen 2 --full-screen station1.txt station2.txt");

    app.add_option("FILE", o.files,
                   "Result files of the contest (one per entry station), ranked as one; a file "
                   "that is missing yet is followed until it appears")
        ->required();
    app.add_option("--rows", o.rows, "Rows that fill the table; the type scales with the window")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    const std::map<std::string, Theme> themes{{"light", Theme::Light}, {"dark", Theme::Dark}};
    standings::AddWordOption(app, "--theme", o.theme, Keys(themes), Lookup(themes),
                             "Colours, both high-contrast: light or dark", "dark");
    const std::map<std::string, View> views{
        {"standings", View::Standings}, {"songs", View::Songs}, {"cycle", View::Cycle}};
    standings::AddWordOption(
        app, "--view", o.view, Keys(views), Lookup(views),
        "standings: the standings only; songs: each played song's board in turn; "
        "cycle: the standings, then one song's board, then the standings again, the "
        "songs in turn",
        "cycle");
    app.add_option("--pace", o.pageSeconds,
                   "Seconds a page of rows shows before the next one; the first page of each "
                   "board stays twice as long")
        ->check(CLI::Range(1.0, 3600.0))
        ->capture_default_str();
    app.add_option("--screen", o.screen,
                   "Open on screen N (1 is the first); a screen that is not there falls back to "
                   "the primary one")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()));
    app.add_flag("--full-screen", o.fullScreen, "Start in full screen");
    standings::AddPolicyOptions(app, o.standings.ties, o.standings.entries);
    standings::AddStageOptions(app, o.stage);
    app.add_flag("--organiser", o.organiser,
                 "The organiser's view: a status line that counts the lines read, warned and "
                 "skipped and names a missing file (a click lists every problem), and the mark "
                 "※ on the rows of warned lines; the audience's board shows none of them");

    if (std::optional<cli::Answer> answer = program.Parse(argc, argv)) {
        return *std::move(answer);
    }
    return o;
}

} // namespace quelmar::board
