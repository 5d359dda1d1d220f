/*
 * Turns a contest's boards into aligned text, CSV or JSON and hands the bytes to a sink in order.
 * WriteStandings picks the encoder, builds one Writer and calls the function for the format; the
 * Writer gathers small pieces, and the closing Flush sends what is left. CSV and JSON rows go
 * through WriteRows, which may format batches on several threads but writes them out in board
 * order. Text tables instead walk the board twice, first for the column widths and then for the
 * lines. OverallFields and SongFields fix the order of the fields for both text and CSV, so the
 * column lists and the CSV headers must stay in step with them.
 */
#include "report/output.h"

#include "report/encoder.h"

#include "contest/parallel.h"
#include "contest/policies.h"
#include "logic/cp932.h"
#include "logic/number_text.h"
#include "logic/song_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

namespace standings {
namespace {

// 1 MiB. The buffer reserves 4096 bytes more, because the size is tested only after a piece has
// been added: a short piece that crosses the mark then fits without a reallocation.
constexpr std::size_t kFlushAt = 1 << 20;

// Holds the sink by reference, so the sink must outlive it. The destructor does not flush: whoever
// owns a Writer has to call Flush() at the end, or the tail of the output is lost.
class Writer {
public:
    explicit Writer(const Sink& sink) : sink_(sink) { buffer_.reserve(kFlushAt + 4096); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Writer& operator<<(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= kFlushAt) {
            Flush();
        }
        return *this;
    }
    // A large piece goes out as it is, without a copy.
    void Put(std::string_view text) {
        if (text.size() < kDirect) {
            *this << text;
            return;
        }
        // What is buffered came first, so it has to leave before the large piece does; otherwise
        // the output would be out of order.
        Flush();
        sink_(text);
    }
    void Flush() {
        if (!buffer_.empty()) {
            sink_(buffer_);
            buffer_.clear();
        }
    }

private:
    static constexpr std::size_t kDirect = 64 << 10;
    const Sink& sink_;
    std::string buffer_;
};

// Writes make(row, name, position, text) of every row into out, in order. A large board is made
// into text a batch of rows at a time, the batches of a window side by side: 1,000,000 rows to
// CSV took 810 ms on one thread and 180 ms on 15.
template <class Make>
void WriteRows(Writer& out, const Contest& contest, int board, const Encoder& enc,
               const Make& make) {
    constexpr std::size_t kBatch = 2048;
    constexpr std::size_t kRowBytes = 160; // about what a row of CSV takes
    const std::size_t n = contest.RowCount(board);
    // The estimate stands for the work to be shared out: 1,000,000 rows count as 160,000,000
    // bytes.
    const std::size_t threads = ThreadsFor(contest.GetOptions().threads, n * kRowBytes);
    // Two batches for each thread in a window. With 15 threads that is 30 texts, so a window of 30
    // * 2048 = 61,440 rows, and no more than that is held as text at a time. The loop below needs
    // at least one thread, since a window of 0 rows would not move start forward.
    std::vector<std::string> texts(threads * 2);
    const std::size_t window = texts.size() * kBatch;
    for (std::size_t start = 0; start < n; start += window) {
        // Rounded up, so that a short last batch counts too: with 5000 rows left in a wide enough
        // window, (5000 + 2047) / 2048 gives 3 batches, the last of 904 rows.
        const std::size_t batches = (std::min(n - start, window) + kBatch - 1) / kBatch;
        // Batches can run at the same time, so each one touches only its own texts[b] and its own
        // name, and make must do no more than read what it shares with other rows. The loop after
        // this one reads the texts, so it relies on all batches being done when ParallelFor
        // returns.
        ParallelFor(batches, threads, [&](std::size_t b) {
            std::string& text = texts[b];
            text.clear();
            std::string name;
            const std::size_t first = start + b * kBatch;
            for (std::size_t i = first; i < std::min(n, first + kBatch); ++i) {
                const Row row = contest.RowAt(i, board);
                make(row, enc.Text(row.entry->Name(), name), i, text);
            }
        });
        // Back on the calling thread: the Writer has no lock, and going through b in order is what
        // restores the order of the rows.
        for (std::size_t b = 0; b < batches; ++b) {
            out.Put(texts[b]);
        }
    }
}

enum class Align { Left, Right };

struct Column {
    const char* header;
    Align align;
};

// A whole number as text, without allocating.
class Number {
public:
    explicit Number(std::uint64_t value) {
        length_ =
            static_cast<std::size_t>(std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
    }
    // The view points into this object. A Number passed as a temporary lives until the end of that
    // call, so the receiver has to copy the text before it returns.
    operator std::string_view() const { return {text_, length_}; }

private:
    // 20 digits hold the largest 64-bit value, 18446744073709551615, exactly. There is no
    // terminating zero, which is why the length is kept.
    char text_[20];
    std::size_t length_;
};

// The fields of a row of the overall board, or of a song board, handed to emit one by one.
template <class Emit>
void OverallFields(const Row& r, std::string_view name, const Encoder& enc, Emit&& emit) {
    // Emits 16 fields: rank, name and total, four for each of three songs, and the source.
    // kOverallColumns and the CSV header list the same 16 in the same order.
    const Entry& e = *r.entry;
    emit(Number(r.rank));
    emit(name);
    emit(r.valueText);
    for (int k = 0; k < 3; ++k) {
        // A negative song index means the slot has no entry in the song table to name it, so the
        // title the entry itself carries is used.
        if (e.Song(k) >= 0) {
            emit(enc.SongTitle(e.Song(k)));
        } else {
            emit(enc.Text(e.Title(k)));
        }
        emit(Number(e.Score(k)));
        emit(Number(e.Max(k)));
        emit(e.PercentText(k));
    }
    // Kept between rows to save an allocation for each, and one per thread because WriteRows may
    // run this on several at once. The next row on the same thread overwrites it, so emit must not
    // hold on to the view.
    thread_local std::string where;
    enc.Where(e.Where(), where);
    emit(where);
}

template <class Emit>
void SongFields(const Row& r, std::string_view name, const Encoder& enc, Emit&& emit) {
    const Entry& e = *r.entry;
    emit(Number(r.rank));
    emit(name);
    emit(r.valueText);
    emit(Number(e.Score(r.slot)));
    emit(Number(e.Max(r.slot)));
    // Slots count from 0 in the code and from 1 for the reader.
    emit(Number(static_cast<std::uint64_t>(r.slot + 1)));
    emit(enc.Where(e.Where()));
}

// The cells of a text table; the value of a row whose line was warned carries a mark, which the
// problems on standard error explain.
std::vector<std::string> Marked(std::vector<std::string> cells, const Row& r, const Encoder& enc) {
    if (r.entry->Warned()) {
        // Cell 2 is the value in both layouts, the total or the percentage, since both field
        // functions emit valueText third. The mark is added before the widths are measured, so it
        // takes part in the alignment. CSV has a "warned" column instead.
        cells[2] += enc.Utf8() ? "\u203B" : "\x81\xA6"; // "※"
    }
    return cells;
}

std::vector<std::string> OverallCells(const Row& r, std::string_view name, const Encoder& enc) {
    std::vector<std::string> cells;
    // emplace_back makes a string of its own from the view, which is needed because the Number
    // behind it is gone once the field has been emitted.
    OverallFields(r, name, enc, [&](std::string_view field) { cells.emplace_back(field); });
    return Marked(std::move(cells), r, enc);
}

std::vector<std::string> SongCells(const Row& r, std::string_view name, const Encoder& enc) {
    std::vector<std::string> cells;
    SongFields(r, name, enc, [&](std::string_view field) { cells.emplace_back(field); });
    return Marked(std::move(cells), r, enc);
}

// Matched to the cells by index: a field added to OverallFields needs a column here at the same
// place, or WriteTextTable would index past its widths.
const std::vector<Column> kOverallColumns = {
    {"Rank", Align::Right},    {"Name", Align::Left},     {"Total", Align::Right},
    {"Song 1", Align::Left},   {"Score 1", Align::Right}, {"Max 1", Align::Right},
    {"% 1", Align::Right},     {"Song 2", Align::Left},   {"Score 2", Align::Right},
    {"Max 2", Align::Right},   {"% 2", Align::Right},     {"Song 3", Align::Left},
    {"Score 3", Align::Right}, {"Max 3", Align::Right},   {"% 3", Align::Right},
    {"Source", Align::Left}};

// In the order of SongFields, under the same rule as the overall columns.
const std::vector<Column> kSongColumns = {
    {"Rank", Align::Right}, {"Name", Align::Left},  {"%", Align::Right},    {"Score", Align::Right},
    {"Max", Align::Right},  {"Slot", Align::Right}, {"Source", Align::Left}};

// ---- text

// A hand-edited file can hold control characters in a name or title (MaskControls).
std::vector<std::string> Printable(std::vector<std::string> cells) {
    for (std::string& cell : cells) {
        MaskControls(cell);
    }
    return cells;
}

std::string Count(std::size_t n, const char* one, const char* many) {
    // Only 1 takes the singular, so zero reads "0 rows".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The rows that advance, when a cut is asked for; none otherwise.
std::optional<std::size_t> Advancing(const Contest& contest, const OutputOptions& options) {
    if (!options.stage.cut) {
        return std::nullopt;
    }
    return AdvancingRows(contest, *options.stage.cut);
}

// `cut`: a line follows the first `cut` rows, the ones that advance.
template <class MakeCells>
void WriteTextTable(Writer& out, const Contest& contest, int board, const Encoder& enc,
                    const std::vector<Column>& columns, MakeCells cells,
                    std::optional<std::size_t> cut = std::nullopt) {
    std::vector<std::size_t> widths;
    widths.reserve(columns.size());
    for (const Column& c : columns) {
        // The headers are plain ASCII, where bytes and display columns are the same number; cells
        // need enc.Width.
        widths.push_back(std::strlen(c.header));
    }
    // First pass, for the widths only. The cells are made again in the second pass, which costs
    // time but spares holding the whole table in memory.
    ForRows(contest, board, enc, [&](const Row& r, std::string_view name) {
        const std::vector<std::string> row = Printable(cells(r, name, enc));
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], enc.Width(row[i]));
        }
    });
    const auto line = [&](const std::vector<std::string>& row) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // An unsigned subtraction, which holds only because the first pass measured these same
            // cells, masked in the same way. A cell wider than its column would wrap round to an
            // enormous pad. For example, rank 12 under "Rank", in a column 4 wide, gets 2 spaces.
            const std::string pad(widths[i] - enc.Width(row[i]), ' ');
            const bool last = i + 1 == row.size();
            if (i > 0) {
                text += "  ";
            }
            if (columns[i].align == Align::Right) {
                text += pad + row[i];
            } else {
                text += row[i];
                // A left-aligned last column gets no padding, so lines do not end in spaces.
                if (!last) {
                    text += pad;
                }
            }
        }
        out << text << "\n";
    };
    std::vector<std::string> headers;
    headers.reserve(columns.size());
    for (const Column& c : columns) {
        headers.emplace_back(c.header);
    }
    line(headers);
    std::size_t shown = 0;
    ForRows(contest, board, enc, [&](const Row& r, std::string_view name) {
        line(Printable(cells(r, name, enc)));
        // Counted before the comparison, so a cut of 3 puts the line right after the third row. A
        // cut of 0 or one beyond the last row matches no count and prints no line.
        if (cut && ++shown == *cut) {
            out << "-- " << Count(*cut, "row", "rows") << " above "
                << (*cut == 1 ? "advances" : "advance") << " --\n";
        }
    });
}

