// The standings as a spreadsheet file (xlsx): typed cells, a frozen header, one sheet for the
// standings and one for each song board asked for.
#pragma once

#include "report/encoder.h"
#include "report/output.h"

namespace standings {

void WriteXlsx(const Sink& sink, const Contest& contest, const OutputOptions& options,
               const Encoder& enc);

// WriteStandings for options.format == Format::Xlsx: the workbook, always UTF-8.
void WriteWorkbook(const Contest& contest, const OutputOptions& options, const Sink& sink);

} // namespace standings
