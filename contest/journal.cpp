/*
 * Turns journal records into lines of JSON and back, and derives the journal's path and the line
 * hashes. ParseRecord finds the action first, then fills the fields that action may have and
 * finally checks their values; FormatRecord writes those fields, and RecordProblem runs a record
 * through both so that one set of rules serves each direction. Problems travel as text, where
 * empty means none, so a value read by a helper counts only while why is empty. Slots are 1 to 3
 * in the JSON but 0 to 2 in a Record. The state shared between threads is libgcrypt's, set up by
 * the first hash.
 */
#include "contest/journal.h"

#include "logic/cp932.h"
#include "logic/result_line.h"
#include "logic/song_table.h"

#include <gcrypt.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

namespace standings {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kExtension = ".journal";

// The order must match the Action enum: ParseRecord casts a word's index to Action, and ActionWord
// indexes with the enum value.
constexpr std::string_view kActions[] = {"correct", "withdraw", "reinstate", "verify", "undo"};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsIdCharacter(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

constexpr std::size_t kMaxIdBytes = 64;

std::string IdProblem(std::string_view id, const char* field) {
    if (id.empty() || id.size() > kMaxIdBytes ||
        !std::all_of(id.begin(), id.end(), IsIdCharacter)) {
        return std::string("\"") + field + "\" is not 1 to 64 letters, digits, '-' or '_'";
    }
    return {};
}

// Uppercase digits fail: HashText writes lowercase only, so a hash has one spelling.
bool IsHashText(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return IsDigit(c) || (c >= 'a' && c <= 'f');
           });
}

bool Blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The fields each action takes besides id, time, action, reason and who.
bool Takes(Action action, std::string_view field) {
    const bool entry = field == "file" || field == "line" || field == "part" || field == "hash";
    switch (action) {
    case Action::Correct:
        return entry || field == "name" || field == "slots";
    case Action::Undo:
        return field == "record";
    // Withdraw, reinstate and verify only point at an entry. An action added to the enum lands
    // here too until it gets its own case.
    default:
        return entry;
    }
}