void WriteTextSummary(Writer& out, const Contest& contest, const Encoder& enc) {
    const Summary s = contest.GetSummary();
    out << "\n"
        << Count(s.lines, "line", "lines") << ": " << std::to_string(s.read) << " read ("
        << std::to_string(s.warned) << " with warnings), " << std::to_string(s.skipped)
        << " skipped; " << Count(s.entries, "entry", "entries") << ": " << std::to_string(s.ranked)
        << " ranked, " << std::to_string(s.superseded) << " superseded.\n";
    const auto list = [&](const char* what, const std::vector<const Entry*>& entries) {
        if (!entries.empty()) {
            out << what << ":";
            for (const Entry* e : entries) {
                out << " " << enc.Where(e->Where());
            }
            out << "\n";
        }
    };
    list("Superseded", contest.Superseded());
    if (s.records == 0) {
        return;
    }
    // What the journals did, only where there are any: today's text stays as it was without.
    out << Count(s.records, "journal record", "journal records") << ": "
        << std::to_string(s.applied) << " in force, "
        << std::to_string(contest.JournalProblems().size()) << " pending or left out; "
        << std::to_string(s.withdrawn) << " withdrawn.\n";
    list("Withdrawn", contest.Withdrawn());
    // Gathered from the rows of the default board, so a corrected entry that has no row there is
    // not named. They come in board order and are then sorted by source, so that a reader can
    // follow them through the files.
    std::vector<const Entry*> corrected;
    for (std::size_t i = 0; i < contest.RowCount(); ++i) {
        if (const Entry* e = contest.RowAt(i).entry; e->Corrected()) {
            corrected.push_back(e);
        }
    }
    std::sort(corrected.begin(), corrected.end(),
              [](const Entry* a, const Entry* b) { return a->Where() < b->Where(); });
    list("Corrected", corrected);
}

