/*
 * Completes a record in place, checks it, then appends its text in one call; a failure in the
 * earlier steps returns before the journal is touched.
 */
#include "follow/journal_append.h"

#include "system/append_file.h"
#include "system/random.h"

#include <array>
#include <stdexcept>

namespace standings {

std::string NewRecordId() {
    std::array<unsigned char, 8> random{};
    if (std::string why = quelmar::sys::RandomBytes(random.data(), random.size()); !why.empty()) {
        throw std::runtime_error("no random bytes from the system: " + why);
    }
    std::uint64_t bits = 0;
    for (const unsigned char b : random) {
        bits = bits << 8 | b;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id(16, '0');
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The highest four bits come first: i = 0 shifts by 60, i = 15 by 0, so leading zeros
        // stay.
        id[i] = kDigits[(bits >> (60 - 4 * i)) & 15];
    }
    return id;
}

std::string AppendRecord(const std::string& journalPath, Record& record) {
    if (record.id.empty()) {
        try {
            record.id = NewRecordId();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    }
    if (record.time.empty()) {
        record.time = quelmar::sys::LocalTimeNow();
    }
    // Checked after the filling, so the generated values are covered too; they stay in the record
    // on failure, and a retry keeps the same id.
    if (std::string why = RecordProblem(record); !why.empty()) {
        return why;
    }
    return quelmar::sys::AppendWhole(journalPath, FormatRecord(record));
}

} // namespace standings
