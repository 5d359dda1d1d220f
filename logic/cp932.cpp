#include "logic/cp932.h"
#include "logic/cp932_detail.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <vector>

namespace {

// One converter per direction and thread: iconv keeps shift state in its descriptor. Closed when
// the thread ends.
struct Converter {
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t cd;
};

iconv_t ToUtf8() {
    static thread_local const Converter converter("UTF-8", "CP932");
    return converter.cd;
}

iconv_t FromUtf8() {
    static thread_local const Converter converter("CP932", "UTF-8");
    return converter.cd;
}

bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes of the UTF-8 sequence that starts with lead byte `c`.
std::size_t Utf8Length(unsigned char c) {
    if (c < 0xC0) {
        return 1;
    }
    if (c < 0xE0) {
        return 2;
    }
    return c < 0xF0 ? 3 : 4;
}

// Bytes to pass over for the character at the start of `utf8` (not empty) that
// could not be converted: the lead byte and the continuation bytes that follow
// it, at most as many as it announces, so that a cut-off sequence never takes
// the next character with it.
std::size_t Utf8Skip(std::string_view utf8) {
    const std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(utf8[0])), utf8.size());
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(utf8[k]) & 0xC0) != 0x80) {
            return k;
        }
    }
    return n;
}

// The character at the start of `utf8` (not empty); U+FFFD for bytes that do
// not form one.
char32_t DecodeUtf8(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    const std::size_t n = Utf8Length(lead);
    if (lead < 0x80) {
        return lead;
    }
    if (lead < 0xC2 || lead > 0xF4 || n > utf8.size()) {
        return 0xFFFD;
    }
    char32_t c = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto next = static_cast<unsigned char>(utf8[i]);
        if ((next & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0xFFFD;
    }
    return c;
}

// Runs `bytes` through the converter. Where it meets input it cannot convert,
// `replacement` goes out and `skip`, given the rest of the input, tells how
// many of its bytes to pass over.
// `outCapacity` must hold the whole result.
template <class Skip>
std::string Convert(iconv_t cd, std::string_view bytes, std::size_t outCapacity,
                    std::string_view replacement, Skip skip) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(outCapacity, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG || outLeft < replacement.size()) {
            break; // cannot happen: the callers' capacities always suffice
        }
        outPtr = std::copy(replacement.begin(), replacement.end(), outPtr);
        outLeft -= replacement.size();
        const std::size_t n = std::min(skip(std::string_view(in, inLeft)), inLeft);
        in += n;
        inLeft -= n;
    }
    out.resize(out.size() - outLeft);
    return out;
}

// The conversion by iconv alone: a byte that starts no character of the table, or a lead byte cut
// off at the end, gives one replacement character, and the conversion goes on after it.
std::string IconvToUtf8(std::string_view bytes) {
    iconv_t cd = ToUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            out += "\xEF\xBF\xBD";
        }
        return out;
    }
    // Three UTF-8 bytes per input byte always suffice.
    return Convert(cd, bytes, bytes.size() * 3 + 4, "\xEF\xBF\xBD",
                   [](std::string_view) { return std::size_t{1}; });
}

// What the conversion does at one place of the input: the UTF-8 it writes, first byte in the
// lowest byte of the three, and in the top byte how many bytes it writes and takes, and flags.
// One word, so that a step is picked without a branch and written out with one store.
using Step = std::uint32_t;

constexpr int kSizeShift = 24;
constexpr Step kSizeMask = Step{3} << kSizeShift;
constexpr int kTakesTwoShift = 26;
constexpr Step kTakesTwo = Step{1} << kTakesTwoShift;
constexpr int kLeadShift = 27;
constexpr Step kLead = Step{1} << kLeadShift; // the next byte decides: see the pair table
constexpr Step kUndecided = Step{1} << 28;    // iconv did something the table cannot hold
constexpr Step kReplaced = Step{1} << 29;     // the step writes U+FFFD

constexpr Step kReplacement = 0xEF | 0xBF << 8 | 0xBD << 16 | Step{3} << kSizeShift | kReplaced;
constexpr Step kUndecidedStep = kUndecided;

// iconv's answer for the whole of `bytes`, from its initial state.
struct Trial {
    std::size_t taken;
    std::string utf8;
    int error; // 0 when everything converted
};

