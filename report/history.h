// What happened to a contestant's entries, line by line (quelmar-standings --history [NAME]).
#pragma once

#include "contest/contest.h"
#include "report/output.h"

#include <string>

namespace standings {

// Every result line of the name (UTF-8; empty: every name), as its line gave it or as the journal
// corrected it, each followed by the journal records about it, oldest first: file:line, the time,
// the action, what it changed, the reason and who, and what became of it. Without a name, the
// records about no entry follow at the end. Aligned text in the encoding asked for.
void WriteHistory(const Contest& contest, const std::string& name, Encoding encoding,
                  const Sink& sink);

} // namespace standings
