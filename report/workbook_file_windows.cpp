#include "report/workbook_file.h"

#include "system/text.h"
#include "system/unique_fd.h"

#include <windows.h>

#include <string>

namespace standings {
namespace {

[[noreturn]] void Fail(const char* what, DWORD error) {
    throw OutputError(std::string(what) + ": " + quelmar::sys::SystemReason(error));
}

} // namespace

// libxlsxwriter built with MinGW opens its files by the C library's narrow functions, which take
// a name in the system's ANSI code page: a temporary folder under a user name outside that code
// page would not open. So the workbook is made in a folder of its own in the user's temporary
// folder, current while the workbook is made, and libxlsxwriter is given names relative to it,
// in ASCII only.
WorkbookFile::WorkbookFile() : name_("standings.xlsx") {
    std::wstring temp(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (length == 0 || length >= temp.size()) {
        Fail("cannot make the workbook: no temporary folder", ::GetLastError());
    }
    temp.resize(length);
    // A name of this process's: another run of the program takes others.
    const std::wstring stem = temp + L"quelmar-xlsx-" + std::to_wstring(::GetCurrentProcessId());
    for (int attempt = 0;; ++attempt) {
        folder_ = stem + L"-" + std::to_wstring(attempt);
        if (::CreateDirectoryW(folder_.c_str(), nullptr) != 0) {
            break;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS || attempt == 99) {
            Fail("cannot make the workbook", error);
        }
    }
    std::wstring previous(::GetCurrentDirectoryW(0, nullptr), L'\0');
    previous.resize(::GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data()));
    if (previous.empty() || ::SetCurrentDirectoryW(folder_.c_str()) == 0) {
        const DWORD error = ::GetLastError();
        ::RemoveDirectoryW(folder_.c_str());
        Fail("cannot make the workbook", error);
    }
    previous_ = std::move(previous);
}

void WorkbookFile::Leave() {
    if (!previous_.empty()) {
        ::SetCurrentDirectoryW(previous_.c_str());
        previous_.clear();
    }
}

WorkbookFile::~WorkbookFile() {
    Leave();
    ::DeleteFileW((folder_ + L"\\" + quelmar::sys::Widen(name_)).c_str());
    ::RemoveDirectoryW(folder_.c_str());
}

char* WorkbookFile::TemporaryFolder() {
    return here_.data();
}

void WorkbookFile::CopyTo(const Sink& sink) {
    Leave(); // the sink's names are the user's, relative to the folder that was current
    const quelmar::sys::UniqueFd file(
        ::CreateFileW((folder_ + L"\\" + quelmar::sys::Widen(name_)).c_str(), GENERIC_READ,
                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        Fail("cannot read the workbook", ::GetLastError());
    }
    std::string buffer(1 << 20, '\0');
    for (;;) {
        DWORD n = 0;
        if (::ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) ==
            0) {
            Fail("cannot read the workbook", ::GetLastError());
        }
        if (n == 0) {
            return;
        }
        sink(std::string_view(buffer.data(), n));
    }
}

} // namespace standings
