// quelmar-standings: ranks a contest from its result files.
//
// Exit status: 0 when every line read and checked, 1 when some lines were warned or skipped (the
// output is written all the same), 2 on a usage error or a file that cannot be read or written.

#include "logic/cp932.h"
#include "logic/song_table.h"
#include "standings/contest.h"
#include "standings/output.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProgram = "quelmar-standings";
constexpr const char* kStandardInput = "(standard input)";

// Exit statuses.
constexpr int kClean = 0;
constexpr int kProblems = 1;
constexpr int kFailure = 2;

struct Failure {
    std::string what; // the file, or "standard output"
    int error;        // errno
};

void Report(const Failure& f) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, f.what.c_str(), std::strerror(f.error));
}

// Every line of one file (or of standard input, for "-") into the contest.
void ReadInto(standings::Contest& contest, const std::string& path) {
    const bool standardInput = path == "-";
    const standings::FileId file = contest.AddFile(standardInput ? kStandardInput : path);
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw Failure{path, errno};
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!standardInput) {
            ::close(fd);
        }
        throw Failure{path, EISDIR};
    }
    std::uint32_t nextLine = 1;
    // Grows with what arrives: a pipe that keeps it full is read in larger pieces, and a line
    // longer than the buffer fits.
    std::vector<char> buffer(64 << 10);
    std::size_t held = 0; // bytes of a line not yet ended
    for (;;) {
        if (held == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
        const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            if (!standardInput) {
                ::close(fd);
            }
            throw Failure{standardInput ? kStandardInput : path, error};
        }
        const std::size_t have = held + static_cast<std::size_t>(n);
        const std::size_t taken =
            contest.FeedText(file, std::string_view(buffer.data(), have), nextLine, n == 0);
        held = have - taken;
        std::memmove(buffer.data(), buffer.data() + taken, held);
        if (n == 0) {
            break;
        }
        if (have == buffer.size() && held < have && buffer.size() < (16u << 20)) {
            buffer.resize(buffer.size() * 2); // more is waiting: read it in larger pieces
        }
    }
    if (!standardInput) {
        ::close(fd);
    }
}

void WriteAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Failure{what, errno};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Straight into something that is not a regular file (/dev/stdout, a FIFO, a terminal): a
// rename would put a regular file in its place, and as root even over a device node.
void WriteInPlace(const std::string& path, const standings::Contest& contest,
                  const standings::OutputOptions& options) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw Failure{path, errno};
    }
    try {
        standings::WriteStandings(contest, options,
                                  [&](std::string_view bytes) { WriteAll(fd, bytes, path); });
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) {
        throw Failure{path, errno};
    }
}

// The output whole or not at all: a temporary file beside the target, renamed over it at the
// end. A symbolic link stays one: the file it names is the one replaced.
void WriteFile(const std::string& path, const standings::Contest& contest,
               const standings::OutputOptions& options) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        WriteInPlace(path, contest, options);
        return;
    }
    std::string target = path;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw Failure{path, errno};
    }
    try {
        standings::WriteStandings(contest, options,
                                  [&](std::string_view bytes) { WriteAll(fd, bytes, path); });
        // mkstemp makes the file private; an output file gets the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) {
            throw Failure{path, errno};
        }
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            throw Failure{path, error};
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw Failure{path, error};
    }
}

// "FILE:LINE: kind message" on standard error for items [0, n), note(i) giving each one's source,
// kind and message. There may be hundreds of thousands: made in blocks on several threads and
// written a block at a time.
template <class Note>
void WriteNotes(const standings::Contest& contest, std::size_t n, const Note& note) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [where, kind, message] = note(i);
        text = contest.Where(where) + ": ";
        text += kind;
        // A message quotes titles from the file: its control characters reach no terminal.
        const std::size_t start = text.size();
        text += message;
        std::replace_if(
            text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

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

} // namespace