Trial Try(iconv_t cd, std::string_view bytes) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    const bool ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    return {bytes.size() - inLeft, std::string(out, outPtr), ok ? 0 : errno};
}

// The step for input that iconv made into `utf8`: exactly one character of at most three bytes,
// or iconv is left to decide.
Step CharacterStep(const std::string& utf8, bool takesTwo) {
    if (utf8.empty() || utf8.size() > 3 ||
        Utf8Length(static_cast<unsigned char>(utf8[0])) != utf8.size()) {
        return kUndecidedStep;
    }
    Step step = static_cast<Step>(utf8.size()) << kSizeShift | (takesTwo ? kTakesTwo : 0);
    for (std::size_t k = 0; k < utf8.size(); ++k) {
        step |= Step{static_cast<unsigned char>(utf8[k])} << (8 * k);
    }
    if (utf8 == "\xEF\xBF\xBD") {
        step |= kReplaced;
    }
    return step;
}

// Every step the conversion can take, read from iconv itself: each byte alone, and each lead byte
// (one iconv finds incomplete alone) with every byte after it. The iconv road meets the same
// answers in a longer text: the code page has no shift state.
struct Table {
    std::array<Step, 256> single;
    std::array<std::uint16_t, 256> row; // a lead byte's row in pairs; 0 for any other byte
    std::vector<Step> pairs;            // rows of kRow: row 0 unused, then one per lead byte
};

// A row holds the step for each next byte, and last the step for a lead byte cut off at the end.
constexpr std::size_t kEnd = 256;
constexpr std::size_t kRow = kEnd + 1;

std::unique_ptr<const Table> BuildTable() {
    const Converter converter("UTF-8", "CP932");
    if (converter.cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    auto table = std::make_unique<Table>();
    table->row.fill(0);
    table->pairs.assign(kRow, kUndecidedStep);
    for (unsigned b = 0; b < 256; ++b) {
        const char lead = static_cast<char>(b);
        const Trial alone = Try(converter.cd, std::string_view(&lead, 1));
        Step& step = table->single[b];
        if (alone.error == 0 && alone.taken == 1) {
            step = CharacterStep(alone.utf8, false);
        } else if (alone.error == EILSEQ && alone.taken == 0) {
            step = kReplacement;
        } else if (alone.error == EINVAL && alone.taken == 0) {
            step = kLead | kTakesTwo; // unless the pair table says otherwise
            table->row[b] = static_cast<std::uint16_t>(table->pairs.size() / kRow);
            for (unsigned t = 0; t < 256; ++t) {
                const char two[2] = {lead, static_cast<char>(t)};
                const Trial pair = Try(converter.cd, std::string_view(two, 2));
                if (pair.error == 0 && pair.taken == 2) {
                    table->pairs.push_back(CharacterStep(pair.utf8, true));
                } else if (pair.error == EILSEQ && pair.taken == 0) {
                    // The iconv road passes over the lead byte alone and reads this one anew.
                    table->pairs.push_back(kReplacement);
                } else {
                    table->pairs.push_back(kUndecidedStep);
                }
            }
            table->pairs.push_back(kReplacement); // what iconv's EINVAL becomes on the road
        } else {
            step = kUndecidedStep;
        }
    }
    return table;
}

// Built on first use; null when there is no converter.
const Table* GetTable() {
    static const std::unique_ptr<const Table> table = BuildTable();
    return table.get();
}

// The step at bytes[i], i < bytes.size(), and the bytes it takes unless it is flagged replaced or
// undecided. Whether a byte is a lead byte is as random as the text, so both answers are looked
// up and one is kept without a branch; and how far to go on comes from the first byte alone, so
// that the next step need not wait for the pair table.
std::size_t Taken(Step step) {
    return 1 + ((step & kTakesTwo) >> kTakesTwoShift);
}

struct Look {
    Step step;
    std::size_t taken;
};

Look LookAt(const Table& table, std::string_view bytes, std::size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : kEnd;
    const Step single = table.single[b];
    const Step pair = table.pairs[std::size_t{table.row[b]} * kRow + next];
    const Step isLead = Step{0} - ((single & kLead) >> kLeadShift);
    return {single ^ ((single ^ pair) & isLead), Taken(single)};
}

// Writes the step's UTF-8 at `out`, which has room for four bytes, and returns where it ends.
char* Put(char* out, Step step) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &step, sizeof step);
    } else {
        out[0] = static_cast<char>(step & 0xFF);
        out[1] = static_cast<char>(step >> 8 & 0xFF);
        out[2] = static_cast<char>(step >> 16 & 0xFF);
    }
    return out + ((step & kSizeMask) >> kSizeShift);
}

} // namespace