void WriteText(Writer& out, const Contest& contest, const OutputOptions& options,
               const Encoder& enc) {
    if (options.songs.empty()) {
        WriteTextTable(out, contest, Contest::kOverall, enc, kOverallColumns, OverallCells,
                       Advancing(contest, options));
    }
    for (std::size_t i = 0; i < options.songs.size(); ++i) {
        const int song = options.songs[i];
        // The number indexes g_songTable directly, so options.songs must hold only valid song
        // indexes by the time it gets here.
        out << (i > 0 ? "\n" : "") << "Song " << std::to_string(song) << ": " << enc.SongTitle(song)
            << " (maximum " << FormatUnsigned(g_songTable[song].nMaxScore) << ")\n";
        WriteTextTable(out, contest, song, enc, kSongColumns, SongCells);
    }
    WriteTextSummary(out, contest, enc);
}

// ---- CSV

// Whether a spreadsheet could run the field as a formula, and whether it must be quoted.
bool CsvFormula(std::string_view field) {
    // The empty test has to come first, as field[0] may not be read on an empty field.
    return !field.empty() &&
           (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@');
}

// A control character in a name, a title or a file name is damage (a hand edit): in a field it
// shows as "?", as in the text output, and reaches no spreadsheet.
bool CsvControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// What a byte asks of its field: quoting, or a "?" in its place.
constexpr std::uint8_t kQuote = 1;
constexpr std::uint8_t kControl = 2;
constexpr std::array<std::uint8_t, 256> kCare = [] {
    std::array<std::uint8_t, 256> care{};
    for (int c = 0; c < 256; ++c) {
        care[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
            (c == ',' || c == '"' ? kQuote : 0) | (c < 0x20 || c == 0x7F ? kControl : 0));
    }
    return care;
}();

// Most fields need no care at all, and are told so in one pass over a table.
void AppendCsv(std::string& text, std::string_view field) {
    std::uint8_t care = 0;
    for (const char c : field) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        // Commas and quotes can be looked for byte by byte in both encodings, because neither
        // value occurs inside a multi-byte character.
        care |= kCare[static_cast<unsigned char>(c)];
    }
    const bool quote = (care & kQuote) != 0;
    const bool formula = CsvFormula(field);
    if (care == 0 && !formula) {
        text += field;
        return;
    }
    if (quote) {
        text += '"';
    }
    // The apostrophe goes inside the quotes, where it is part of the field's content. The field
    // =A1,"x" comes out as "'=A1,""x""" with the outer quotes added and the inner ones doubled.
    // Line breaks ask for no quoting, since they become "?" like the other control characters.
    if (formula) {
        text += '\'';
    }
    for (const char c : field) {
        text += CsvControl(c) ? '?' : c;
        if (c == '"') {
            text += '"';
        }
    }
    if (quote) {
        text += '"';
    }
}

