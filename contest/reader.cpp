#include "contest/reader.h"

#include "contest/entry.h"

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

// The three slots back from end. Moves end to where the name ends.
bool ParseSlots(std::string_view s, std::size_t& end, ReadEntry& e, std::string* why) {
    for (int slot = 2; slot >= 0; --slot) {
        if (!ParseSlot(s, 0, end, slot, e.slots[slot], why)) {
            return false;
        }
    }
    return true;
}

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

// The sheet that the entry's slots make, worked out as the score sheet does it. False, with the
// slot's warning in c, when a slot does not check: then no printed total can.
bool SheetOfSlots(const ReadEntry& entry, Check& c, CScoreSheet& sheet) {
    const auto warn = [&](std::string text) { c.warnings.push_back(std::move(text)); };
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
    return allChecks;
}

// The printed total may rest on percentages that went through their boxes' text: any mix of
// exact and read-back percentages (a bit a slot) is what some order of typing gives. Mix 0 is
// the sheet's own total.
constexpr int kTotalMixes = 8;
double SheetTotal(const CScoreSheet& sheet, int mix) {
    if (mix == 0) {
        return sheet.m_dTotal;
    }
    CScoreSheet typed = sheet;
    for (int k = 0; k < 3; ++k) {
        if ((mix >> k) & 1) {
            typed.m_slots[k].dPercent = RoundTrip(typed.m_slots[k].dPercent);
        }
    }
    typed.UpdateTotal();
    return typed.m_dTotal;
}

constexpr std::size_t kTotalWidth = 8; // "%8.4f"

// Where, in [from, end), the last total starts that the sheet prints for e's slots, with the
// space behind it. npos when there is none.
std::size_t LastCheckingTotal(std::string_view s, std::size_t from, std::size_t end,
                              const ReadEntry& e) {
    Check scratch;
    CScoreSheet sheet;
    if (!SheetOfSlots(e, scratch, sheet)) {
        return std::string_view::npos;
    }
    // The mixes mostly print alike: each text is looked for once.
    std::vector<std::string> texts;
    for (int mix = 0; mix < kTotalMixes; ++mix) {
        std::string text = FormatFixed(SheetTotal(sheet, mix), 4, kTotalWidth) + ' ';
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
            texts.push_back(std::move(text));
        }
    }
    const std::string_view front = s.substr(0, end);
    std::size_t last = std::string_view::npos;
    for (const std::string& text : texts) {
        const std::size_t at = front.rfind(text);
        ReadEntry probe; // a text FixedText makes is one ParseTotal takes: this only makes sure
        if (at != std::string_view::npos && at >= from &&
            (last == std::string_view::npos || at > last) &&
            ParseTotal(s, at, end, probe) != std::string_view::npos) {
            last = at;
        }
    }
    return last;
}

// Where the entry whose slots end at nameEnd starts behind a line cut short, or npos. e holds
// the total at the line's start, and afterFirst is where it ends (npos when none reads there).
std::size_t TornStart(std::string_view s, std::size_t nameEnd, const ReadEntry& e,
                      std::size_t afterFirst) {
    // Another total shows by a '.' behind the first, or hides in a first total wider than the
    // sheet pads: torn padding or digits run into it. Most lines have neither, and are spared
    // the arithmetic.
    const std::size_t from = afterFirst == std::string_view::npos ? 0 : afterFirst;
    const bool dot = std::memchr(s.data() + from, '.', nameEnd - from) != nullptr;
    const bool wide = afterFirst != std::string_view::npos && e.totalText.size() > kTotalWidth;
    if (!dot && !wide) {
        return std::string_view::npos;
    }
    return LastCheckingTotal(s, 1, nameEnd, e);
}

// Whether [0, q) reads as entries: the slots of its last entry end at q (with titles from the
// table only, when asked), and its total starts the line or, behind a line cut short, checks.
// What lies in front of that entry reads too, as this was asked of it before it was found.
bool FrontReads(std::string_view s, std::size_t q, bool tableTitles = false) {
    ReadEntry e;
    std::size_t nameEnd = q;
    if (!ParseSlots(s, nameEnd, e, nullptr)) {
        return false;
    }
    if (tableTitles && std::any_of(std::begin(e.slots), std::end(e.slots),
                                   [](const ReadSlot& slot) { return slot.song < 0; })) {
        return false;
    }
    const std::size_t afterFirst = ParseTotal(s, 0, nameEnd, e);
    return afterFirst != std::string_view::npos ||
           TornStart(s, nameEnd, e, afterFirst) != std::string_view::npos;
}

// Whether [0, q) ends in an entry whose total checks, somewhere in front of its slots. In front
// of a line cut short only such an entry is told from the torn bytes: a title not in the table
// can take in almost anything.
bool FrontChecks(std::string_view s, std::size_t q) {
    ReadEntry e;
    std::size_t nameEnd = q;
    return ParseSlots(s, nameEnd, e, nullptr) &&
           LastCheckingTotal(s, 0, nameEnd, e) != std::string_view::npos;
}

} // namespace

