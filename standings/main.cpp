// quelmar-standings: ranks a contest from its result files.
//
// Exit status: 0 when every line read and checked, 1 when some lines were warned or skipped or a
// file changed while it was read (the output is written all the same), 2 on a usage error, a file
// that cannot be read or written, or memory run out.

#include "logic/cp932.h"
#include "logic/song_table.h"
#include "standings/contest.h"
#include "standings/output.h"
#include "standings/policies.h"
#include "standings/unique_fd.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* kProgram = "quelmar-standings";
constexpr const char* kStandardInput = "(standard input)";

// Exit statuses.
constexpr int kClean = 0;
constexpr int kProblems = 1;
constexpr int kFailure = 2;

// What is read at a time, and all the reading ever holds of a file: far more than a line
// (kMaxLineBytes), so that a piece holds many lines for the contest to read on several threads.
constexpr std::size_t kPiece = 16 << 20;

// A file name, or any text from a file, as a message on the terminal shows it: control
// characters as "?", as the text output shows them, so that no escape sequence in a name runs.
// The first form changes text from `from` on, in place.
void Show(std::string& text, std::size_t from = 0) {
    std::replace_if(
        text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
}

std::string Shown(std::string_view text) {
    std::string shown(text);
    Show(shown);
    return shown;
}

struct Failure {
    std::string what;        // the file, or "standard output"
    int error = 0;           // errno, when reason is empty
    std::string reason = {}; // else why
};

void Report(const Failure& f) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, Shown(f.what).c_str(),
                 f.reason.empty() ? std::strerror(f.error) : f.reason.c_str());
}

// ---- ending early, cleanly

// What the program is doing, for the line that says memory ran out: texts made beforehand, as
// nothing can be allocated then.
std::atomic<const char*> g_doing{"starting"};
// The temporary output file while it is written, for a signal or memory run out to remove.
std::atomic<const char*> g_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

void RemoveTemporary() {
    if (const char* path = g_temporary.exchange(nullptr)) {
        ::unlink(path);
    }
}

[[noreturn]] void OutOfMemory() {
    RemoveTemporary();
    for (const char* text : {kProgram, ": out of memory while ", g_doing.load(), "\n"}) {
        std::fputs(text, stderr);
    }
    std::fflush(stderr);
    std::_Exit(kFailure);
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

extern "C" void OnSignal(int signal) {
    RemoveTemporary();
    ::raise(signal); // the default action, once this handler returns (SA_RESETHAND)
}

// An interrupted -o leaves no temporary file behind.
void RemoveTemporaryOnSignals() {
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction old {};
        // What was ignored when the program started (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

// ---- reading

// An input, open before anything is read, so that -o is checked against every one first.
struct Input {
    std::string name;       // as the problems show it
    standings::UniqueFd fd; // standard input's own descriptor duplicated, so closing it is safe
    struct stat st {};
    off_t start = 0; // where reading starts: standard input may have been read from already
};

Input Open(const std::string& path) {
    Input in{path == "-" ? kStandardInput : path,
             standings::UniqueFd(path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                             : ::open(path.c_str(), O_RDONLY | O_CLOEXEC))};
    if (in.fd.Get() < 0) {
        throw Failure{path, errno};
    }
    if (::fstat(in.fd.Get(), &in.st) != 0) {
        throw Failure{in.name, errno};
    }
    if (S_ISDIR(in.st.st_mode)) {
        throw Failure{path, EISDIR};
    }
    if (S_ISREG(in.st.st_mode)) {
        in.start = std::max<off_t>(0, ::lseek(in.fd.Get(), 0, SEEK_CUR));
    }
    return in;
}

// Every line of an input into the contest, `buffer` (kPiece bytes) at a time. A stretch without
// a line feed longer than any result line is counted and reported, never held: the reading
// holds no more than the buffer whatever comes (/dev/zero). Returns false when the file changed
// while it was read: it ended before the size it had when opened, or is shorter than what was
// read from it now (it was cut, or written over).
bool ReadInto(standings::Contest& contest, const Input& in, std::span<char> buffer) {
    const standings::FileId file = contest.AddFile(in.name);
    std::uint32_t nextLine = 1;
    std::size_t have = 0;        // bytes at the buffer's start: a line not yet ended
    std::uint64_t skipping = 0;  // else the bytes seen so far of an overlong line
    bool carriageReturn = false; // the last of them is a carriage return
    std::uint64_t read = 0;
    for (bool atEnd = false; !atEnd;) {
        const ssize_t n = ::read(in.fd.Get(), buffer.data() + have, buffer.size() - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Failure{in.name, errno};
        }
        atEnd = n == 0;
        have += static_cast<std::size_t>(n);
        read += static_cast<std::uint64_t>(n);
        std::string_view text(buffer.data(), have);
        if (skipping > 0) {
            const std::size_t lf = std::min(text.find('\n'), text.size());
            if (lf > 0) {
                skipping += lf;
                carriageReturn = text[lf - 1] == '\r';
            }
            if (lf == text.size() && !atEnd) {
                have = 0;
                continue;
            }
            // Its length as a line held whole would report it: without the carriage return.
            contest.SkipOverlong(file, nextLine++, skipping - (carriageReturn ? 1 : 0));
            skipping = 0;
            text.remove_prefix(std::min(lf + 1, text.size()));
        }
        const std::size_t taken = contest.FeedText(file, text, nextLine, atEnd);
        text.remove_prefix(taken);
        // One byte to spare for a carriage return, after a line as long as a line may be.
        if (text.size() > standings::kMaxLineBytes + 1) {
            skipping = text.size();
            carriageReturn = text.back() == '\r';
            have = 0;
        } else {
            std::memmove(buffer.data(), text.data(), text.size());
            have = text.size();
        }
    }
    if (!S_ISREG(in.st.st_mode)) {
        return true;
    }
    // Growing is what a result file does as the score sheet appends; shrinking is not.
    struct stat now {};
    const auto size = [&in](const struct stat& st) {
        return static_cast<std::uint64_t>(std::max<off_t>(0, st.st_size - in.start));
    };
    return read >= size(in.st) && (::fstat(in.fd.Get(), &now) != 0 || size(now) >= read);
}

// ---- writing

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

// The file a symbolic link names, through every link in turn, whether that file exists or not.
std::string LinkTarget(const std::string& path) {
    std::string target = path;
    for (int links = 0; links <= 40; ++links) { // as many as the system follows
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return target;
        }
        std::string to(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
            if (n < 0) {
                throw Failure{path, errno};
            }
            if (static_cast<std::size_t>(n) < to.size()) {
                to.resize(static_cast<std::size_t>(n));
                break;
            }
            to.resize(2 * to.size());
        }
        const std::size_t slash = target.rfind('/');
        if (to.front() != '/' && slash != std::string::npos) {
            to.insert(0, target, 0, slash + 1); // relative to the link's folder
        }
        target = std::move(to);
    }
    throw Failure{path, ELOOP};
}

// The output whole or not at all: a temporary file beside the target, renamed over it at the
// end. A symbolic link stays one: the file it names is the one replaced, or made.
void WriteFile(const std::string& path, const standings::Contest& contest,
               const standings::OutputOptions& options) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        WriteInPlace(path, contest, options);
        return;
    }
    const std::string target = LinkTarget(path);
    std::string temp = target + ".XXXXXX";
    RemoveTemporaryOnSignals();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw Failure{path, errno};
    }
    // Known to the handlers only once it exists: a signal in between leaves it, but a name that
    // mkstemp tried and found taken is never removed.
    g_temporary.store(temp.c_str());
    const auto abandon = [&temp] {
        g_temporary.store(nullptr);
        ::unlink(temp.c_str());
    };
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
            abandon();
            throw Failure{path, error};
        }
    } catch (...) {
        ::close(fd);
        abandon();
        throw;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        abandon();
        throw Failure{path, error};
    }
    g_temporary.store(nullptr);
}

