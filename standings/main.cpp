// quelmar-standings: ranks a contest from its result files.
//
// Exit status: 0 when every line read and checked, 1 when some lines were warned or skipped or a
// file changed while it was read (the output is written all the same), 2 on a usage error, a file
// that cannot be read or written, or memory run out.

#include "cli/policy_options.h"
#include "contest/contest.h"
#include "contest/policies.h"
#include "logic/cp932.h"
#include "logic/song_table.h"
#include "report/output.h"
#include "standings/command_files.h"
#include "system/memory.h"
#ifdef _WIN32
#include "system/windows_text.h"
#endif

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace standings::command;
#ifdef _WIN32
using standings::windows::PrepareConsole;
using standings::windows::RestoreConsole;
using standings::windows::Utf8Arguments;
#endif

constexpr const char* kProgram = "quelmar-standings";

// Exit statuses.
constexpr int kClean = 0;
constexpr int kProblems = 1;
constexpr int kFailure = 2;

// What is read at a time, and all the reading ever holds of a file: far more than a line
// (kMaxLineBytes), so that a piece holds many lines for the contest to read on several threads.
constexpr std::size_t kPiece = 16 << 20;

// Each phase of a large contest frees much of what the one before it used; given back, the peak
// stays near what one phase holds rather than the sum of what the threads kept.
using quelmar::system::GiveMemoryBack;

// The end of the program, wherever it comes: the console as it was (Windows), no destructors.
[[noreturn]] void End(int status) {
#ifdef _WIN32
    RestoreConsole();
#endif
    std::_Exit(status);
}

void Report(const Failure& f) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the contest's threads have ended by any report
    const char* reason = f.reason.empty() ? std::strerror(f.error) : f.reason.c_str();
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, Shown(f.what).c_str(), reason);
}

// ---- ending early, cleanly

// What the program is doing, for the line that says memory ran out: texts made beforehand, as
// nothing can be allocated then.
std::atomic<const char*> g_doing{"starting"};
[[noreturn]] void OutOfMemory() {
    RemoveTemporary();
    for (const char* text : {kProgram, ": out of memory while ", g_doing.load(), "\n"}) {
        std::fputs(text, stderr);
    }
    std::fflush(stderr);
    End(kFailure);
}

// Memory run out ends the program where it runs out, on whichever thread: an exception unwinding
// one thread while others still work on what it holds would be no clean end.
[[noreturn]] void OnNoMemory() {
    OutOfMemory();
}

std::terminate_handler g_terminate = nullptr;

// A std::bad_alloc thrown without operator new, or a thread the system cannot start, that ends
// in std::terminate: that too is memory run out, said in one line, not an abort.
[[noreturn]] void OnTerminate() {
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        } catch (const std::system_error& s) {
            if (s.code() == std::errc::resource_unavailable_try_again ||
                s.code() == std::errc::not_enough_memory) {
                OutOfMemory();
            }
        } catch (...) {
        }
    }
    if (g_terminate != nullptr) {
        g_terminate();
    }
    std::abort();
}

// "FILE:LINE: kind message" lines on standard error (fully buffered: written in blocks). There
// may be hundreds of thousands: each file's name is made fit to show once, and a line is made
// in a text used again.
class Notes {
public:
    explicit Notes(const standings::Contest& contest) {
        for (standings::FileId f = 0; f < contest.FileCount(); ++f) {
            files_.push_back(Shown(contest.FileName(f)));
        }
    }

    void Write(standings::Source where, std::string_view kind, std::string_view message) {
        line_ = files_.at(where.file);
        char number[16];
        line_ += ':';
        line_.append(number,
                     static_cast<std::size_t>(
                         std::to_chars(number, number + sizeof number, where.line).ptr - number));
        line_ += ": ";
        line_ += kind;
        // A message quotes titles from the file: its control characters reach no terminal either.
        const std::size_t start = line_.size();
        line_ += message;
        Show(line_, start);
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), stderr);
    }

private:
    std::vector<std::string> files_;
    std::string line_;
};

// "--song": a table index, or a title (UTF-8) as the table has it.
int SongOf(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        const int index = text.size() <= 3 ? std::stoi(text) : SONG_COUNT;
        if (index >= SONG_COUNT) {
            throw CLI::ValidationError("--song", "no song " + text + " in the table (0 to " +
                                                     std::to_string(SONG_COUNT - 1) + ")");
        }
        return index;
    }
    const std::string title = Utf8ToCp932(text);
    for (int i = 0; i < SONG_COUNT; ++i) {
        if (title == g_songTable[i].szTitle) {
            return i;
        }
    }
    throw CLI::ValidationError("--song", "no song titled \"" + text + "\" in the table");
}

