// The journal beside a result file: corrections, withdrawals and checks of its entries, one record
// a line, appended and never rewritten, so that the result file itself is never written by anyone
// but the score sheet.
//
// A journal is UTF-8 JSON Lines. A record names its entry by the result file's name (without its
// folder), the line's number and a SHA-256 of the line's bytes, and is applied only while that
// line holds those bytes. This file reads and writes the records as text; the contest applies
// them (contest.h) and the programs find and append them (follow/journal_append.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

// The journal of a result file: in the same folder, the file's name with its last extension
// replaced by ".journal" ("station1.txt" -> "station1.journal"), or ".journal" added when the
// name has none ("results" -> "results.journal") or is a journal's itself ("a.journal" ->
// "a.journal.journal"). A dot that starts the name starts no extension.
std::string JournalPathFor(std::string_view resultPath);

// The last part of a path, behind its last '/' (or '\\', on every system: a journal made on
// Windows names its file the same).
std::string_view BaseName(std::string_view path);

// SHA-256 of a line's bytes, without its line feed and a carriage return right before it: what
// the reader reads of the line. Chosen over a quick checksum because anyone can check it with
// the tools at hand (sha256sum, Python's hashlib), and it costs little where it is made: only
// for the lines records name, or every line of a program that keeps them all.
using LineHash = std::array<std::uint8_t, 32>;
LineHash HashLine(std::string_view bytes);
// 64 lowercase hexadecimal digits.
std::string HashText(const LineHash& hash);

enum class Action {
    Correct,   // new values for the name, or a slot's song or score
    Withdraw,  // off every board; a reason is required
    Reinstate, // back after a withdrawal
    Verify,    // checked against the paper sheet
    Undo,      // takes back one earlier record of the journal
};
// "correct", "withdraw", "reinstate", "verify", "undo".
std::string_view ActionWord(Action action);

struct SlotChange {
    int slot = 0;                       // 0, 1 or 2 (1 to 3 in the journal)
    std::optional<int> song;            // an index into the song table
    std::optional<std::uint32_t> score; // as the sheet holds it
};

struct Record {
    std::string id;   // unique in its journal, never reused
    std::string time; // ISO 8601 with its offset, as written
    Action action = Action::Verify;
    // The entry: all but an undo, which is about its record's entry.
    std::string file;       // the result file's name, without its folder
    std::uint32_t line = 0; // from 1
    std::uint32_t part = 0; // 0; 1, 2, ... for further entries that ran together on one line
    std::string hash;       // HashText of the line
    std::optional<std::string> name;     // correct: the new name, UTF-8
    std::vector<SlotChange> slotChanges; // correct: in slot order, each slot once ("slots")
    std::string undoes;                  // undo: the id of the record taken back ("record")
    std::string reason;
    std::string who; // free text: who acted at the desk
};

// The longest journal line read; a longer one is left out, not held.
inline constexpr std::size_t kMaxRecordBytes = 64 << 10;
// Why a line of that many bytes is no record: "the record is N bytes long, more than ...".
std::string OverlongRecordText(std::uint64_t bytes);

// One line of a journal (without its line feed) read into a record; false, with why in English,
// when it is not one: not a JSON object, a field missing, unknown or of the wrong kind, a value
// out of range, a name the sheet could not hold, a withdrawal without a reason.
bool ParseRecord(std::string_view line, Record& record, std::string& why);

// Why the record could not be written as it is (what ParseRecord would refuse of it); empty when
// it can. The desk asks this before it writes.
std::string RecordProblem(const Record& record);

// The record's line, with its line feed: one JSON object, its fields in a fixed order, the
// fields its action does not take left out.
std::string FormatRecord(const Record& record);

// Why the score sheet could not hold this name (UTF-8): a character outside code page 932, a
// control character, more than 255 bytes in code page 932; empty when it can.
std::string NameProblem(std::string_view utf8);

// Whether the text is a time as records hold it: "YYYY-MM-DDThh:mm:ss", optionally a fraction
// of a second, and "Z" or an offset "+hh:mm" / "-hh:mm".
bool IsRecordTime(std::string_view text);

} // namespace standings
