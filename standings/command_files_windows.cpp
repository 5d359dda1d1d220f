// The files of quelmar-standings on Windows: names in UTF-8 inside the program, UTF-16 at the
// system; the system's errors as its own texts.
#include "standings/command_files.h"
#include "system/text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace standings::command {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw Failure{what, 0, quelmar::sys::SystemReason(::GetLastError())};
}

// Opened for what GetFileInformationByHandle needs and no more, shared every way: a folder
// too (backup semantics), and a file another program has open.
UniqueFd OpenToLookAt(const std::wstring& path) {
    return UniqueFd(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool IsFolder(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint64_t Join(DWORD high, DWORD low) {
    return (std::uint64_t{high} << 32) | low;
}

// The temporary output file while it is written, for Ctrl+C or memory run out to remove.
std::atomic<const wchar_t*> g_temporary{nullptr};
static_assert(std::atomic<const wchar_t*>::is_always_lock_free, "read in a control handler");

} // namespace

void RemoveTemporary() {
    if (const wchar_t* path = g_temporary.exchange(nullptr)) {
        ::DeleteFileW(path);
    }
}

Input Open(const std::string& path) {
    Input in{path == "-" ? kStandardInput : path, UniqueFd()};
    if (path == "-") {
        HANDLE dup = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_INPUT_HANDLE),
                              ::GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
            Fail(in.name);
        }
        in.fd.Reset(dup);
    } else {
        // Shared every way, as the score sheet may append to a file while it is read.
        in.fd.Reset(::CreateFileW(quelmar::sys::Widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!in.fd) {
            Fail(path);
        }
    }
    if (::GetFileType(in.fd.Get()) != FILE_TYPE_DISK) {
        return in; // a pipe or a console
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(in.fd.Get(), &info) == 0) {
        Fail(in.name);
    }
    if (IsFolder(info)) {
        throw Failure{path, 0, "is a folder"};
    }
    in.regular = true;
    in.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
    in.device = info.dwVolumeSerialNumber;
    in.inode = Join(info.nFileIndexHigh, info.nFileIndexLow);
    LARGE_INTEGER at{};
    if (::SetFilePointerEx(in.fd.Get(), LARGE_INTEGER{}, &at, FILE_CURRENT) != 0) {
        in.start = static_cast<std::uint64_t>(std::max<LONGLONG>(0, at.QuadPart));
    }
    return in;
}

namespace system {

std::size_t Read(const Input& in, char* data, std::size_t size) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (::ReadFile(in.fd.Get(), data, want, &n, nullptr) == 0) {
        // The writer of a pipe has closed it: its end.
        if (::GetLastError() == ERROR_BROKEN_PIPE) {
            return 0;
        }
        Fail(in.name);
    }
    return n;
}

bool SizeNow(const Input& in, std::uint64_t& size) {
    LARGE_INTEGER now{};
    if (::GetFileSizeEx(in.fd.Get(), &now) == 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(std::max<LONGLONG>(0, now.QuadPart));
    return true;
}

} // namespace system

UniqueFd::Native StandardOutput() {
    return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(StandardOutput(), &mode) != 0;
}

void WriteAll(UniqueFd::Native fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        DWORD n = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (::WriteFile(fd, bytes.data(), size, &n, nullptr) == 0) {
            Fail(what);
        }
        bytes.remove_prefix(n);
    }
}

namespace {

// Straight into what is not a file on disk (NUL, CON, a named pipe): there is nothing to rename
// over it.
void WriteInPlace(const std::wstring& name, const std::string& path, const Contest& contest,
                  const OutputOptions& options) {
    const UniqueFd fd(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!fd) {
        Fail(path);
    }
    WriteOutput(contest, options, [&](std::string_view bytes) { WriteAll(fd.Get(), bytes, path); });
}

// The file a symbolic link (or a junction on the way) names, when it exists: that is the file
// replaced, and the link stays.
std::wstring FinalName(HANDLE file, const std::wstring& name) {
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            return name;
        }
        if (n < final.size()) {
            final.resize(n);
            return final;
        }
        final.resize(n);
    }
}

// A new file beside `target`, made by this program alone (CREATE_NEW): target + "." and six
// letters, tried anew while the name is taken.
UniqueFd MakeTemporary(const std::wstring& target, std::wstring& temp, const std::string& path) {
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed = ::GetTickCount64() ^ (std::uint64_t{::GetCurrentProcessId()} << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target + L".";
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            temp += kLetters[(seed >> 33) % (sizeof kLetters / sizeof kLetters[0] - 1)];
        }
        UniqueFd fd(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (fd || ::GetLastError() != ERROR_FILE_EXISTS) {
            if (!fd) {
                Fail(path);
            }
            return fd;
        }
    }
    Fail(path);
}

} // namespace

void WriteFile(const std::string& path, const Contest& contest, const OutputOptions& options) {
    const std::wstring name = quelmar::sys::Widen(path);
    std::wstring target = name;
    bool exists = false;
    if (const UniqueFd existing = OpenToLookAt(name)) {
        if (::GetFileType(existing.Get()) != FILE_TYPE_DISK) {
            WriteInPlace(name, path, contest, options);
            return;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(existing.Get(), &info) != 0 && IsFolder(info)) {
            throw Failure{path, 0, "is a folder"};
        }
        target = FinalName(existing.Get(), name);
        exists = true;
    }
    // Ctrl+C meanwhile removes it: main's PrepareConsole(RemoveTemporary) handles the console's
    // controls.
    std::wstring temp;
    UniqueFd fd = MakeTemporary(target, temp, path);
    g_temporary.store(temp.c_str());
    const auto abandon = [&] {
        fd.Reset();
        g_temporary.store(nullptr);
        ::DeleteFileW(temp.c_str());
    };
    try {
        WriteOutput(contest, options,
                    [&](std::string_view bytes) { WriteAll(fd.Get(), bytes, path); });
        if (::FlushFileBuffers(fd.Get()) == 0) {
            Fail(path);
        }
    } catch (...) {
        abandon();
        throw;
    }
    fd.Reset();
    // ReplaceFileW keeps what belongs to the file replaced (its permissions, its creation time,
    // its other streams); a file that is not there yet is made by the rename alone.
    bool done =
        exists && ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                 nullptr, nullptr) != 0;
    // Not there any more, or (ERROR_UNABLE_TO_MOVE_REPLACEMENT) removed by ReplaceFileW, which
    // then could not move the new one in: a rename puts it in place.
    if (!done && (!exists || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
                  ::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT)) {
        done = ::MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!done) {
        const DWORD error = ::GetLastError();
        abandon();
        throw Failure{path, 0, quelmar::sys::SystemReason(error)};
    }
    g_temporary.store(nullptr);
}

void RefuseOverInput(const std::string& output, const std::vector<Input>& inputs) {
    if (output.empty()) {
        return;
    }
    const UniqueFd file = OpenToLookAt(quelmar::sys::Widen(output));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || ::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(file.Get(), &info) == 0 || IsFolder(info)) {
        return;
    }
    for (const Input& in : inputs) {
        if (in.regular && in.device == info.dwVolumeSerialNumber &&
            in.inode == Join(info.nFileIndexHigh, info.nFileIndexLow)) {
            throw Failure{output, 0, "the output would replace the input file " + Shown(in.name)};
        }
    }
}

} // namespace standings::command
