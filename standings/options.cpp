#include "standings/options.h"

#include "cli/policy_options.h"
#include "contest/song_name.h"
#include "standings/command_files.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace standings::command {

namespace {

constexpr const char* kProgram = "quelmar-standings";

// "--song": a table index, or a title (UTF-8) as the table has it.
int SongOf(const std::string& text) {
    std::string why;
    const std::optional<int> song = FindSong(text, why);
    if (!song) {
        throw CLI::ValidationError("--song", why);
    }
    return *song;
}

// What the options take as words, before they are read into the options.
struct Words {
    std::string format = "text";
    std::string encoding = "utf-8";
    std::vector<std::string> songs;
    std::string history;
    CLI::Option* historyOption = nullptr;
};

void AddOptions(CLI::App& app, StandingsOptions& o, Words& w) {
    app.add_option("FILE", o.files,
                   "Result files of the contest, in order: where the same name was entered "
                   "again, \"latest\" means a later file, then a later line. \"-\" reads "
                   "standard input, as does giving no file at all.");
    app.add_option("--format", w.format,
                   "text: columns aligned for a terminal or printing (full-width characters "
                   "take two columns). csv: RFC 4180, CRLF line ends, one header row; a field "
                   "that begins with =, +, -, or @ gets a leading ' so no spreadsheet runs it, "
                   "and a control character (a tab, a carriage return) shows as ?. json: one UTF-8 "
                   "object with the options, the "
                   "summary, the ranked entries, the song boards asked for, the superseded "
                   "entries and the problems. xlsx: a workbook (UTF-8) with typed cells, the "
                   "standings on the sheet \"Standings\" and a sheet for each song board asked "
                   "for; it is binary, so it needs -o FILE or a pipe, not a terminal." +
                       std::string(kXlsxWriter
                                       ? ""
                                       : " This build has no xlsx (the Windows build has none)."))
        ->check(CLI::IsMember(kXlsxWriter ? std::vector<std::string>{"text", "csv", "json", "xlsx"}
                                          : std::vector<std::string>{"text", "csv", "json"}))
        ->default_str("text");
    app.add_option("--encoding", w.encoding,
                   "utf-8 (text and CSV; CSV starts with a byte order mark, so spreadsheets on "
                   "Japanese systems do not read it as code page 932), or cp932: names and titles "
                   "as the result files hold them. JSON and xlsx are always UTF-8.")
        ->check(CLI::IsMember({"utf-8", "cp932"}))
        ->default_str("utf-8");
    AddPolicyOptions(app, o.policies.ties, o.policies.entries);
    AddStageOptions(app, o.out.stage);
    CLI::Option* song =
        app.add_option("--song", w.songs,
                       "Rank every play of one song, in any slot, by its exact percentage, "
                       "instead of the totals. N is the song's index in the table (0 to 61); "
                       "TITLE is its title exactly as the table has it. May be given more than "
                       "once.")
            ->option_text("N|TITLE")
            ->allow_extra_args(false);
    app.add_flag("--by-song", o.bySong,
                 "The board of every song that was played, in table order, instead of the "
                 "totals.")
        ->excludes(song);
    app.add_option("-o,--output", o.output,
                   "Write to FILE instead of standard output, whole or not at all: a temporary "
                   "file in the same folder is renamed over FILE when everything is written. A "
#ifdef _WIN32
                   // Windows' form follows a link only to a file that is there.
                   "symbolic link to a file stays one; a FILE that is not "
#else
                   "symbolic link stays one, even one that names no file yet; a FILE that is not "
#endif
                   "a regular file (a pipe, a device) is written into directly. An input file "
                   "is never written over.")
        ->option_text("FILE")
        // An empty name (a script's -o "$OUT" with OUT unset) names no file: not standard output.
        ->check([](const std::string& name) {
            return name.empty() ? "an empty name names no file" : "";
        });
    w.historyOption =
        app.add_option(
               "--history", w.history,
               "Instead of the standings, every result line and journal record of NAME "
               "(of every name without one), oldest first: file:line, time, action, what "
               "it changed, reason and who. Text only. Without NAME, give it after the files "
               "or before \"--\": \"--history FILE\" takes FILE for the name.")
            ->option_text("[NAME]")
            ->expected(0, 1)
            ->excludes(song)
            ->excludes("--by-song");
    app.add_option("--threads", o.policies.threads,
                   "Threads that read and rank a large contest, 1 to 1024: 1 does everything on "
                   "one thread; by default as many as the machine has and the input calls for.")
        ->check(CLI::Range(1u, 1024u))
        ->option_text("N");
    app.footer("Each line of a result file is read from its end; a line that holds a whole entry "
               "in front of another (a line feed was missing) is read as both, with a warning. "
               "An entry whose numbers check ranks by the sheet's exact total; where rows of "
               "different rank print the same total, those rows show it with 15 significant "
               "digits.\n\nExample:\n  quelmar-standings station1.txt station2.txt\n  "
               "quelmar-standings --format csv -o standings.csv results.txt\n  "
               "quelmar-standings --format xlsx -o standings.xlsx results.txt");
}

} // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    quelmar::cli::Program program(
        kProgram,
        "Ranks a contest from the result files that Quelmar's score sheet writes (code "
        "page 932, one contestant per line). Several files, one per entry station, rank "
        "as one contest. Lines that do not check against the song table and the sheet's "
        "arithmetic are reported on standard error as FILE:LINE: warning (the line "
        "counts, with its printed numbers) or FILE:LINE: skipped (it does not read). "
        "Exit status: 0 when every line read and checked, 1 when some lines were warned "
        "or skipped or a file changed while it was read (the output is still complete "
        "for the lines that read), 2 on a usage error, a file that cannot be read or "
        "written, or memory run out.",
        QUELMAR_VERSION_TEXT);
    StandingsOptions o;
    Words w;
    AddOptions(program.App(), o, w);
    const auto check = [&w] {
        if (w.format == "json" && w.encoding == "cp932") {
            throw CLI::ValidationError("--encoding", "JSON is always UTF-8");
        }
        if (w.format == "xlsx" && w.encoding == "cp932") {
            throw CLI::ValidationError("--encoding", "xlsx is always UTF-8");
        }
        if (w.historyOption->count() > 0 && w.format != "text") {
            throw CLI::ValidationError("--history", "the history is text only");
        }
    };
    if (std::optional<quelmar::cli::Answer> answer = program.Parse(argc, argv, check)) {
        return *std::move(answer);
    }

    o.out.format = w.format == "csv"    ? Format::Csv
                   : w.format == "json" ? Format::Json
                   : w.format == "xlsx" ? Format::Xlsx
                                        : Format::Text;
    // A workbook's bytes would only garble the terminal.
    if (o.out.format == Format::Xlsx && o.output.empty() && StandardOutputIsTerminal()) {
        return quelmar::cli::Answer{2,
                                    {},
                                    std::string(kProgram) +
                                        ": --format xlsx is binary and standard output is a "
                                        "terminal: give -o FILE\n"};
    }
    o.out.encoding = w.encoding == "cp932" ? Encoding::Cp932 : Encoding::Utf8;
    if (w.historyOption->count() > 0) {
        o.out.history = w.history;
    }
    try {
        for (const std::string& s : w.songs) {
            o.out.songs.push_back(SongOf(s));
        }
    } catch (const CLI::ParseError& e) {
        return quelmar::cli::Answer{2, {}, std::string(kProgram) + ": " + e.what() + "\n"};
    }
    // Song boards only where they are written: a large contest ranks in less time without.
    o.policies.songBoards = !o.out.songs.empty() || o.bySong;
    // Each file's journal is read before its lines: only the lines its records name are hashed.
    o.policies.keepLineHashes = false;
    if (o.files.empty()) {
        o.files.emplace_back("-");
    }
    return o;
}

} // namespace standings::command
