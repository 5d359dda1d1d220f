/*
 * Builds a contest entry from a parsed line and its check, and keeps its ranked and shown values
 * in step when it is corrected. Percentages and totals go through a scratch CScoreSheet, so the
 * arithmetic stays the sheet's own. A printed text is kept aside only where formatting the number
 * would not give it back, and TotalText and PercentText prefer such a text when it is not empty.
 * Correct must therefore clear the texts it outdates as well as change the numbers.
 */
#include "contest/entry.h"

#include "contest/journal.h"
#include "contest/reader.h"
#include "logic/number_text.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace standings {

// The view points into g_songTable itself. strnlen stops at the field's size, so a title that
// fills the field without a terminator is still read within bounds.
std::string_view TableTitle(int song) {
    const char* t = g_songTable[song].szTitle;
    return {t, strnlen(t, sizeof g_songTable[song].szTitle)};
}

double SlotPercent(std::uint32_t score, std::uint32_t max) {
    CScoreSheet sheet;
    sheet.m_slots[0].nScore = score;
    sheet.m_slots[0].nMax = max;
    sheet.Recalculate(0);
    return sheet.m_slots[0].dPercent;
}

Entry::Entry(Source where, const ReadEntry& read, const Check& check)
    : name_(read.name), where_(where),
      nameHash_(static_cast<std::uint32_t>(std::hash<std::string_view>()(read.name))) {
    CScoreSheet sheet;
    for (int k = 0; k < 3; ++k) {
        const ReadSlot& s = read.slots[k];
        song_[k] = static_cast<std::int16_t>(s.song);
        score_[k] = s.score;
        printedMax_[k] = s.max;
        // Percent reads song_, score_ and printedMax_, so all three must be set for slot k first.
        sheet.m_slots[k].dPercent = Percent(k);
        if (s.song < 0) {
            TextsToKeep().title[k] = std::string(s.title);
        }
        // A slot that checks shows its percentage as printed: the box may have read it back.
        if (check.percentChecks[k] && !check.percentAsPrinted[k]) {
            TextsToKeep().percent[k] = std::string(TrimPadding(s.percentText));
        }
    }
    sheet.UpdateTotal();
    total_ = sheet.m_dTotal;
    flags_ = check.totalChecks ? kChecks : 0;
    if (check.totalChecks && !check.totalAsPrinted) {
        TextsToKeep().total = std::string(TrimPadding(read.totalText));
    }
}

// Texts is held by a unique_ptr, so it is cloned: clearing a text in the copy leaves the
// original's alone.
Entry::Entry(const Entry& other)
    : name_(other.name_), texts_(other.texts_ ? std::make_unique<Texts>(*other.texts_) : nullptr),
      total_(other.total_), where_(other.where_), nameHash_(other.nameHash_), flags_(other.flags_) {
    std::copy(std::begin(other.score_), std::end(other.score_), std::begin(score_));
    std::copy(std::begin(other.printedMax_), std::end(other.printedMax_), std::begin(printedMax_));
    std::copy(std::begin(other.song_), std::end(other.song_), std::begin(song_));
}

Entry& Entry::operator=(const Entry& other) {
    if (this != &other) {
        // The copy is complete before anything is moved in, so if copying throws, this entry is
        // unchanged.
        Entry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Entry::Correct(const std::string* name, const std::vector<SlotChange>& changes) {
    if (name != nullptr) {
        name_ = *name;
        nameHash_ = static_cast<std::uint32_t>(std::hash<std::string_view>()(name_));
    }
    for (const SlotChange& change : changes) {
        const int k = change.slot;
        if (change.song) {
            song_[k] = static_cast<std::int16_t>(*change.song);
            // Taking the table's maximum lets the slot pass the comparison below; a change of
            // score alone keeps the printed one.
            printedMax_[k] = g_songTable[*change.song].nMaxScore;
            if (texts_) {
                texts_->title[k].clear();
            }
        }
        if (change.score) {
            score_[k] = *change.score;
        }
        if (texts_) {
            texts_->percent[k].clear();
        }
    }
    CScoreSheet sheet;
    bool checks = true;
    for (int k = 0; k < 3; ++k) {
        sheet.m_slots[k].dPercent = Percent(k);
        // song_ is tested first because -1 must not index the table.
        checks = checks && song_[k] >= 0 && printedMax_[k] == g_songTable[song_[k]].nMaxScore;
    }
    sheet.UpdateTotal();
    total_ = sheet.m_dTotal;
    if (texts_) {
        texts_->total.clear();
    }
    // Every number shown is now the sheet's, unless a slot's title or maximum is not the table's.
    flags_ = static_cast<std::uint8_t>(checks ? flags_ | kChecks : flags_ & ~kChecks);
}

void Entry::SetJournalMarks(bool corrected, bool verified, bool withdrawn) {
    // All three marks are replaced and the other flags kept: flags 13 (checks, standing,
    // corrected) with only verified passed become 13 & ~56 = 5, then 5 | 16 = 21.
    flags_ = static_cast<std::uint8_t>((flags_ & ~(kCorrected | kVerified | kWithdrawn)) |
                                       (corrected ? kCorrected : 0) | (verified ? kVerified : 0) |
                                       (withdrawn ? kWithdrawn : 0));
}

Entry::Texts& Entry::TextsToKeep() {
    if (!texts_) {
        texts_ = std::make_unique<Texts>();
    }
    return *texts_;
}

std::string Entry::TotalText() const {
    return texts_ && !texts_->total.empty() ? texts_->total : FormatFixed(total_, 4, 0);
}

std::string_view Entry::Title(int slot) const {
    // A negative song relies on texts_ being there: the constructor stores a title for each such
    // slot, and Correct clears a title only after giving the slot a new song.
    return song_[slot] >= 0 ? TableTitle(song_[slot]) : std::string_view(texts_->title[slot]);
}

double Entry::Percent(int slot) const {
    const int song = song_[slot];
    return SlotPercent(score_[slot], song >= 0 ? g_songTable[song].nMaxScore : printedMax_[slot]);
}

std::string Entry::PercentText(int slot) const {
    return texts_ && !texts_->percent[slot].empty() ? texts_->percent[slot]
                                                    : FormatFixed(Percent(slot), 2, 0);
}

void Entry::SetStanding(bool standing) {
    flags_ = static_cast<std::uint8_t>(standing ? flags_ | kStanding : flags_ & ~kStanding);
}

} // namespace standings