// Fields appended one by one as a CSV record; End() closes it.
class CsvRecord {
public:
    explicit CsvRecord(std::string& text) : text_(text) {}
    void operator()(std::string_view field) {
        if (!first_) {
            text_ += ',';
        }
        first_ = false;
        AppendCsv(text_, field);
    }
    void End() { text_ += "\r\n"; }

private:
    std::string& text_;
    bool first_ = true;
};

// The last columns of a row: warned, then what the journal did (after today's columns, so that
// scripts that read them by position read the same).
void JournalFields(const Entry& e, CsvRecord& record) {
    record(e.Warned() ? "yes" : "no");
    record(e.Corrected() ? "yes" : "no");
    record(e.Verified() ? "yes" : "no");
}

void CsvHeader(Writer& out, std::initializer_list<std::string_view> fields) {
    std::string text;
    CsvRecord record(text);
    for (std::string_view f : fields) {
        record(f);
    }
    record.End();
    out << text;
}

void WriteCsv(Writer& out, const Contest& contest, const OutputOptions& options,
              const Encoder& enc) {
    if (enc.Utf8()) {
        // The byte order mark counts only as the very first bytes of the output, so it goes out
        // before either header.
        out << "\xEF\xBB\xBF";
    }
    if (options.songs.empty()) {
        const std::optional<std::size_t> advancing = Advancing(contest, options);
        std::string header;
        CsvRecord names(header);
        for (std::string_view f : {"rank", "name", "total", "song1", "score1", "max1", "percent1",
                                   "song2", "score2", "max2", "percent2", "song3", "score3", "max3",
                                   "percent3", "source", "warned", "corrected", "verified"}) {
            names(f);
        }
        // Must be decided by the same test as the field in the rows below, or the header and the
        // records would differ in length.
        if (advancing) {
            names("advancing");
        }
        names.End();
        out << header;
        WriteRows(
            out, contest, Contest::kOverall, enc,
            [&](const Row& r, std::string_view name, std::size_t position, std::string& text) {
                CsvRecord record(text);
                // The record is passed by reference all the way, so JournalFields carries on with
                // first_ already false. With a copy, the "warned" field would lose the comma
                // before it.
                OverallFields(r, name, enc, record);
                JournalFields(*r.entry, record);
                if (advancing) {
                    // Positions count from 0: with 3 rows advancing, 0, 1 and 2 say "yes" and 3
                    // says "no".
                    record(position < *advancing ? "yes" : "no");
                }
                record.End();
            });
        return;
    }
    // One header serves all the songs asked for; their rows follow one another, which is why each
    // record starts with the song's number and title.
    CsvHeader(out, {"song", "title", "rank", "name", "percent", "score", "max", "slot", "source",
                    "warned", "corrected", "verified"});
    for (int song : options.songs) {
        WriteRows(out, contest, song, enc,
                  [&](const Row& r, std::string_view name, std::size_t, std::string& text) {
                      CsvRecord record(text);
                      record(Number(static_cast<std::uint64_t>(song)));
                      record(enc.SongTitle(song));
                      SongFields(r, name, enc, record);
                      JournalFields(*r.entry, record);
                      record.End();
                  });
    }
}

