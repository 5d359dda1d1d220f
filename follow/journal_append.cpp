#include "follow/journal_append.h"

#include "system/append_file.h"

#include <random>

namespace standings {

std::string NewRecordId() {
    std::random_device source;
    const std::uint64_t bits = (std::uint64_t{source()} << 32) | source();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id(16, '0');
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = kDigits[(bits >> (60 - 4 * i)) & 15];
    }
    return id;
}

std::string AppendRecord(const std::string& journalPath, Record& record) {
    if (record.id.empty()) {
        record.id = NewRecordId();
    }
    if (record.time.empty()) {
        record.time = quelmar::sys::LocalTimeNow();
    }
    if (std::string why = RecordProblem(record); !why.empty()) {
        return why;
    }
    return quelmar::sys::AppendWhole(journalPath, FormatRecord(record));
}

} // namespace standings