// Entries are taken from the line's end, one at a time. Each starts at the line's start, or
// behind a whole entry in front of it (a line feed is missing: the sheet appended behind a last
// line without one), or where its own total starts behind a line cut short, which is skipped.
bool ReadLine(std::string_view line, std::vector<ReadEntry>& entries, std::string& why) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t before = entries.size(); // the line's entries go in from its end
    std::size_t end = line.size();
    for (;;) {
        ReadEntry e;
        std::size_t nameEnd = end;
        // Only the last entry can fail, appending nothing: every entry in front was asked
        // whether it reads.
        if (!ParseSlots(line, nameEnd, e, &why)) {
            return false;
        }
        // The total at the line's start, kept in e unless the entry starts elsewhere.
        const std::size_t afterFirst = ParseTotal(line, 0, nameEnd, e);
        const std::size_t torn = TornStart(line, nameEnd, e, afterFirst);
        // The last place behind the torn line's end, if any, that splits into entries in front
        // and a total wins, so a line holding three entries comes apart one at a time.
        const std::size_t low = torn != npos ? torn : afterFirst != npos ? afterFirst : 0;
        std::size_t split = npos;
        for (std::size_t q = nameEnd; q > low && split == npos; --q) {
            if (line[q - 1] == ')') {
                ReadEntry probe;
                if (ParseTotal(line, q, nameEnd, probe) != npos && FrontReads(line, q)) {
                    split = q;
                }
            }
        }
        std::size_t start = 0;
        std::size_t front = 0; // where the entries in front end
        if (split != npos) {
            start = front = split;
        } else if (torn != npos) {
            start = torn;
            // Right in front of the total, a whole entry ends the torn bytes' part: one that
            // checks, or one edited by hand, run together with this one as when no line was
            // torn. A title not in the table could be torn bytes that its slot took in.
            if (line[torn - 1] == ')' &&
                (FrontChecks(line, torn) || FrontReads(line, torn, true))) {
                front = torn;
            }
            // Further in front, entries are told from the torn bytes by a total that checks.
            for (std::size_t q = torn - 1; q > 0 && front == 0; --q) {
                if (line[q - 1] == ')' && FrontChecks(line, q)) {
                    front = q;
                }
            }
            if (front == 0 && line[torn - 1] == ')' && FrontReads(line, torn)) {
                front = torn;
            }
        } else if (afterFirst == npos) {
            why = "no total and space at the start of the line";
            return false;
        }
        if (start == 0) {
            e.name = line.substr(afterFirst, nameEnd - afterFirst);
        } else {
            const std::size_t nameBegin = ParseTotal(line, start, nameEnd, e);
            e.name = line.substr(nameBegin, nameEnd - nameBegin);
        }
        e.skipped = line.substr(front, start - front);
        entries.push_back(e);
        if (front == 0) {
            break;
        }
        end = front;
    }
    std::reverse(entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end());
    return true;
}

std::string SkippedWhy(const ReadEntry& entry) {
    // Enough of the torn line to tell whose it was.
    constexpr std::size_t kShown = 40;
    const std::string_view torn = entry.skipped;
    const std::size_t shown = Cp932FitLength(torn.data(), torn.size(), kShown);
    return "a line cut short runs into the next: its " + std::to_string(torn.size()) + " bytes " +
           Quoted(torn.substr(0, shown)) + (shown < torn.size() ? "..." : "") + " are skipped";
}

Check CheckEntry(const ReadEntry& entry) {
    Check c;
    if (entry.name.size() > NAME_SIZE - 1) {
        c.warnings.push_back("the name is " + std::to_string(entry.name.size()) +
                             " bytes long; the score sheet writes at most 255");
    }
    if (!ValidCp932(entry.name)) {
        c.warnings.push_back("the name holds bytes that are not code page 932 text");
    }
    CScoreSheet sheet;
    if (!SheetOfSlots(entry, c, sheet)) {
        return c;
    }
    const bool totalAsPrinted = entry.totalText == FormatFixed(sheet.m_dTotal, 4, kTotalWidth);
    bool totalChecks = totalAsPrinted;
    for (int mix = 1; mix < kTotalMixes && !totalChecks; ++mix) {
        totalChecks = entry.totalText == FormatFixed(SheetTotal(sheet, mix), 4, kTotalWidth);
    }
    if (totalChecks) {
        c.total = sheet.m_dTotal;
        c.totalChecks = true;
        c.totalAsPrinted = totalAsPrinted;
    } else {
        c.warnings.push_back("total " + std::string(TrimPadding(entry.totalText)) + " is not " +
                             FormatFixed(sheet.m_dTotal, 4, 0) +
                             ", the sheet's total of the three percentages");
    }
    return c;
}

} // namespace standings