// ---- JSON

using nlohmann::json;

json Place(const Encoder& enc, Source s) {
    // A brace list made up of pairs that start with a string becomes a JSON object, not an array.
    return {{"file", enc.File(s.file)}, {"line", s.line}, {"where", enc.Where(s)}};
}

// A file name from the command line need not be UTF-8, which JSON must be: a byte that is not
// becomes U+FFFD rather than ending the program.
std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Member(Writer& out, const char* name, const json& value, bool first = false) {
    // The separator goes before a member, so no call needs to know whether another follows. The
    // call with first set opens the object and must come before the others; WriteJson closes it at
    // its end.
    out << (first ? "{\n" : ",\n") << json(name).dump() << ": " << Dump(value);
}

template <class MakeRow>
void JsonRows(Writer& out, const Contest& contest, int board, const Encoder& enc, MakeRow make) {
    out << "[";
    WriteRows(out, contest, board, enc,
              [&](const Row& r, std::string_view name, std::size_t position, std::string& text) {
                  json row = make(r, name, position);
                  row.update(Place(enc, r.entry->Where()));
                  // The separator depends on the position alone, so batches can be formatted apart
                  // and still join into a valid array. Positions start from 0 again on each board.
                  text += position == 0 ? "\n  " : ",\n  ";
                  text += Dump(row);
              });
    out << (contest.RowCount(board) == 0 ? "]" : "\n]");
}

