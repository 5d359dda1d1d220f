#include "report/workbook_file.h"

#include "system/text.h"

#include <system_error>

namespace standings {

// An anonymous file in memory, named by its descriptor: nothing is left on disk however the
// program ends.
WorkbookFile::WorkbookFile() {
    try {
        file_.emplace("quelmar-standings.xlsx");
    } catch (const std::system_error& e) {
        throw OutputError("cannot make the workbook: " + quelmar::sys::ErrorText(e.code().value()));
    }
    name_ = file_->Name();
}

WorkbookFile::~WorkbookFile() = default;

char* WorkbookFile::TemporaryFolder() {
    return nullptr;
}

void WorkbookFile::CopyTo(const Sink& sink) {
    if (const int error = file_->ReadAll(sink); error != 0) {
        throw OutputError("cannot read the workbook: " + quelmar::sys::ErrorText(error));
    }
}

} // namespace standings
