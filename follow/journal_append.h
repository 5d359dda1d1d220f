// Adding a record to a result file's journal (contest/journal.h): the one way a record is
// written, for the desk and for every other writer.
#pragma once

#include "contest/journal.h"

#include <string>

namespace standings {

// A new record id: 16 lowercase hexadecimal digits, 64 bits from the system's random source, so
// that two desks writing at once never give the same one.
std::string NewRecordId();

// Appends the record to the journal at journalPath (JournalPathFor(result file)), made when
// missing: whole or not at all, locked against every other writer, on the disk when it returns
// (quelmar::sys::AppendWhole). An empty id or time is filled in first (NewRecordId, the local
// time now), so the caller sees what was written. Returns "" once it is stored, else why not: the
// record's own problem (RecordProblem) or the file's (the system's text); nothing is written then.
std::string AppendRecord(const std::string& journalPath, Record& record);

} // namespace standings