std::uint32_t Whole(const Json& value, std::uint64_t low, std::uint64_t high, const char* field,
                    std::string& why) {
    // The parser gives the unsigned type only to integers without a minus sign that fit 64 bits,
    // so -1, 3.0 and "3" all fail here. The 0 then returned is a placeholder. The callers' upper
    // bounds fit 32 bits, so the cast below loses nothing.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() < low ||
        value.get<std::uint64_t>() > high) {
        why = std::string("\"") + field + "\" is not a whole number from " + std::to_string(low) +
              " to " + std::to_string(high);
        return 0;
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// Needs why to be empty on entry, as ParseRecord ensures, since it tests why after each field. On
// failure some changes may already have been added to r.slotChanges.
bool ReadSlots(const Json& slots, Record& r, std::string& why) {
    if (!slots.is_array() || slots.empty() || slots.size() > 3) {
        why = "\"slots\" is not a list of 1 to 3 slots";
        return false;
    }
    for (const Json& s : slots) {
        if (!s.is_object()) {
            why = "a slot is not an object";
            return false;
        }
        SlotChange change;
        for (const auto& [key, value] : s.items()) {
            if (key == "slot") {
                change.slot = static_cast<int>(Whole(value, 1, 3, "slot", why)) - 1;
            } else if (key == "song") {
                change.song = static_cast<int>(Whole(value, 0, SONG_COUNT - 1, "song", why));
            } else if (key == "score") {
                change.score = Whole(value, 0, 0xFFFFFFFF, "score", why);
            } else {
                why = "a slot has the unknown field \"" + key + "\"";
                return false;
            }
            if (!why.empty()) {
                return false;
            }
        }
        if (!s.contains("slot") || (!change.song && !change.score)) {
            why = "a slot needs \"slot\" and a \"song\" or a \"score\"";
            return false;
        }
        r.slotChanges.push_back(change);
    }
    // Sorting puts equal slots side by side, so comparing neighbours finds a repeat: slots 3, 1, 3
    // become 1, 3, 3 and the last pair is refused.
    std::sort(r.slotChanges.begin(), r.slotChanges.end(),
              [](const SlotChange& a, const SlotChange& b) { return a.slot < b.slot; });
    for (std::size_t i = 1; i < r.slotChanges.size(); ++i) {
        if (r.slotChanges[i].slot == r.slotChanges[i - 1].slot) {
            why = "slot " + std::to_string(r.slotChanges[i].slot + 1) + " is named twice";
            return false;
        }
    }
    return true;
}

std::string Text(const Json& value, const char* field, std::string& why) {
    if (!value.is_string()) {
        why = std::string("\"") + field + "\" is not a text";
        return {};
    }
    return value.get<std::string>();
}

// The checks of ParseRecord that do not depend on the JSON's shape.
std::string ValueProblem(const Record& r) {
    if (std::string why = IdProblem(r.id, "id"); !why.empty()) {
        return why;
    }
    if (!IsRecordTime(r.time)) {
        return "\"time\" is not an ISO 8601 time with its offset";
    }
    // An undo names a record instead of an entry, so it must not reach the file, line and hash
    // checks.
    if (r.action == Action::Undo) {
        return IdProblem(r.undoes, "record");
    }
    if (r.file.empty() || r.file.find_first_of("/\\") != std::string::npos) {
        return "\"file\" is not a file's name without its folder";
    }
    // Whole refuses a 0 in the JSON, so a 0 here means the field was absent; an absent file or
    // hash likewise shows up as empty text.
    if (r.line == 0) {
        return "\"line\" is not a line's number";
    }
    if (!IsHashText(r.hash)) {
        return "\"hash\" is not 64 lowercase hexadecimal digits";
    }
    if (r.action == Action::Withdraw && Blank(r.reason)) {
        return "a withdrawal needs a reason";
    }
    if (r.action == Action::Correct) {
        if (!r.name && r.slotChanges.empty()) {
            return "a correction needs a \"name\" or \"slots\"";
        }
        if (r.name) {
            if (std::string why = NameProblem(*r.name); !why.empty()) {
                return "\"name\": " + why;
            }
        }
    }
    return {};
}

void InitialiseGcrypt() {
    // The library's own state, once for every thread: a hash may be made on several at once.
    static std::once_flag once;
    std::call_once(once, [] {
        // libgcrypt wants the version check before its other calls, because that call initialises
        // it; only then may initialisation be declared finished.
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

} // namespace

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only the base name is searched for a dot, so one in a folder's name is left alone. In
// "results/may.txt" the base has its dot at 3, so 7 - 3 = 4 bytes are cut, giving
// "results/may.journal". A leading dot starts no extension: ".may" becomes ".may.journal". A file
// already ending in ".journal" gets a second one, so that the journal's path differs from its own.
std::string JournalPathFor(std::string_view resultPath) {
    const std::string_view base = BaseName(resultPath);
    const std::size_t dot = base.rfind('.');
    std::string path(resultPath);
    if (dot != std::string_view::npos && dot > 0 && base.substr(dot) != kExtension) {
        path.resize(resultPath.size() - (base.size() - dot));
    }
    path += kExtension;
    return path;
}

LineHash HashLine(std::string_view bytes) {
    InitialiseGcrypt();
    LineHash hash{};
    // SHA-256 writes 32 bytes into the array, which HashText turns into the 64 digits that
    // IsHashText asks for.
    gcry_md_hash_buffer(GCRY_MD_SHA256, hash.data(), bytes.data(), bytes.size());
    return hash;
}

std::string HashText(const LineHash& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * hash.size());
    for (std::uint8_t b : hash) {
        // The high half goes first: 0xA7 gives 10 and 7, written "a7".
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string_view ActionWord(Action action) {
    return kActions[static_cast<std::size_t>(action)];
}

// Takes a fixed 19-byte date and time, an optional fraction of 1 to 9 digits, and a required
// offset. With ".25+09:00" after the seconds, the fraction's digits run from index 20 up to 22 and
// "+09:00" is left as the zone. The day is held to 1 to 31 whatever the month.
bool IsRecordTime(std::string_view t) {
    // "YYYY-MM-DDThh:mm:ss"
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (t.size() < kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == 'd' ? !IsDigit(t[i]) : t[i] != kShape[i]) {
            return false;
        }
    }
    const auto two = [&](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    // The shape test has already proved these positions to be digits. Seconds go up to 60 to admit
    // a leap second.
    if (two(5) < 1 || two(5) > 12 || two(8) < 1 || two(8) > 31 || two(11) > 23 || two(14) > 59 ||
        two(17) > 60) {
        return false;
    }
    std::size_t i = kShape.size();
    if (i < t.size() && t[i] == '.') {
        const std::size_t digits = ++i;
        while (i < t.size() && IsDigit(t[i])) {
            ++i;
        }
        if (i == digits || i - digits > 9) {
            return false;
        }
    }
    const std::string_view zone = t.substr(i);
    if (zone == "Z") {
        return true;
    }
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]) &&
           IsDigit(zone[2]) && zone[3] == ':' && IsDigit(zone[4]) && IsDigit(zone[5]) &&
           (zone[1] - '0') * 10 + (zone[2] - '0') <= 23 && zone[4] <= '5';
}

std::string NameProblem(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // C0 controls and DEL; C1 controls are U+0080 .. U+009F, 0xC2 0x80 .. 0xC2 0x9F.
        const bool c1 = c == 0xC2 && i + 1 < utf8.size() &&
                        static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            return "the name holds a control character";
        }
    }
    if (!Cp932MissingChars(utf8).empty()) {
        return "the name holds a character that code page 932 cannot hold";
    }
    // The limit counts code page 932 bytes, not UTF-8: 127 hiragana take 381 bytes here but 254
    // there and fit, while 128 take 256, one too many.
    if (Utf8ToCp932(utf8).size() > NAME_SIZE - 1) {
        return "the name is longer than the score sheet's 255 bytes";
    }
    return {};
}