int Run(int argc, char** argv) {
    CLI::App app("Ranks a contest from the result files that Quelmar's score sheet writes (code "
                 "page 932, one contestant per line). Several files, one per entry station, rank "
                 "as one contest. Lines that do not check against the song table and the sheet's "
                 "arithmetic are reported on standard error as FILE:LINE: warning (the line "
                 "counts, with its printed numbers) or FILE:LINE: skipped (it does not read). "
                 "Exit status: 0 when every line read and checked, 1 when some lines were warned "
                 "or skipped or a file changed while it was read (the output is still complete "
                 "for the lines that read), 2 on a usage error, a file that cannot be read or "
                 "written, or memory run out.",
                 kProgram);
    app.set_version_flag("--version", std::string(kProgram) + " " QUELMAR_VERSION_TEXT,
                         "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    // CLI11 takes "/name" for an option on Windows; there it is a path from the drive's root.
    app.allow_windows_style_options(false);

    std::vector<std::string> files;
    app.add_option("FILE", files,
                   "Result files of the contest, in order: where the same name was entered "
                   "again, \"latest\" means a later file, then a later line. \"-\" reads "
                   "standard input, as does giving no file at all.");
    std::string format = "text";
    app.add_option("--format", format,
                   "text: columns aligned for a terminal or printing (full-width characters "
                   "take two columns). csv: RFC 4180, CRLF line ends, one header row; a field "
                   "that begins with =, +, -, or @ gets a leading ' so no spreadsheet runs it, "
                   "and a control character (a tab, a carriage return) shows as ?. json: one UTF-8 "
                   "object with the options, the "
                   "summary, the ranked entries, the song boards asked for, the superseded "
                   "entries and the problems. xlsx: a workbook (UTF-8) with typed cells, the "
                   "standings on the sheet \"Standings\" and a sheet for each song board asked "
                   "for; it is binary, so it needs -o FILE or a pipe, not a terminal." +
                       std::string(standings::kXlsxWriter
                                       ? ""
                                       : " This build has no xlsx (the Windows build has none)."))
        ->check(CLI::IsMember(standings::kXlsxWriter
                                  ? std::vector<std::string>{"text", "csv", "json", "xlsx"}
                                  : std::vector<std::string>{"text", "csv", "json"}))
        ->default_str("text");
    std::string encoding = "utf-8";
    app.add_option("--encoding", encoding,
                   "utf-8 (text and CSV; CSV starts with a byte order mark, so spreadsheets on "
                   "Japanese systems do not read it as code page 932), or cp932: names and titles "
                   "as the result files hold them. JSON and xlsx are always UTF-8.")
        ->check(CLI::IsMember({"utf-8", "cp932"}))
        ->default_str("utf-8");
    standings::Ties ties = standings::Ties::Competition;
    standings::Entries entries = standings::Entries::Latest;
    standings::AddPolicyOptions(app, ties, entries);
    std::vector<std::string> songs;
    CLI::Option* song =
        app.add_option("--song", songs,
                       "Rank every play of one song, in any slot, by its exact percentage, "
                       "instead of the totals. N is the song's index in the table (0 to 61); "
                       "TITLE is its title exactly as the table has it. May be given more than "
                       "once.")
            ->option_text("N|TITLE")
            ->allow_extra_args(false);
    bool bySong = false;
    app.add_flag("--by-song", bySong,
                 "The board of every song that was played, in table order, instead of the "
                 "totals.")
        ->excludes(song);
    std::string output;
    app.add_option("-o,--output", output,
                   "Write to FILE instead of standard output, whole or not at all: a temporary "
                   "file in the same folder is renamed over FILE when everything is written. A "
                   "symbolic link stays one, even one that names no file yet; a FILE that is not "
                   "a regular file (a pipe, a device) is written into directly. An input file "
                   "is never written over.")
        ->option_text("FILE")
        // An empty name (a script's -o "$OUT" with OUT unset) names no file: not standard output.
        ->check([](const std::string& name) {
            return name.empty() ? "an empty name names no file" : "";
        });
    unsigned threads = 0;
    app.add_option("--threads", threads,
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

    try {
        app.parse(argc, argv);
        if (format == "json" && encoding == "cp932") {
            throw CLI::ValidationError("--encoding", "JSON is always UTF-8");
        }
        if (format == "xlsx" && encoding == "cp932") {
            throw CLI::ValidationError("--encoding", "xlsx is always UTF-8");
        }
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) { // --help, --version: on standard output
            errno = 0;
            app.exit(e);
            std::cout.flush();
            if (!std::cout || std::fflush(stdout) != 0) {
                Report(Failure{"standard output", errno != 0 ? errno : EIO});
                return kFailure;
            }
            return kClean;
        }
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, e.what(),
                     kProgram);
        return kFailure;
    }

    standings::OutputOptions out;
    out.format = format == "csv"    ? standings::Format::Csv
                 : format == "json" ? standings::Format::Json
                 : format == "xlsx" ? standings::Format::Xlsx
                                    : standings::Format::Text;
    // A workbook's bytes would only garble the terminal.
    if (out.format == standings::Format::Xlsx && output.empty() && StandardOutputIsTerminal()) {
        std::fprintf(stderr,
                     "%s: --format xlsx is binary and standard output is a terminal: give -o "
                     "FILE\n",
                     kProgram);
        return kFailure;
    }
    out.encoding = encoding == "cp932" ? standings::Encoding::Cp932 : standings::Encoding::Utf8;
    try {
        for (const std::string& s : songs) {
            out.songs.push_back(SongOf(s));
        }
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kFailure;
    }
    // Song boards only where they are written: a large contest ranks in less time without.
    const standings::Options policies{ties, entries, threads, !out.songs.empty() || bySong};
    standings::Contest contest(policies);
    if (files.empty()) {
        files.emplace_back("-");
    }
    // For the line that says memory ran out, which may come after Run has returned by an exception.
    static std::vector<std::string> doing;
    doing.reserve(files.size());
    for (const std::string& f : files) {
        doing.push_back("reading " + Shown(f == "-" ? kStandardInput : f));
    }
    static const std::string writing =
        "writing " + Shown(output.empty() ? "standard output" : output);
    std::vector<std::string> changed; // the files that changed while they were read
    try {
        // All open before anything is read, and -o checked against each.
        std::vector<Input> inputs;
        inputs.reserve(files.size());
        for (const std::string& f : files) {
            inputs.push_back(Open(f));
        }
        RefuseOverInput(output, inputs);
        contest.BeginBatch();
        {
            // Not cleared: a page of it costs only when a read fills it, and a small contest
            // fills few. Given back before the ranking.
            const auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                g_doing.store(doing[i].c_str());
                if (!ReadInto(contest, inputs[i], std::span<char>(piece.get(), kPiece))) {
                    changed.push_back(inputs[i].name);
                }
                inputs[i].fd.Reset();
            }
        }
        GiveMemoryBack();
        g_doing.store("ranking the contest");
        contest.EndBatch();
        GiveMemoryBack();
        if (bySong) {
            out.songs = contest.PlayedSongs();
        }
        g_doing.store(writing.c_str());
        if (output.empty()) {
            WriteOutput(contest, out, [](std::string_view bytes) {
                WriteAll(StandardOutput(), bytes, "standard output");
            });
        } else {
            WriteFile(output, contest, out);
        }
    } catch (const Failure& f) {
        Report(f);
        return kFailure;
    } catch (const standings::OutputError& e) {
        Report(Failure{output.empty() ? "standard output" : output, 0, e.what()});
        return kFailure;
    }

    g_doing.store("writing the problems");
    Notes notes(contest);
    for (const standings::Problem& p : contest.Problems()) {
        notes.Write(
            p.where,
            p.kind == standings::Problem::Kind::Skipped ? "skipped: " : "warning: ", p.message);
    }
    const standings::Summary s = contest.GetSummary();
    // Text and JSON list the superseded entries themselves; a CSV is one table, so they are
    // named here, one a line as the problems are, never left out silently.
    if (out.format == standings::Format::Csv) {
        const std::string why = "the same name entered again (--entries " +
                                std::string(standings::EntriesWord(policies.entries)) + ")";
        for (const standings::Entry* e : contest.Superseded()) {
            notes.Write(e->Where(), "superseded: ", why);
        }
    }
    for (const std::string& name : changed) {
        Report(
            Failure{name, 0, "the file changed while it was read; the output has what was read"});
    }
    // Everything is written. A contest of a million entries is given back to the system faster
    // whole than freed piece by piece, so the program ends here.
    std::fflush(nullptr);
    End(s.warned > 0 || s.skipped > 0 || !changed.empty() ? kProblems : kClean);
}

} // namespace

// What escapes Run reaches OnTerminate, which tells a lack of memory from the rest.
int main(int argc, char** argv) { // NOLINT(bugprone-exception-escape)
    // A problem or a superseded entry is a line each, maybe hundreds of thousands of them: written
    // in blocks, not a write each; everything is out by the time the program ends.
    static char diagnostics[1 << 16];
    std::setvbuf(stderr, diagnostics, _IOFBF, sizeof diagnostics);
    std::set_new_handler(OnNoMemory);
    g_terminate = std::set_terminate(OnTerminate);
    try {
#ifdef _WIN32
        // The arguments in UTF-8 whatever the system's code page: any file name can be given.
        (void)argc;
        (void)argv;
        PrepareConsole(RemoveTemporary);
        std::vector<std::string> arguments = Utf8Arguments();
        std::vector<char*> pointers;
        pointers.reserve(arguments.size() + 1);
        for (std::string& a : arguments) {
            pointers.push_back(a.data());
        }
        pointers.push_back(nullptr);
        const int status = Run(static_cast<int>(arguments.size()), pointers.data());
        RestoreConsole();
        return status;
#else
        return Run(argc, argv);
#endif
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}
