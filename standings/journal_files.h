// The journals of quelmar-standings' inputs: found beside each result file (JournalPathFor), read
// into the contest before the file's lines, and their problems reported as the lines' are.
#pragma once

#include "contest/contest.h"
#include "standings/command_files.h"

#include <string>
#include <vector>

namespace standings::command {

// The journal of each file, open: an Input without a descriptor where there is none (standard
// input has none). A journal that is there but cannot be read is a Failure: the standings
// without its records would be wrong.
std::vector<Input> OpenJournals(const std::vector<std::string>& files);

// The journal's records into the contest as file's, before the file's own lines.
void ReadJournal(Contest& contest, FileId file, const Input& journal);

// "JOURNAL:LINE: skipped: why" on standard error for every record pending or left out, and, for
// a CSV (one table, which lists them nowhere), "FILE:LINE: withdrawn: reason" for every entry
// withdrawn.
void WriteJournalNotes(const Contest& contest, bool csv);

} // namespace standings::command