std::string OverlongRecordText(std::uint64_t bytes) {
    return "the record is " + std::to_string(bytes) + " bytes long, more than " +
           std::to_string(kMaxRecordBytes);
}

// On failure record may be partly filled, so use it only when this returns true.
bool ParseRecord(std::string_view line, Record& record, std::string& why) {
    record = Record{};
    why.clear();
    if (line.size() > kMaxRecordBytes) {
        why = OverlongRecordText(line.size());
        return false;
    }
    // The false argument turns exceptions off: malformed text comes back as a discarded value.
    const Json json = Json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        why = "not a JSON object on one line";
        return false;
    }
    // Looked up ahead of the loop because Takes needs the action, and the field may stand anywhere
    // in the object.
    const auto action = json.find("action");
    if (action == json.end() || !action->is_string()) {
        why = "no \"action\"";
        return false;
    }
    const auto word =
        std::find(std::begin(kActions), std::end(kActions), action->get<std::string>());
    if (word == std::end(kActions)) {
        why = "\"action\" is not correct, withdraw, reinstate, verify or undo";
        return false;
    }
    Record& r = record;
    r.action = static_cast<Action>(word - std::begin(kActions));
    for (const auto& [key, value] : json.items()) {
        if (key == "action") {
            continue;
        }
        if (key == "id") {
            r.id = Text(value, "id", why);
        } else if (key == "time") {
            r.time = Text(value, "time", why);
        } else if (key == "reason") {
            r.reason = Text(value, "reason", why);
        } else if (key == "who") {
            r.who = Text(value, "who", why);
        } else if (!Takes(r.action, key)) {
            why = "a record of " + std::string(ActionWord(r.action)) + " takes no \"" + key + "\"";
        } else if (key == "file") {
            r.file = Text(value, "file", why);
        } else if (key == "line") {
            r.line = Whole(value, 1, 0xFFFFFFFF, "line", why);
        } else if (key == "part") {
            r.part = Whole(value, 0, 0xFFFF, "part", why);
        } else if (key == "hash") {
            r.hash = Text(value, "hash", why);
        } else if (key == "name") {
            r.name = Text(value, "name", why);
        } else if (key == "slots") {
            ReadSlots(value, r, why);
        } else if (key == "record") {
            r.undoes = Text(value, "record", why);
        }
        if (!why.empty()) {
            return false;
        }
    }
    // Tested by presence, so that a missing time gets this message and not the one about its form.
    for (const char* needed : {"id", "time"}) {
        if (!json.contains(needed)) {
            why = std::string("no \"") + needed + "\"";
            return false;
        }
    }
    why = ValueProblem(r);
    return why.empty();
}

std::string RecordProblem(const Record& record) {
    Record back;
    std::string why;
    const std::string line = FormatRecord(record);
    // The newline is cut off, so it does not count towards the length limit. Fields that
    // FormatRecord leaves out for the action, such as slots on a withdrawal, are not examined.
    ParseRecord(std::string_view(line).substr(0, line.size() - 1), back, why);
    return why;
}

std::string FormatRecord(const Record& r) {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // fields in the line.
    Json json;
    json["id"] = r.id;
    json["time"] = r.time;
    json["action"] = ActionWord(r.action);
    if (r.action != Action::Undo) {
        json["file"] = r.file;
        json["line"] = r.line;
        if (r.part != 0) {
            json["part"] = r.part;
        }
        json["hash"] = r.hash;
    }
    if (r.action == Action::Correct) {
        if (r.name) {
            json["name"] = *r.name;
        }
        if (!r.slotChanges.empty()) {
            Json slots = Json::array();
            for (const SlotChange& s : r.slotChanges) {
                Json slot;
                slot["slot"] = s.slot + 1;
                if (s.song) {
                    slot["song"] = *s.song;
                }
                if (s.score) {
                    slot["score"] = *s.score;
                }
                slots.push_back(slot);
            }
            json["slots"] = slots;
        }
    }
    if (r.action == Action::Undo) {
        json["record"] = r.undoes;
    }
    if (!r.reason.empty()) {
        json["reason"] = r.reason;
    }
    if (!r.who.empty()) {
        json["who"] = r.who;
    }
    // Text that is not UTF-8 is written with U+FFFD in its place: the line is always JSON.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace standings
