#include "logic/result_line.h"

#include "logic/number_text.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <cstring>

namespace {

constexpr char kIdeographicSpace[2] = {'\x81', '\x40'};

std::size_t BoundedLength(const char* text, std::size_t maxBytes) {
    std::size_t n = 0;
    while (n < maxBytes && text[n] != '\0') {
        ++n;
    }
    return n;
}

struct SlotTexts {
    const char* title;
    std::size_t titleLength;
    char score[INT32_TEXT_CAPACITY];
    std::size_t scoreLength;
    char max[INT32_TEXT_CAPACITY];
    std::size_t maxLength;
    char percent[FIXED_TEXT_CAPACITY];
    std::size_t percentLength;
};

char* Put(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}

} // namespace

std::size_t Cp932FitLength(const char* text, std::size_t length, std::size_t maxBytes) {
    const std::size_t limit = length < maxBytes ? length : maxBytes;
    std::size_t i = 0;
    while (i < limit) {
        const std::size_t width = Cp932IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + width > limit) {
            break;
        }
        i += width;
    }
    return i;
}

void FormatResultLine(const CScoreSheet& sheet, const char* name, char* line) {
    FormatResultLine(sheet, name, line, g_songTable);
}

void FormatResultLine(const CScoreSheet& sheet, const char* name, char* line,
                      const SONG_ENTRY* table) {
    std::memset(line, 0, RESULT_LINE_SIZE);
    if (!sheet.IsComplete()) {
        return;
    }

    // Every part is made first, so the line is written only when it fits.
    SlotTexts slots[3];
    std::size_t length = 0;
    for (int i = 0; i < 3; ++i) {
        const ScoreSlot& slot = sheet.m_slots[i];
        if (slot.nSong < 0 || slot.nSong >= SONG_COUNT) {
            return;
        }
        SlotTexts& t = slots[i];
        t.title = table[slot.nSong].szTitle;
        t.titleLength = BoundedLength(t.title, sizeof table[slot.nSong].szTitle - 1);
        t.scoreLength = WriteSigned32(t.score, slot.nScore);
        t.maxLength = WriteSigned32(t.max, slot.nMax);
        t.percentLength = WriteFixed(t.percent, slot.dPercent, 2, 6);
        length += sizeof kIdeographicSpace + t.titleLength + 1 + t.scoreLength + 1 + t.maxLength +
                  1 + t.percentLength + 1;
    }
    char total[FIXED_TEXT_CAPACITY];
    const std::size_t totalLength = WriteFixed(total, sheet.m_dTotal, 4, 8);
    const std::size_t nameLength =
        Cp932FitLength(name, BoundedLength(name, NAME_SIZE - 1), NAME_SIZE - 1);
    length += totalLength + 1 + nameLength + 1;
    if (length >= RESULT_LINE_SIZE) {
        return;
    }

    char* p = Put(line, total, totalLength);
    *p++ = ' ';
    p = Put(p, name, nameLength);
    for (const SlotTexts& t : slots) {
        p = Put(p, kIdeographicSpace, sizeof kIdeographicSpace);
        p = Put(p, t.title, t.titleLength);
        *p++ = ' ';
        p = Put(p, t.score, t.scoreLength);
        *p++ = '/';
        p = Put(p, t.max, t.maxLength);
        *p++ = '(';
        p = Put(p, t.percent, t.percentLength);
        *p++ = ')';
    }
    *p = '\n';
}
