// quelmar-standings: ranks a contest from its result files.
//
// Exit status: 0 when every line read and checked, 1 when some lines were warned or skipped or a
// file changed while it was read (the output is written all the same), 2 on a usage error, a file
// that cannot be read or written, or memory run out.

#include "contest/contest.h"
#include "contest/policies.h"
#include "report/output.h"
#include "standings/command_files.h"
#include "standings/journal_files.h"
#include "standings/options.h"
#include "system/process.h"
#include "system/text.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace standings::command;

constexpr const char* kProgram = "quelmar-standings";

// Exit statuses.
constexpr int kClean = 0;
constexpr int kProblems = 1;
constexpr int kFailure = 2;

// What is read at a time, and all the reading ever holds of a file: far more than a line
// (kMaxLineBytes), so that a piece holds many lines for the contest to read on several threads.
constexpr std::size_t kPiece = 16 << 20;

// The end of the program, wherever it comes: the console as it was (Windows), no destructors.
[[noreturn]] void End(int status) {
    quelmar::sys::RestoreConsole();
    std::_Exit(status);
}

void Report(const Failure& f) {
    const std::string system = f.reason.empty() ? quelmar::sys::ErrorText(f.error) : std::string();
    const char* reason = f.reason.empty() ? system.c_str() : f.reason.c_str();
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

// The problems on standard error, the superseded entries where the output does not list them,
// and the files that changed while they were read.
void WriteNotes(const standings::Contest& contest, standings::Format format,
                standings::Entries entries, const std::vector<std::string>& changed) {
    g_doing.store("writing the problems");
    Notes notes(contest);
    for (const standings::Problem& p : contest.Problems()) {
        notes.Write(
            p.where,
            p.kind == standings::Problem::Kind::Skipped ? "skipped: " : "warning: ", p.message);
    }
    // Text and JSON list the superseded entries themselves; a CSV is one table, so they are
    // named here, one a line as the problems are, never left out silently.
    if (format == standings::Format::Csv) {
        const std::string why = "the same name entered again (--entries " +
                                std::string(standings::EntriesWord(entries)) + ")";
        for (const standings::Entry* e : contest.Superseded()) {
            notes.Write(e->Where(), "superseded: ", why);
        }
    }
    WriteJournalNotes(contest, format == standings::Format::Csv);
    for (const std::string& name : changed) {
        Report(
            Failure{name, 0, "the file changed while it was read; the output has what was read"});
    }
}

int Run(int argc, char** argv) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.options) {
        std::fputs(parsed.err.c_str(), stderr);
        errno = 0;
        if (std::fputs(parsed.out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            Report(Failure{"standard output", errno != 0 ? errno : EIO});
            return kFailure;
        }
        return parsed.exitStatus;
    }
    const std::vector<std::string>& files = parsed.options->files;
    const std::string& output = parsed.options->output;
    standings::OutputOptions out = parsed.options->out;
    const standings::Options& policies = parsed.options->policies;
    standings::Contest contest(policies);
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
        const std::vector<Input> journals = OpenJournals(files);
        RefuseOverInput(output, inputs);
        RefuseOverInput(output, journals);
        contest.BeginBatch();
        {
            // Not cleared: a page of it costs only when a read fills it, and a small contest
            // fills few. Given back before the ranking.
            const auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                g_doing.store(doing[i].c_str());
                const standings::FileId file = contest.AddFile(inputs[i].name);
                ReadJournal(contest, file, journals[i]);
                if (!ReadInto(contest, file, inputs[i], std::span<char>(piece.get(), kPiece))) {
                    changed.push_back(inputs[i].name);
                }
                inputs[i].fd.Reset();
            }
        }
        // Each phase frees much of what the one before it used; given back, the peak stays near
        // what one phase holds rather than the sum of what the threads kept.
        quelmar::sys::GiveMemoryBack();
        g_doing.store("ranking the contest");
        contest.EndBatch();
        quelmar::sys::GiveMemoryBack();
        if (parsed.options->bySong) {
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

    WriteNotes(contest, out.format, policies.entries, changed);
    const standings::Summary s = contest.GetSummary();
    // Everything is written. A contest of a million entries is given back to the system faster
    // whole than freed piece by piece, so the program ends here.
    std::fflush(nullptr);
    End(s.warned > 0 || s.skipped > 0 || !changed.empty() || !contest.JournalProblems().empty()
            ? kProblems
            : kClean);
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
        // The arguments in UTF-8 whatever the system's code page: any file name can be given.
        return quelmar::sys::Utf8Main(argc, argv, Run, RemoveTemporary);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}
