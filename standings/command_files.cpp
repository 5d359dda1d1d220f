#include "standings/command_files.h"

#include "report/history.h"

#ifndef QUELMAR_NO_XLSX
#include "report/output_xlsx.h"
#endif

#include <algorithm>
#include <cstring>

namespace standings::command {

void Show(std::string& text, std::size_t from) {
    MaskControls(text, from);
}

std::string Shown(std::string_view text) {
    std::string shown(text);
    Show(shown);
    return shown;
}

void WriteOutput(const Contest& contest, const OutputOptions& options, const Sink& sink) {
    if (options.history) {
        WriteHistory(contest, *options.history, options.encoding, sink);
        return;
    }
#ifndef QUELMAR_NO_XLSX
    if (options.format == Format::Xlsx) {
        WriteWorkbook(contest, options, sink);
        return;
    }
#endif
    WriteStandings(contest, options, sink);
}

bool ReadInto(Contest& contest, FileId file, const Input& in, std::span<char> buffer) {
    std::uint32_t nextLine = 1;
    std::size_t have = 0;        // bytes at the buffer's start: a line not yet ended
    std::uint64_t skipping = 0;  // else the bytes seen so far of an overlong line
    bool carriageReturn = false; // the last of them is a carriage return
    std::uint64_t read = 0;
    for (bool atEnd = false; !atEnd;) {
        const std::size_t n = system::Read(in, buffer.data() + have, buffer.size() - have);
        atEnd = n == 0;
        have += n;
        read += n;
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
        if (text.size() > kMaxLineBytes + 1) {
            skipping = text.size();
            carriageReturn = text.back() == '\r';
            have = 0;
        } else {
            std::memmove(buffer.data(), text.data(), text.size());
            have = text.size();
        }
    }
    if (!in.regular) {
        return true;
    }
    // Growing is what a result file does as the score sheet appends; shrinking is not.
    const auto fromStart = [&in](std::uint64_t size) {
        return size > in.start ? size - in.start : 0;
    };
    std::uint64_t now = 0;
    return read >= fromStart(in.size) && (!system::SizeNow(in, now) || fromStart(now) >= read);
}

} // namespace standings::command
