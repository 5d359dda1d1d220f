// A contest's standings written out: aligned text for a terminal or a printer, CSV or an xlsx
// workbook for a spreadsheet, JSON for scripts and stream overlays.
#pragma once

#include "contest/contest.h"
#include "contest/stage.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

enum class Format { Text, Csv, Json, Xlsx };

// Whether this build writes xlsx: every build does (the Windows one compiles libxlsxwriter from
// Debian's sources, cmake/xlsxwriter); one configured without it defines QUELMAR_NO_XLSX, and
// its programs offer no xlsx.
#ifdef QUELMAR_NO_XLSX
inline constexpr bool kXlsxWriter = false;
#else
inline constexpr bool kXlsxWriter = true;
#endif

enum class Encoding {
    Utf8,  // CSV starts with a byte order mark, so spreadsheets do not take it for code page 932
    Cp932, // names and titles as the result files hold them
};

struct OutputOptions {
    Format format = Format::Text;
    Encoding encoding = Encoding::Utf8; // JSON and xlsx are always UTF-8
    // Song boards to write instead of the overall standings (JSON, xlsx: beside them), in this
    // order.
    std::vector<int> songs;
    // quelmar-standings --history [NAME]: every result line and journal record of the name (UTF-8;
    // empty: of every name) as text, instead of the standings (report/history.h).
    std::optional<std::string> history;
    // The title (JSON, xlsx) and the cut: JSON marks each row that advances, CSV and xlsx have a
    // column for it after the others, the text a line below the last such row.
    Stage stage;
};

// Receives the output in pieces, in order.
using Sink = std::function<void(std::string_view)>;

// The output cannot be made (an xlsx sheet has too many rows, the workbook cannot be written):
// what() says why. Nothing has reached the sink when it is thrown.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void WriteStandings(const Contest& contest, const OutputOptions& options, const Sink& sink);

// Columns a UTF-8 text takes on a terminal: East Asian wide and full-width characters two, others
// one, combining marks none.
std::size_t DisplayWidth(std::string_view utf8);

// Control characters (a hand-edited file's damage, or a record's) shown as "?", one column each,
// so that no escape sequence reaches a terminal and no tab breaks a column; no such byte is ever
// part of a double-byte character in either encoding.
// From `from` on.
void MaskControls(std::string& text, std::size_t from = 0);

// A CSV field as RFC 4180 has it, and safe to open: a control character (damage in a name or
// title) shows as "?"; quoted when it holds a comma or a quote (quotes doubled); a leading ' when
// it begins with =, +, - or @, so that no spreadsheet runs it as a formula.
std::string CsvField(std::string_view text);

} // namespace standings
