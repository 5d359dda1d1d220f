#include "standings/reader.h"

#include "standings/entry.h"

#include "logic/cp932.h"
#include "logic/number_text.h"
#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

namespace standings {
namespace {

// A title field holds at most 73 bytes, whatever table a file came from.
constexpr std::size_t kTitleMax = sizeof(SONG_ENTRY::szTitle) - 1;
// Wider than any number the sheet writes; a longer run is no number of a result line.
constexpr std::size_t kNumberMax = 32;

constexpr unsigned char kIdeo0 = 0x81;
constexpr unsigned char kIdeo1 = 0x40;

// The table's titles, found by a key of their length and their first and last few bytes: a text
// that no title's key matches is no title, so most candidates cost one probe and no comparison.
class TitleIndex {
public:
    TitleIndex() {
        slots_.fill(kEmpty);
        for (int i = 0; i < SONG_COUNT; ++i) {
            titles_[i] = TableTitle(i);
            if (titles_[i].empty()) {
                continue;
            }
            byLength_[titles_[i].size()].push_back(i);
            std::int16_t& slot = slots_[Key(titles_[i])];
            slot = slot == kEmpty ? static_cast<std::int16_t>(i) : kShared;
        }
    }
    // The first song whose title is text, or -1.
    int Find(std::string_view text) const {
        if (text.empty() || text.size() > kTitleMax) {
            return -1;
        }
        const std::int16_t slot = slots_[Key(text)];
        if (slot == kEmpty) {
            return -1;
        }
        if (slot != kShared) {
            return titles_[slot] == text ? slot : -1;
        }
        for (int i : byLength_[text.size()]) { // titles whose keys agree: in table order
            if (titles_[i] == text) {
                return i;
            }
        }
        return -1;
    }

private:
    static constexpr std::int16_t kEmpty = -1;
    static constexpr std::int16_t kShared = -2; // more than one title has the key
    static constexpr std::size_t kSlots = 1 << 12;

