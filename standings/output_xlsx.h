// The standings as a spreadsheet file (xlsx): typed cells, a frozen header, one sheet for the
// standings and one for each song board asked for.
#pragma once

#include "standings/encoder.h"
#include "standings/output.h"

namespace standings {

void WriteXlsx(const Sink& sink, const Contest& contest, const OutputOptions& options,
               const Encoder& enc);

} // namespace standings