// -o naming an input, by its name, a symbolic link or a hard link, would replace what is read.
void RefuseOverInput(const std::string& output, const std::vector<Input>& inputs) {
    struct stat st {};
    if (output.empty() || ::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    for (const Input& in : inputs) {
        if (in.st.st_dev == st.st_dev && in.st.st_ino == st.st_ino) {
            throw Failure{output, 0, "the output would replace the input file " + Shown(in.name)};
        }
    }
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

// A check that takes the words that parse takes, in any case, shown in the help as the set of
// them.
template <class Parse>
CLI::Validator Words(const std::vector<std::string>& words, Parse parse) {
    std::string set;
    for (const std::string& word : words) {
        set += (set.empty() ? "{" : ",") + word;
    }
    set += "}";
    return CLI::Validator(
        [parse, set](std::string& word) {
            return parse(word) ? std::string() : word + " not in " + set;
        },
        set);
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
        ->check(Words(standings::TiesWordList(), standings::ParseTies))
        ->default_str("competition");
    std::string entries = "latest";
    app.add_option("--entries", entries,
                   "The same name (the same bytes) entered more than once: latest (a re-entry "
                   "corrects the earlier one), best (the highest total; of equal ones the first), "
                   "first, or all (every line ranks on its own). The entries left out are listed "
                   "as superseded in the summary.")
        ->check(Words(standings::EntriesWordList(), standings::ParseEntries))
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
                   "symbolic link stays one, even one that names no file yet; a FILE that is not "
                   "a regular file (a pipe, a device) is written into directly. An input file "
                   "is never written over.")
        ->option_text("FILE");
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
    // Song boards only where they are written: a large contest ranks in less time without.
    const standings::Options policies{*standings::ParseTies(ties),
                                      *standings::ParseEntries(entries), threads,
                                      !out.songs.empty() || bySong};
    standings::Contest contest(policies);
    if (files.empty()) {
        files.emplace_back("-");
    }
    // For the line that says memory ran out, which may come after Run has returned by an exception.
    static std::vector<std::string> doing;
    for (const std::string& f : files) {
        doing.push_back("reading " + Shown(f == "-" ? kStandardInput : f));
    }
    static const std::string writing =
        "writing " + Shown(output.empty() ? "standard output" : output);
    std::vector<std::string> changed; // the files that changed while they were read
    try {
        // All open before anything is read, and -o checked against each.
        std::vector<Input> inputs;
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
        // Each phase frees much of what the one before it used; given back, the peak stays near
        // what one phase holds rather than the sum of what the threads kept.
        ::malloc_trim(0);
        g_doing.store("ranking the contest");
        contest.EndBatch();
        ::malloc_trim(0);
        if (bySong) {
            out.songs = contest.PlayedSongs();
        }
        g_doing.store(writing.c_str());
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
    std::_Exit(s.warned > 0 || s.skipped > 0 || !changed.empty() ? kProblems : kClean);
}

} // namespace

int main(int argc, char** argv) {
    // A problem or a superseded entry is a line each, maybe hundreds of thousands of them: written
    // in blocks, not a write each; everything is out by the time the program ends.
    static char diagnostics[1 << 16];
    std::setvbuf(stderr, diagnostics, _IOFBF, sizeof diagnostics);
    std::set_new_handler(OnNoMemory);
    g_terminate = std::set_terminate(OnTerminate);
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}
