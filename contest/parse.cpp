/*
 * Cuts a piece of text into lines, has each one read and checked, and gathers entries, problems
 * and counts in a ParsedLines. ParseLines finds the line ends and hands each non-empty line to
 * ParseLine, or to AddOverlong when it is too long. Everything is added to what parsed already
 * holds, in line order, and problems pass through Note, which enforces the limit on how many are
 * kept.
 */
#include "contest/parse.h"

#include "contest/reader.h"

#include <cstring>

namespace standings {

LineCounts& LineCounts::operator+=(const LineCounts& other) {
    lines += other.lines;
    read += other.read;
    warned += other.warned;
    skipped += other.skipped;
    return *this;
}

namespace {

void Note(ParsedLines& parsed, Problem problem) {
    if (parsed.problems.size() < parsed.problemRoom) {
        parsed.problems.push_back(std::move(problem));
    } else {
        ++parsed.problemsOver;
    }
}

void ParseLine(FileId file, std::uint32_t line, std::string_view bytes, ParsedLines& parsed,
               std::vector<ReadEntry>& read, std::string& why) {
    ++parsed.counts.lines;
    const auto note = [&](Problem::Kind kind, std::string message) {
        Note(parsed, {kind, Source{file, line, 0}, std::move(message)});
    };
    // ReadLine appends to the vector, so the previous line's entries must go first.
    read.clear();
    if (!ReadLine(bytes, read, why)) {
        ++parsed.counts.skipped;
        note(Problem::Kind::Skipped, why);
        return;
    }
    ++parsed.counts.read;
    const std::size_t n = read.size();
    bool warned = false;
    if (n > 1) {
        note(Problem::Kind::Warning, std::to_string(n) +
                                         " entries on one line: a line feed is missing in front "
                                         "of each total after the first");
        warned = true;
    }
    for (std::size_t part = 0; part < n; ++part) {
        const std::string prefix =
            n > 1 ? "entry " + std::to_string(part + 1) + ": " : std::string();
        // A line cut short in front of this entry (its line feed lost in a crash) was a line
        // of its own: it counts, and is skipped.
        if (!read[part].skipped.empty()) {
            ++parsed.counts.lines;
            ++parsed.counts.skipped;
            note(Problem::Kind::Skipped, prefix + SkippedWhy(read[part]));
        }
        const Check check = CheckEntry(read[part]);
        for (const std::string& w : check.warnings) {
            note(Problem::Kind::Warning, prefix + w);
        }
        warned = warned || !check.warnings.empty();
        parsed.entries.emplace_back(Source{file, line, static_cast<std::uint32_t>(part)},
                                    read[part], check);
    }
    if (warned) {
        ++parsed.counts.warned;
        // The last n entries stored are this line's. All of them are marked, even when the warning
        // concerns just one, and the line adds one to warned however many warnings it has.
        for (std::size_t k = parsed.entries.size() - n; k < parsed.entries.size(); ++k) {
            parsed.entries[k].MarkWarned();
        }
    }
}

} // namespace

void ParseLines(FileId file, std::uint32_t firstLine, std::string_view text, ParsedLines& parsed) {
    std::vector<ReadEntry> read;
    std::string why;
    std::uint32_t i = 0;
    for (std::size_t at = 0; at < text.size(); ++i) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        const std::size_t end =
            lf == nullptr ? text.size()
                          : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
        std::string_view bytes = text.substr(at, end - at);
        // Steps over the line feed. Without one, at ends up past the text and the loop stops; a
        // final line feed starts no further line.
        at = end + 1;
        if (!bytes.empty() && bytes.back() == '\r') {
            bytes.remove_suffix(1);
        }
        const std::uint32_t line = firstLine + i;
        if (bytes.size() > kMaxLineBytes) {
            AddOverlong(file, line, bytes.size(), parsed);
        } else if (!bytes.empty()) {
            ParseLine(file, line, bytes, parsed, read, why);
        }
    }
    parsed.lineCount += i;
}

void AddOverlong(FileId file, std::uint32_t line, std::uint64_t bytes, ParsedLines& parsed) {
    ++parsed.counts.lines;
    ++parsed.counts.skipped;
    Note(parsed, {Problem::Kind::Skipped, Source{file, line, 0},
                  "the line is " + std::to_string(bytes) +
                      " bytes long; a result line is at most a few hundred"});
}

} // namespace standings