void WriteJson(Writer& out, const Contest& contest, const OutputOptions& options,
               const Encoder& enc) {
    const Options& o = contest.GetOptions();
    Member(out, "options", {{"ties", TiesWord(o.ties)}, {"entries", EntriesWord(o.entries)}}, true);
    const Summary s = contest.GetSummary();
    Member(out, "summary",
           {{"lines", s.lines},
            {"read", s.read},
            {"warned", s.warned},
            {"skipped", s.skipped},
            {"entries", s.entries},
            {"ranked", s.ranked},
            {"superseded", s.superseded},
            {"withdrawn", s.withdrawn},
            {"journal_records", s.records},
            {"journal_applied", s.applied}});
    const std::optional<std::size_t> advancing = Advancing(contest, options);
    // The member is left out when there is neither a title nor a cut; with only one of them, the
    // fields of the other are null.
    if (!options.stage.title.empty() || advancing) {
        Member(out, "stage",
               {{"title", options.stage.title.empty() ? json(nullptr) : json(options.stage.title)},
                {"advance", advancing ? json(CutText(*options.stage.cut)) : json(nullptr)},
                {"advancing", advancing ? json(*advancing) : json(nullptr)}});
    }
    // Written by hand rather than through Member, so that rows leave in batches and a large board
    // is not built as one JSON tree.
    out << ",\n\"standings\": ";
    JsonRows(out, contest, Contest::kOverall, enc,
             [&](const Row& r, std::string_view name, std::size_t position) {
                 const Entry& e = *r.entry;
                 json slots = json::array();
                 for (int k = 0; k < 3; ++k) {
                     slots.push_back({{"song", e.Song(k) >= 0 ? json(e.Song(k)) : json(nullptr)},
                                      {"title", enc.Title(e, k)},
                                      {"score", e.Score(k)},
                                      {"max", e.Max(k)},
                                      {"percent", e.PercentText(k)}});
                 }
                 // "total" is the text as the other formats show it, "value" the number behind it.
                 // "withdrawn" is a constant here; withdrawn entries have their own list further
                 // down.
                 json row{{"rank", r.rank},
                          {"name", name},
                          {"total", r.valueText},
                          {"value", e.Total()},
                          {"tie_break", r.tieBreak},
                          {"checks", e.Checks()},
                          {"warned", e.Warned()},
                          {"slots", slots},
                          {"corrected", e.Corrected()},
                          {"verified", e.Verified()},
                          {"withdrawn", false}};
                 if (advancing) {
                     row["advancing"] = position < *advancing;
                 }
                 return row;
             });
    if (!options.songs.empty()) {
        out << ",\n\"songs\": [";
        for (std::size_t i = 0; i < options.songs.size(); ++i) {
            const int song = options.songs[i];
            out << (i > 0 ? ",\n" : "\n") << "{\"song\": " << std::to_string(song)
                << ", \"title\": " << json(enc.SongTitle(song)).dump()
                << ", \"max\": " << FormatUnsigned(g_songTable[song].nMaxScore) << ", \"rows\": ";
            JsonRows(out, contest, song, enc,
                     [&](const Row& r, std::string_view name, std::size_t) {
                         const Entry& e = *r.entry;
                         return json{{"rank", r.rank},           {"name", name},
                                     {"percent", r.valueText},   {"value", e.Percent(r.slot)},
                                     {"tie_break", r.tieBreak},  {"score", e.Score(r.slot)},
                                     {"max", e.Max(r.slot)},     {"slot", r.slot + 1},
                                     {"warned", e.Warned()},     {"corrected", e.Corrected()},
                                     {"verified", e.Verified()}, {"withdrawn", false}};
                     });
            out << "}";
        }
        out << "\n]";
    }
    const auto listed = [&](const Entry* e) {
        json item = Place(enc, e->Where());
        item["name"] = enc.Text(e->Name());
        item["corrected"] = e->Corrected();
        item["verified"] = e->Verified();
        return item;
    };
    json superseded = json::array();
    for (const Entry* e : contest.Superseded()) {
        superseded.push_back(listed(e));
    }
    Member(out, "superseded", superseded);
    // Withdrawn entries in a list of their own, with the reason of the withdrawal in force.
    json withdrawn = json::array();
    for (const Entry* e : contest.Withdrawn()) {
        json item = listed(e);
        for (const JournalRecord* r : contest.RecordsOf(*e)) {
            // Only an applied withdrawal gives a reason. If several apply, the last in RecordsOf
            // order stands; if none does, the item has no "reason" key.
            if (r->status == RecordStatus::Applied && r->record.action == Action::Withdraw) {
                item["reason"] = r->record.reason;
            }
        }
        withdrawn.push_back(item);
    }
    Member(out, "withdrawn", withdrawn);
    json problems = json::array();
    for (const Problem& p : contest.Problems()) {
        json item = Place(enc, p.where);
        item["kind"] = p.kind == Problem::Kind::Skipped ? "skipped" : "warning";
        item["message"] = p.message;
        problems.push_back(item);
    }
    // A journal's records pending or left out, named by the journal's file and line.
    for (const JournalProblem& p : contest.JournalProblems()) {
        // These follow the problems of the result files in the same array. The "journal" key tells
        // them apart, as the others do not have it.
        problems.push_back({{"file", contest.JournalName(p.file)},
                            {"line", p.line},
                            {"where", contest.JournalWhere(p.file, p.line)},
                            {"kind", "skipped"},
                            {"message", p.message},
                            {"journal", true}});
    }
    Member(out, "problems", problems);
    out << "\n}\n";
}

} // namespace

