#include "standings/journal_files.h"

#include <cstdio>
#include <filesystem>

namespace standings::command {
namespace {

// Far more than a contest's desk writes (a record is a few hundred bytes): a journal larger than
// this is no journal, and is refused rather than held.
constexpr std::size_t kMaxJournalBytes = 64 << 20;

bool Exists(const std::string& path) {
    // UTF-8 on every system, as the command line gave it.
    const std::u8string name(path.begin(), path.end());
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(name), error);
}

void Note(const std::string& where, std::string_view kind, std::string_view message) {
    std::string line = Shown(where) + ": ";
    line += kind;
    line += Shown(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

std::vector<Input> OpenJournals(const std::vector<std::string>& files) {
    std::vector<Input> journals;
    journals.reserve(files.size());
    for (const std::string& f : files) {
        const std::string path = JournalPathFor(f);
        journals.push_back(f != "-" && Exists(path) ? Open(path) : Input{});
    }
    return journals;
}

void ReadJournal(Contest& contest, FileId file, const Input& journal) {
    if (!journal.fd) {
        return;
    }
    std::string text;
    char piece[1 << 16];
    for (;;) {
        const std::size_t n = system::Read(journal, piece, sizeof piece);
        if (n == 0) {
            break;
        }
        if (text.size() + n > kMaxJournalBytes) {
            throw Failure{journal.name, 0,
                          "is larger than " + std::to_string(kMaxJournalBytes >> 20) +
                              " MiB: no journal of a contest"};
        }
        text.append(piece, n);
    }
    std::uint32_t next = 1;
    contest.FeedJournalText(file, text, next, true);
}

void WriteJournalNotes(const Contest& contest, bool csv) {
    for (const JournalProblem& p : contest.JournalProblems()) {
        Note(contest.JournalWhere(p.file, p.line), "skipped: ", p.message);
    }
    if (!csv) {
        return;
    }
    for (const Entry* e : contest.Withdrawn()) {
        std::string reason;
        for (const JournalRecord* r : contest.RecordsOf(*e)) {
            if (r->status == RecordStatus::Applied && r->record.action == Action::Withdraw) {
                reason = r->record.reason;
            }
        }
        Note(contest.Where(e->Where()), "withdrawn: ", reason);
    }
}

} // namespace standings::command