namespace cp932_detail {

std::string IconvCp932ToUtf8(std::string_view bytes) {
    return IconvToUtf8(bytes);
}

bool HasTable() {
    return GetTable() != nullptr;
}

} // namespace cp932_detail

std::string Cp932ToUtf8(std::string_view bytes) {
    // The ASCII range is the same in both; the score boxes take this road.
    if (IsAscii(bytes)) {
        return std::string(bytes);
    }
    const Table* table = GetTable();
    if (table == nullptr) {
        return IconvToUtf8(bytes);
    }
    // At most three bytes out for each byte in, and one more for the last step's whole store. A
    // name fits on the stack, so that its string is allocated once at its own size.
    constexpr std::size_t kShort = 64;
    char shortOut[kShort * 3 + 1];
    std::string longOut;
    char* const start =
        bytes.size() <= kShort ? shortOut : (longOut.resize(bytes.size() * 3 + 1), longOut.data());
    char* outPtr = start;
    for (std::size_t i = 0; i < bytes.size();) {
        const Look look = LookAt(*table, bytes, i);
        if ((look.step & (kUndecided | kReplaced)) != 0) [[unlikely]] {
            if ((look.step & kUndecided) != 0) {
                return IconvToUtf8(bytes);
            }
            // A lead byte that forms no character with the next byte takes itself alone.
            outPtr = Put(outPtr, look.step);
            i += Taken(look.step);
            continue;
        }
        outPtr = Put(outPtr, look.step);
        i += look.taken;
    }
    const auto size = static_cast<std::size_t>(outPtr - start);
    if (start == shortOut) {
        return std::string(shortOut, size);
    }
    longOut.resize(size);
    return longOut;
}

bool Cp932IsText(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) {
        return false;
    }
    if (IsAscii(bytes)) {
        return true;
    }
    const Table* table = GetTable();
    if (table == nullptr) {
        return false; // every byte beyond ASCII becomes U+FFFD
    }
    // The walk is the conversion's up to the first step flagged; past it the steps may be wrong,
    // but the answer is settled: false after a replacement, iconv's after an undecided step.
    Step seen = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const Look look = LookAt(*table, bytes, i);
        seen |= look.step;
        i += look.taken;
    }
    if ((seen & kUndecided) != 0) {
        return IconvToUtf8(bytes).find("\xEF\xBF\xBD") == std::string::npos;
    }
    return (seen & kReplaced) == 0;
}

std::string Utf8ToCp932(std::string_view utf8) {
    if (IsAscii(utf8)) {
        return std::string(utf8);
    }
    iconv_t cd = FromUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(utf8.size(), '?');
    }
    // A character the code page cannot hold: "?" in its place. No character
    // takes more bytes in code page 932 than in UTF-8.
    return Convert(cd, utf8, utf8.size() + 4, "?", Utf8Skip);
}

std::u32string Cp932MissingChars(std::string_view utf8) {
    std::u32string missing;
    if (IsAscii(utf8)) {
        return missing;
    }
    auto note = [&missing](char32_t c) {
        if (missing.find(c) == std::u32string::npos) {
            missing += c;
        }
    };
    iconv_t cd = FromUtf8();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: nothing beyond ASCII can be vouched for.
        for (std::size_t i = 0; i < utf8.size();) {
            const std::string_view rest = utf8.substr(i);
            if (static_cast<unsigned char>(rest[0]) >= 0x80) {
                note(DecodeUtf8(rest));
            }
            i += Utf8Skip(rest);
        }
        return missing;
    }
    // The same road as Utf8ToCp932, so that what is listed is exactly what
    // would have become "?".
    Convert(cd, utf8, utf8.size() + 4, "?", [&](std::string_view rest) {
        note(DecodeUtf8(rest));
        return Utf8Skip(rest);
    });
    return missing;
}