    static std::size_t Key(std::string_view text) {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        if (text.size() >= 4) { // loads of a fixed size: a move each
            std::memcpy(&head, text.data(), 4);
            std::memcpy(&tail, text.data() + text.size() - 4, 4);
        } else {
            for (char c : text) {
                head = head << 8 | static_cast<unsigned char>(c);
            }
            tail = head;
        }
        const std::uint64_t h =
            (std::uint64_t{head} << 32 | tail) * 0x9E3779B97F4A7C15ULL + text.size();
        return static_cast<std::size_t>((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ULL >> 52);
    }

    std::array<std::int16_t, kSlots> slots_;
    std::array<std::vector<int>, kTitleMax + 1> byLength_;
    std::array<std::string_view, SONG_COUNT> titles_;
};

const TitleIndex& Titles() {
    static const TitleIndex index;
    return index;
}

unsigned char At(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes below 0x40 are never trail bytes, so a character starts right after one; from the nearest
// such byte the walk forward is short.
bool CharStartsAt(std::string_view s, std::size_t p) {
    std::size_t q = p;
    while (q > 0 && At(s, q - 1) >= 0x40) {
        --q;
    }
    while (q < p) {
        q += Cp932IsLeadByte(At(s, q)) ? 2 : 1;
    }
    return q == p;
}

bool IsIdeographicSpace(std::string_view s, std::size_t p) {
    return p + 1 < s.size() && At(s, p) == kIdeo0 && At(s, p + 1) == kIdeo1 && CharStartsAt(s, p);
}

// "[-]digits" as "%d" writes an unsigned value: the bits of the signed 32-bit text. An unsigned
// text up to 4294967295 is taken too, so a hand-written score keeps its value.
bool ParseInteger(std::string_view text, std::uint32_t& value) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (char c : digits) {
        if (!IsDigit(c)) {
            return false;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (negative) {
        if (v > 0x80000000ULL) {
            return false;
        }
        value = static_cast<std::uint32_t>(0x100000000ULL - v);
        return true;
    }
    if (v > 0xFFFFFFFFULL) {
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// "[spaces][-]digits.digits", the whole of text.
bool ParseFixed(std::string_view text, double& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    const std::size_t intBegin = i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    if (i == intBegin || i == text.size() || text[i] != '.') {
        return false;
    }
    const std::size_t fracBegin = ++i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    if (i == fracBegin || i != text.size()) {
        return false;
    }
    // Up to 15 digits and 22 decimals, both the digits as a whole number and the power of ten
    // are exact doubles, so their quotient is the nearest double to the text, as ScanDouble
    // gives it.
    const std::size_t intDigits = fracBegin - 1 - intBegin;
    const std::size_t fracDigits = i - fracBegin;
    if (intDigits + fracDigits <= 15 && fracDigits <= 22) {
        std::uint64_t m = 0;
        for (std::size_t k = intBegin; k < i; ++k) {
            if (k != fracBegin - 1) {
                m = m * 10 + static_cast<std::uint64_t>(text[k] - '0');
            }
        }
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const double v = static_cast<double>(m) / kPowers[fracDigits];
        value = intBegin > 0 && text[intBegin - 1] == '-' ? -v : v;
        return true;
    }
    // ScanDouble needs a terminated string; the text is short or a hand edit.
    const std::string copy(text);
    return ScanDouble(copy.c_str(), value);
}

// The total at the start of an entry: "[spaces][-]digits.digits" and the one space after it.
// Returns where the name begins, or npos.
std::size_t ParseTotal(std::string_view s, std::size_t at, std::size_t limit, ReadEntry& e) {
    std::size_t i = at;
    while (i < limit && s[i] == ' ') {
        ++i;
    }
    if (i < limit && s[i] == '-') {
        ++i;
    }
    while (i < limit && (IsDigit(s[i]) || s[i] == '.')) {
        ++i;
    }
    if (i >= limit || s[i] != ' ' || i - at > kNumberMax + 8) {
        return std::string_view::npos;
    }
    const std::string_view text = s.substr(at, i - at);
    if (!ParseFixed(text, e.total)) {
        return std::string_view::npos;
    }
    e.totalText = text;
    return i + 1;
}

std::string SlotWhy(int slot, const char* what) {
    return "slot " + std::to_string(slot + 1) + ": " + what;
}

// The title that ends at end, found from its end: a table title behind an ideographic space, else
// the text behind the nearest ideographic space. Slots 2 and 3 follow the ")" of the slot before.
// Returns the title's start, or npos.
std::size_t FindTitle(std::string_view s, std::size_t begin, std::size_t end, int slot, int& song) {
    const auto fits = [&](std::size_t start) {
        if (start < begin + 2 || !IsIdeographicSpace(s, start - 2)) {
            return false;
        }
        return slot == 0 || (start >= begin + 3 && s[start - 3] == ')');
    };
    // The table title that starts first wins: candidates from the lowest start up.
    const std::size_t reach = begin + (slot == 0 ? 2 : 3);
    const std::size_t from = std::max(reach, end > kTitleMax ? end - kTitleMax : 0);
    const TitleIndex& index = Titles();
    for (std::size_t start = from; start < end; ++start) {
        // Only behind a 0x81: found a machine word at a time.
        const void* lead = std::memchr(s.data() + start - 2, kIdeo0, end - start);
        if (lead == nullptr) {
            break;
        }
        start = static_cast<std::size_t>(static_cast<const char*>(lead) - s.data()) + 2;
        if (At(s, start - 1) != kIdeo1) {
            continue;
        }
        const int found = index.Find(s.substr(start, end - start));
        if (found >= 0 && fits(start)) {
            song = found;
            return start;
        }
    }
    song = -1;
    const std::size_t lowest = end - std::min(end - begin, kTitleMax);
    for (std::size_t start = end; start-- > lowest;) {
        if (fits(start)) {
            return start;
        }
    }
    return std::string_view::npos;
}

// One slot, "　title score/max(percent)", read back from end. Moves end to the slot's ideographic
// space.
bool ParseSlot(std::string_view s, std::size_t begin, std::size_t& end, int slot, ReadSlot& out,
               std::string* why) {
    const auto fail = [&](const char* what) {
        if (why != nullptr) {
            *why = SlotWhy(slot, what);
        }
        return false;
    };
    std::size_t p = end;
    if (p <= begin || s[p - 1] != ')') {
        return fail("no \")\" where the percentage ends");
    }
    const std::size_t close = --p;
    while (p > begin && close - p < kNumberMax && s[p - 1] != '(') {
        --p;
    }
    if (p <= begin || s[p - 1] != '(') {
        return fail("no \"(\" before the percentage");
    }
    out.percentText = s.substr(p, close - p);
    if (!ParseFixed(out.percentText, out.percent)) {
        return fail("the percentage is not a number with decimals");
    }
    const std::size_t open = --p;
    while (p > begin && open - p <= kNumberMax && s[p - 1] != '/') {
        --p;
    }
    if (p <= begin || s[p - 1] != '/') {
        return fail("no \"score/maximum\" before the percentage");
    }
    out.maxText = s.substr(p, open - p);
    if (!ParseInteger(out.maxText, out.max)) {
        return fail("the maximum is not a 32-bit whole number");
    }
    const std::size_t slash = --p;
    while (p > begin && slash - p <= kNumberMax && s[p - 1] != ' ') {
        --p;
    }
    if (p <= begin || s[p - 1] != ' ') {
        return fail("no space before the score");
    }
    out.scoreText = s.substr(p, slash - p);
    if (!ParseInteger(out.scoreText, out.score)) {
        return fail("the score is not a 32-bit whole number");
    }
    const std::size_t titleEnd = p - 1;
    const std::size_t titleStart = FindTitle(s, begin, titleEnd, slot, out.song);
    if (titleStart == std::string_view::npos) {
        return fail(slot == 0 ? "no title behind an ideographic space before the score"
                              : "no title behind \")\" and an ideographic space before the score");
    }
    out.title = s.substr(titleStart, titleEnd - titleStart);
    end = titleStart - 2;
    return true;
}

// The three slots back from end, then the total at begin. nameBegin and nameEnd bound the name.
bool ParseEntry(std::string_view s, std::size_t end, ReadEntry& e, std::size_t& nameBegin,
                std::size_t& nameEnd, std::string* why) {
    std::size_t p = end;
    for (int slot = 2; slot >= 0; --slot) {
        if (!ParseSlot(s, 0, p, slot, e.slots[slot], why)) {
            return false;
        }
    }
    nameEnd = p;
    nameBegin = ParseTotal(s, 0, nameEnd, e);
    if (nameBegin == std::string_view::npos) {
        if (why != nullptr) {
            *why = "no total and space at the start of the line";
        }
        return false;
    }
    return true;
}

} // namespace

bool ReadLine(std::string_view line, std::vector<ReadEntry>& entries, std::string& why) {
    ReadEntry e;
    std::size_t nameBegin = 0;
    std::size_t nameEnd = 0;
    if (!ParseEntry(line, line.size(), e, nameBegin, nameEnd, &why)) {
        return false;
    }
    // A whole entry in front of the name means a line feed is missing: the sheet appended behind
    // a last line without one. The last place that splits into an entry and a total wins, so a
    // line holding three entries comes apart one at a time.
    std::vector<ReadEntry> found;
    for (;;) {
        bool split = false;
        for (std::size_t q = nameEnd; q > nameBegin && !split; --q) {
            if (line[q - 1] != ')') {
                continue;
            }
            ReadEntry last = e;
            const std::size_t lastName = ParseTotal(line, q, nameEnd, last);
            ReadEntry front;
            std::size_t frontBegin = 0;
            std::size_t frontEnd = 0;
            if (lastName == std::string_view::npos ||
                !ParseEntry(line, q, front, frontBegin, frontEnd, nullptr)) {
                continue;
            }
            last.name = line.substr(lastName, nameEnd - lastName);
            found.push_back(last);
            e = front;
            nameBegin = frontBegin;
            nameEnd = frontEnd;
            split = true;
        }
        if (!split) {
            break;
        }
    }
    e.name = line.substr(nameBegin, nameEnd - nameBegin);
    if (found.empty()) {
        entries.push_back(e);
        return true;
    }
    found.push_back(e);
    entries.insert(entries.end(), found.rbegin(), found.rend());
    return true;
}

namespace {

std::string Quoted(std::string_view cp932) {
    std::string quoted(1, '"');
    quoted += Cp932ToUtf8(cp932);
    quoted += '"';
    return quoted;
}

double RoundTrip(double value) {
    double back = value;
    ScanDouble(FormatDouble(value).c_str(), back);
    return back;
}

bool ValidCp932(std::string_view bytes) {
    return Cp932IsText(bytes);
}

} // namespace

Check CheckEntry(const ReadEntry& entry) {
    Check c;
    const auto warn = [&](std::string text) { c.warnings.push_back(std::move(text)); };
    if (entry.name.size() > NAME_SIZE - 1) {
        warn("the name is " + std::to_string(entry.name.size()) +
             " bytes long; the score sheet writes at most 255");
    }
    if (!ValidCp932(entry.name)) {
        warn("the name holds bytes that are not code page 932 text");
    }

    CScoreSheet sheet;
    bool allChecks = true;
    for (int k = 0; k < 3; ++k) {
        const ReadSlot& s = entry.slots[k];
        const auto slotWarn = [&](const std::string& what) { warn(SlotWhy(k, what.c_str())); };
        char text[INT32_TEXT_CAPACITY];
        const auto asWritten = [&text](std::string_view printed, std::uint32_t value) {
            return printed == std::string_view(text, WriteSigned32(text, value));
        };
        if (!asWritten(s.scoreText, s.score)) {
            slotWarn("score " + std::string(s.scoreText) +
                     " is not written as the score sheet writes it");
        }
        if (!asWritten(s.maxText, s.max)) {
            slotWarn("maximum " + std::string(s.maxText) +
                     " is not written as the score sheet writes it");
        }
        if (s.max != 0 && s.score > s.max) {
            slotWarn("score " + FormatUnsigned(s.score) + " is above the maximum " +
                     FormatUnsigned(s.max) + ": it cannot be played");
        }
        if (s.song < 0) {
            slotWarn("title " + Quoted(s.title) + " is not in the song table");
            allChecks = false;
            continue;
        }
        const std::uint32_t tableMax = g_songTable[s.song].nMaxScore;
        if (s.max != tableMax) {
            slotWarn("maximum " + FormatUnsigned(s.max) + " is not the table's " +
                     FormatUnsigned(tableMax) + " for " + Quoted(s.title));
            allChecks = false;
            continue;
        }
        sheet.m_slots[k].nScore = s.score;
        sheet.SelectSong(k, s.song);
        const double p = sheet.m_slots[k].dPercent;
        const bool asPrinted = s.percentText == FormatFixed(p, 2, 6);
        // A typed score leaves the other slots' percentages as their boxes read back; the
        // printed percentage may come from either.
        if (asPrinted || s.percentText == FormatFixed(RoundTrip(p), 2, 6)) {
            c.percent[k] = p;
            c.percentChecks[k] = true;
            c.percentAsPrinted[k] = asPrinted;
        } else {
            slotWarn("percentage " + std::string(TrimPadding(s.percentText)) + " is not " +
                     FormatFixed(p, 2, 0) + ", what score " + FormatUnsigned(s.score) +
                     " gives on maximum " + FormatUnsigned(s.max));
            allChecks = false;
        }
    }
    if (!allChecks) {
        return c;
    }
    const bool totalAsPrinted = entry.totalText == FormatFixed(sheet.m_dTotal, 4, 8);
    bool totalChecks = totalAsPrinted;
    // The printed total may rest on percentages that went through their boxes' text: any mix
    // of exact and read-back percentages is what some order of typing gives.
    for (int mix = 1; mix < 8 && !totalChecks; ++mix) {
        CScoreSheet typed = sheet;
        for (int k = 0; k < 3; ++k) {
            if ((mix >> k) & 1) {
                typed.m_slots[k].dPercent = RoundTrip(typed.m_slots[k].dPercent);
            }
        }
        typed.UpdateTotal();
        totalChecks = entry.totalText == FormatFixed(typed.m_dTotal, 4, 8);
    }
    if (totalChecks) {
        c.total = sheet.m_dTotal;
        c.totalChecks = true;
        c.totalAsPrinted = totalAsPrinted;
    } else {
        warn("total " + std::string(TrimPadding(entry.totalText)) + " is not " +
             FormatFixed(sheet.m_dTotal, 4, 0) + ", the sheet's total of the three percentages");
    }
    return c;
}

} // namespace standings