int main(int argc, char** argv) {
    // A problem or a superseded entry is a line each, maybe hundreds of thousands of them: written
    // in blocks, not a write each; everything is out by the time the program ends.
    static char diagnostics[1 << 16];
    std::setvbuf(stderr, diagnostics, _IOFBF, sizeof diagnostics);
    CLI::App app("Ranks a contest from the result files that Quelmar's score sheet writes (code "
                 "page 932, one contestant per line). Several files, one per entry station, rank "
                 "as one contest. Lines that do not check against the song table and the sheet's "
                 "arithmetic are reported on standard error as FILE:LINE: warning (the line "
                 "counts, with its printed numbers) or FILE:LINE: skipped (it does not read). "
                 "Exit status: 0 when every line read and checked, 1 when some lines were warned "
                 "or skipped (the output is still complete for the lines that read), 2 on a usage "
                 "error or a file that cannot be read or written.",
                 kProgram);
    app.set_version_flag("--version", std::string(kProgram) + " " QUELMAR_VERSION_TEXT,
                         "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");

    std::vector<std::string> files;
    app.add_option("FILE", files,
                   "Result files of the contest, in order: where the same name was entered "
                   "again, \"latest\" means a later file, then a later line. \"-\" reads "
                   "standard input, as does giving no file at all.");
    std::string format = "text";
    app.add_option("--format", format,
                   "text: columns aligned for a terminal or printing (full-width characters "
                   "take two columns). csv: RFC 4180, CRLF line ends, one header row; a field "
                   "that begins with =, +, -, @, a tab or a carriage return gets a leading ' so "
                   "no spreadsheet runs it. json: one UTF-8 object with the options, the "
                   "summary, the ranked entries, the song boards asked for, the superseded "
                   "entries and the problems.")
        ->check(CLI::IsMember({"text", "csv", "json"}))
        ->default_str("text");
    std::string encoding = "utf-8";
    app.add_option("--encoding", encoding,
                   "utf-8 (text and CSV; CSV starts with a byte order mark, so spreadsheets on "
                   "Japanese systems do not read it as code page 932), or cp932: names and titles "
                   "as the result files hold them. JSON is always UTF-8.")
        ->check(CLI::IsMember({"utf-8", "cp932"}))
        ->default_str("utf-8");
    std::string ties = "competition";
    app.add_option("--ties", ties,
                   "Ranks of equal totals: competition gives 1, 2, 2, 4; dense gives 1, 2, 2, 3. "
                   "Tied rows keep the order of entry.")
        ->check(CLI::IsMember(standings::TiesWords()))
        ->default_str("competition");
    std::string entries = "latest";
    app.add_option("--entries", entries,
                   "The same name (the same bytes) entered more than once: latest (a re-entry "
                   "corrects the earlier one), best (the highest total; of equal ones the first), "
                   "first, or all (every line ranks on its own). The entries left out are listed "
                   "as superseded in the summary.")
        ->check(CLI::IsMember(standings::EntriesWords()))
        ->default_str("latest");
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
                   "symbolic link stays one; a FILE that is not a regular file (a pipe, a "
                   "device) is written into directly.")
        ->option_text("FILE");
    app.footer("Each line of a result file is read from its end; a line that holds a whole entry "
               "in front of another (a line feed was missing) is read as both, with a warning. "
               "An entry whose numbers check ranks by the sheet's exact total; where rows of "
               "different rank print the same total, those rows show it with 15 significant "
               "digits.\n\nExample:\n  quelmar-standings station1.txt station2.txt\n  "
               "quelmar-standings --format csv -o standings.csv results.txt");

    try {
        app.parse(argc, argv);
        if (format == "json" && encoding == "cp932") {
            throw CLI::ValidationError("--encoding", "JSON is always UTF-8");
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
                                    : standings::Format::Text;
    out.encoding = encoding == "cp932" ? standings::Encoding::Cp932 : standings::Encoding::Utf8;
    try {
        for (const std::string& s : songs) {
            out.songs.push_back(SongOf(s));
        }
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kFailure;
    }
    standings::Contest contest(
        standings::Options{standings::TiesWords().at(ties), standings::EntriesWords().at(entries)});
    if (files.empty()) {
        files.emplace_back("-");
    }
    try {
        contest.BeginBatch();
        for (const std::string& f : files) {
            ReadInto(contest, f);
        }
        // Each phase frees much of what the one before it used; given back, the peak stays near
        // what one phase holds rather than the sum of what the threads kept.
        ::malloc_trim(0);
        contest.EndBatch();
        ::malloc_trim(0);
        if (bySong) {
            out.songs = contest.PlayedSongs();
        }
        if (output.empty()) {
            standings::WriteStandings(contest, out, [](std::string_view bytes) {
                WriteAll(STDOUT_FILENO, bytes, "standard output");
            });
        } else {
            WriteFile(output, contest, out);
        }
    } catch (const Failure& f) {
        Report(f);
        return kFailure;
    }

    struct Note {
        standings::Source where;
        std::string_view kind;
        std::string_view message;
    };
    const std::vector<standings::Problem>& problems = contest.Problems();
    WriteNotes(contest, problems.size(), [&](std::size_t i) {
        const standings::Problem& p = problems[i];
        const bool skipped = p.kind == standings::Problem::Kind::Skipped;
        return Note{p.where, skipped ? "skipped: " : "warning: ", p.message};
    });
    const standings::Summary s = contest.GetSummary();
    // Text and JSON list the superseded entries themselves; a CSV is one table, so they are
    // named here, one a line as the problems are, never left out silently.
    if (out.format == standings::Format::Csv) {
        const std::string why = "the same name entered again (--entries " + entries + ")";
        const std::vector<const standings::Entry*> superseded = contest.Superseded();
        WriteNotes(contest, superseded.size(), [&](std::size_t i) {
            return Note{superseded[i]->Where(), "superseded: ", why};
        });
    }
    // Everything is written. A contest of a million entries is given back to the system faster
    // whole than freed piece by piece, so the program ends here.
    std::fflush(nullptr);
    std::_Exit(s.warned > 0 || s.skipped > 0 ? kProblems : kClean);
}