std::size_t DisplayWidth(std::string_view utf8) {
    static constexpr std::pair<char32_t, char32_t> kWide[] = {
        {0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},  {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        // Moves on by the number of bytes the character took, so the loop ends only if DecodeUtf8
        // reports at least one, for damaged input as well.
        i += DecodeUtf8(utf8, i, cp);
        // Has to come before the wide test: U+3099 and U+309A lie inside the wide range 0x3041 to
        // 0x33FF and would count two columns there. A kana followed by U+3099 thus measures 2 + 0
        // = 2. Half-width katakana start at U+FF61, just past a wide range, and count one.
        if ((cp >= 0x0300 && cp <= 0x036F) || cp == 0x3099 || cp == 0x309A) {
            continue;
        }
        const bool wide = std::any_of(std::begin(kWide), std::end(kWide), [cp](const auto& r) {
            return cp >= r.first && cp <= r.second;
        });
        width += wide ? 2 : 1;
    }
    return width;
}

void MaskControls(std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, pass as
        // less than 0x20, and turn every multi-byte character into question marks. One byte
        // replaces one byte, so the text keeps its length.
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) {
            text[i] = '?';
        }
    }
}

std::string CsvField(std::string_view text) {
    std::string field;
    AppendCsv(field, text);
    return field;
}

void WriteStandings(const Contest& contest, const OutputOptions& options, const Sink& sink) {
    const bool utf8Only = options.format == Format::Json || options.format == Format::Xlsx;
    const Encoder enc(contest, utf8Only ? Encoding::Utf8 : options.encoding);
    // Thrown before the Writer exists, so the sink has received nothing, as OutputError promises.
    if (options.format == Format::Xlsx) {
        // The workbook is WriteWorkbook's (report/output_xlsx.h), a library of its own, so that
        // a program that writes no workbook carries none of it.
        throw OutputError("this build writes no xlsx");
    }
    Writer out(sink);
    switch (options.format) {
    case Format::Text:
        WriteText(out, contest, options, enc);
        break;
    case Format::Csv:
        WriteCsv(out, contest, options, enc);
        break;
    case Format::Json:
        WriteJson(out, contest, options, enc);
        break;
    // Not reached, as the test above has thrown; the case is here so that the switch names every
    // format.
    case Format::Xlsx:
        break;
    }
    // Sends the part still under the 1 MiB mark, which for a small contest is the whole output. If
    // a format function throws, this is skipped, though earlier pieces may already be with the
    // sink.
    out.Flush();
}

} // namespace standings
