#include "report/history.h"

#include "logic/cp932.h"
#include "logic/song_table.h"

#include <algorithm>
#include <vector>

namespace standings {
namespace {

// One row: where, time, action, who, reason, name, what (UTF-8); the long one last.
using Cells = std::vector<std::string>;

std::string Quoted(std::string_view utf8) {
    return "\"" + std::string(utf8) + "\"";
}

std::string Values(const Entry& e) {
    std::string text = "total " + e.TotalText();
    for (int k = 0; k < 3; ++k) {
        text += "; " + std::to_string(k + 1) + ": " + Cp932ToUtf8(e.Title(k)) + " " +
                std::to_string(e.Score(k));
    }
    return text;
}

std::string_view StateWord(EntryState state) {
    switch (state) {
    case EntryState::Standing:
        return "standing";
    case EntryState::Superseded:
        return "superseded";
    case EntryState::Withdrawn:
        return "withdrawn";
    }
    return {};
}

std::string Changes(const Record& r) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? part : "; " + part;
    };
    if (r.name) {
        add("name " + Quoted(*r.name));
    }
    for (const SlotChange& s : r.slotChanges) {
        std::string part = "slot " + std::to_string(s.slot + 1);
        if (s.song) {
            part +=
                " song " + std::to_string(*s.song) + " " + Quoted(Cp932ToUtf8(TableTitle(*s.song)));
        }
        if (s.score) {
            part += " score " + std::to_string(*s.score);
        }
        add(part);
    }
    if (r.action == Action::Undo) {
        add("undoes " + r.undoes);
    }
    return text;
}

std::string StatusText(const JournalRecord& r) {
    switch (r.status) {
    case RecordStatus::Applied:
        return "in force";
    case RecordStatus::Undone:
        return "undone";
    case RecordStatus::Pending:
    case RecordStatus::LeftOut:
        break;
    }
    return r.problem;
}

Cells RecordCells(const Contest& contest, FileId file, const JournalRecord& r) {
    const std::string where = contest.JournalWhere(file, r.line);
    if (!r.read) {
        return {where, "", "", "", "", "", StatusText(r)};
    }
    std::string what = "id " + r.record.id;
    if (const std::string changes = Changes(r.record); !changes.empty()) {
        what += "; " + changes;
    }
    what += " (" + StatusText(r) + ")";
    return {where,        r.record.time,   std::string(ActionWord(r.record.action)),
            r.record.who, r.record.reason, "",
            what};
}

// Aligned by display width; control characters (from a file or a record) shown as "?".
std::string Table(std::vector<Cells> rows) {
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (Cells& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            MaskControls(row[i]);
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    }
    std::string text;
    for (const Cells& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) {
                line += "  ";
            }
            line += row[i];
            line.append(widths[i] - DisplayWidth(row[i]), ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

} // namespace

void WriteHistory(const Contest& contest, const std::string& name, Encoding encoding,
                  const Sink& sink) {
    const std::string wanted = Utf8ToCp932(name);
    const std::vector<const Entry*> entries = contest.AllEntries();
    std::vector<Cells> rows = {{"Where", "Time", "Action", "Who", "Reason", "Name", "What"}};
    std::vector<std::vector<bool>> listed(contest.FileCount());
    for (FileId f = 0; f < contest.FileCount(); ++f) {
        listed[f].assign(contest.JournalRecords(f).size(), false);
    }
    for (const Entry* e : entries) {
        const Entry& read = contest.AsRead(*e);
        if (!name.empty() && e->Name() != wanted && read.Name() != wanted) {
            continue;
        }
        std::string what = Values(read) + " (" + std::string(StateWord(contest.StateOf(*e)));
        if (e->Corrected()) {
            what += "; now " + Quoted(Cp932ToUtf8(e->Name())) + ", " + Values(*e);
        }
        what += e->Verified() ? "; verified)" : ")";
        rows.push_back(
            {contest.Where(e->Where()), "", "line", "", "", Cp932ToUtf8(read.Name()), what});
        const std::vector<JournalRecord>& all = contest.JournalRecords(e->Where().file);
        for (const JournalRecord* r : contest.RecordsOf(*e)) {
            listed[e->Where().file][static_cast<std::size_t>(r - all.data())] = true;
            rows.push_back(RecordCells(contest, e->Where().file, *r));
        }
    }
    if (name.empty()) {
        // Records about no entry: lines not read, edited or never there, and lines that are no
        // record.
        for (FileId f = 0; f < contest.FileCount(); ++f) {
            const std::vector<JournalRecord>& all = contest.JournalRecords(f);
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (!listed[f][i]) {
                    rows.push_back(RecordCells(contest, f, all[i]));
                }
            }
        }
    }
    const std::string text = Table(std::move(rows));
    sink(encoding == Encoding::Cp932 ? Utf8ToCp932(text) : text);
}

} // namespace standings
