// On Windows the board is the live web page: quelmar-web.exe serves the
// standings of the file, and the default browser shows its page.
#include "app/board_launch.h"

#include "res/resource.h"
#include "res/strings.h"
#include "system/process.h"
#include "system/text.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

using quelmar::sys::Narrow;
using quelmar::sys::SystemMessage;
using quelmar::sys::Widen;

constexpr const wchar_t* kBoardProgram = L"quelmar-web.exe";
// quelmar-web's projector board at its own address when none is given: this machine only.
constexpr const wchar_t* kBoardPage = L"http://127.0.0.1:8080/board";
// How long the page server has to fail at its start (a port in use, a file it
// refuses) before the browser is sent to it.
constexpr DWORD kStartGraceMs = 1000;

// One argument as the C runtime splits a command line again: quoted, with the
// backslashes before a quote (and before the closing quote) doubled, so that
// a path with blanks or quotes stays one argument and never becomes options.
void AppendArgument(std::wstring& commandLine, const std::wstring& argument) {
    if (!commandLine.empty()) {
        commandLine += L' ';
    }
    commandLine += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            commandLine.append(backslashes * 2 + 1, L'\\');
        } else {
            commandLine.append(backslashes, L'\\');
        }
        backslashes = 0;
        commandLine += c;
    }
    commandLine.append(backslashes * 2, L'\\');
    commandLine += L'"';
}

std::wstring ThisFolder() {
    const std::wstring path = quelmar::sys::ExecutablePath();
    return path.substr(0, path.find_last_of(L"\\/"));
}

} // namespace

std::string FindBoardProgram(const std::string& besideFolder) {
    const std::wstring beside = Widen(besideFolder) + L'\\' + kBoardProgram;
    const DWORD attributes = GetFileAttributesW(beside.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Narrow(beside);
    }
    std::wstring found(MAX_PATH, L'\0');
    const DWORD length = SearchPathW(nullptr, kBoardProgram, nullptr,
                                     static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0 || length >= found.size()) {
        return {};
    }
    found.resize(length);
    return Narrow(found);
}

bool StartBoard(const std::vector<std::string>& files, std::string& reason) {
    const std::string program = FindBoardProgram(Narrow(ThisFolder()));
    if (program.empty()) {
        reason = LoadResString(IDS_WEBNOTFOUND);
        return false;
    }
    // "--" first: a file whose name begins with "-" stays a file, never an
    // option of the page server.
    const std::wstring programW = Widen(program);
    std::wstring commandLine;
    AppendArgument(commandLine, programW);
    AppendArgument(commandLine, L"--");
    for (const std::string& file : files) {
        AppendArgument(commandLine, Widen(file));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A console of its own, which its window shows; no handle of ours.
    if (!CreateProcessW(programW.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        reason = Narrow(programW) + ": " + SystemMessage(error);
        return false;
    }
    CloseHandle(process.hThread);
    DWORD status = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, kStartGraceMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &status);
    }
    CloseHandle(process.hProcess);
    if (status != STILL_ACTIVE) {
        reason = Narrow(programW) + ": exit status " + std::to_string(status);
        return false;
    }
    const auto opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", kBoardPage, nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) {
        const DWORD error = GetLastError();
        reason = Narrow(kBoardPage) + ": " + SystemMessage(error);
        return false;
    }
    return true;
}
