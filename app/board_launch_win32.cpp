// On Windows the board is the live web page: the sheet's quelmar-web.exe serves the standings of
// the file, and the default browser shows its page.
#include "app/board_launch.h"
#include "app/web_server.h"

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

constexpr const char* BOARD_PROGRAM = "quelmar-web";
// How often the server's output is looked at while the sheet waits for it.
constexpr DWORD POLL_MS = 20;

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

void CloseIf(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// What a pipe holds now, without waiting.
std::string ReadAvailable(HANDLE pipe) {
    std::string text;
    DWORD available = 0;
    while (pipe != nullptr && PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!ReadFile(pipe, chunk.data(), available, &read, nullptr) || read == 0) {
            break;
        }
        text.append(chunk, 0, read);
    }
    return text;
}

} // namespace

std::string FindProgram(const char* name, const std::string& besideFolder) {
    const std::wstring file = Widen(name) + L".exe";
    const std::wstring beside = Widen(besideFolder) + L'\\' + file;
    const DWORD attributes = GetFileAttributesW(beside.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Narrow(beside);
    }
    std::wstring found(MAX_PATH, L'\0');
    const DWORD length = SearchPathW(nullptr, file.c_str(), nullptr,
                                     static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0 || length >= found.size()) {
        return {};
    }
    found.resize(length);
    return Narrow(found);
}

std::string FindBoardProgram(const std::string& besideFolder) {
    return FindProgram(BOARD_PROGRAM, besideFolder);
}

bool BoardNeedsFiles(const CWebServer& server) {
    return server.IsRunning() == FALSE;
}

bool StartBoard(CWebServer& server, const std::vector<std::string>& files, std::string& reason) {
    return server.OpenPage(WEB_PAGE_BOARD, files, reason) != FALSE;
}

struct CWebServer::IMPL {
    HANDLE hProcess = nullptr;
    HANDLE hStdout = nullptr; // the read ends of its output's pipes
    HANDLE hStderr = nullptr;
    WEB_LINES lines;
    std::string strBuffer;

    void TakeLines() {
        strBuffer += ReadAvailable(hStdout);
        std::size_t end = 0;
        while ((end = strBuffer.find('\n')) != std::string::npos) {
            ReadWebLine(strBuffer.substr(0, end), lines);
            strBuffer.erase(0, end + 1);
        }
    }

    void End() {
        if (hProcess != nullptr && WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(hProcess, 1);
        }
        CloseIf(hProcess);
        CloseIf(hStdout);
        CloseIf(hStderr);
    }

    bool Start(const std::vector<std::string>& files, std::string& reason) {
        const std::string program = FindProgram(BOARD_PROGRAM, Narrow(ThisFolder()));
        if (program.empty()) {
            reason = LoadResString(IDS_WEBNOTFOUND);
            return false;
        }
        // "--" before the files: a file whose name begins with "-" stays a file, never an
        // option of the server.
        const std::wstring programW = Widen(program);
        std::wstring commandLine;
        for (const wchar_t* argument :
             {programW.c_str(), L"--desk", L"--listen", L"127.0.0.1:0", L"--"}) {
            AppendArgument(commandLine, argument);
        }
        for (const std::string& file : files) {
            AppendArgument(commandLine, Widen(file));
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outWrite = nullptr;
        HANDLE errWrite = nullptr;
        // Room for all it says at its start: it never waits for the sheet to read.
        constexpr DWORD PIPE_BYTES = 64 * 1024;
        if (!CreatePipe(&hStdout, &outWrite, &inherit, PIPE_BYTES) ||
            !CreatePipe(&hStderr, &errWrite, &inherit, PIPE_BYTES)) {
            reason = SystemMessage(GetLastError());
            CloseIf(outWrite);
            End();
            return false;
        }
        // The sheet's ends stay its own.
        SetHandleInformation(hStdout, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(hStderr, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        PROCESS_INFORMATION process{};
        // No console: the sheet ends it, and its messages come through the pipes.
        const BOOL started =
            CreateProcessW(programW.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
        const DWORD error = GetLastError();
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        if (!started) {
            reason = std::string(LoadResString(IDS_WEBNOTSTARTED)) + "\n" + program + ": " +
                     SystemMessage(error);
            End();
            return false;
        }
        CloseHandle(process.hThread);
        hProcess = process.hProcess;
        lines = {};
        strBuffer.clear();
        return true;
    }
};

CWebServer::CWebServer() : m_pImpl(std::make_unique<IMPL>()) {}

CWebServer::~CWebServer() {
    m_pImpl->End();
}

BOOL CWebServer::IsRunning() const {
    return m_pImpl->hProcess != nullptr &&
           WaitForSingleObject(m_pImpl->hProcess, 0) == WAIT_TIMEOUT;
}

BOOL CWebServer::OpenPage(WEB_PAGE page, const std::vector<std::string>& files,
                          std::string& strReason) {
    IMPL& impl = *m_pImpl;
    if (!IsRunning()) {
        impl.End();
        if (!impl.Start(files, strReason)) {
            return FALSE;
        }
    }
    // A short wait of the sheet's own: the server says where it serves within a moment, and a
    // server that cannot start ends at once.
    const ULONGLONG deadline = GetTickCount64() + WEB_START_TIMEOUT_MS;
    std::string url;
    while (true) {
        impl.TakeLines();
        url = WebPageUrl(page, impl.lines);
        const bool ended = WaitForSingleObject(impl.hProcess, 0) == WAIT_OBJECT_0;
        if (!url.empty() || ended || GetTickCount64() >= deadline) {
            if (ended) {
                impl.TakeLines();
                url.clear();
            }
            break;
        }
        Sleep(POLL_MS);
    }
    if (url.empty()) {
        strReason = LoadResString(IDS_WEBNOTSTARTED);
        DWORD status = STILL_ACTIVE;
        GetExitCodeProcess(impl.hProcess, &status);
        if (status != STILL_ACTIVE) {
            std::string err = ReadAvailable(impl.hStderr);
            err = err.substr(0, err.find_first_of("\r\n"));
            strReason += "\n" + (err.empty() ? "exit status " + std::to_string(status) : err);
        } else {
            strReason += "\n" + std::string(LoadResString(IDS_WEBNOANSWER));
        }
        impl.End();
        return FALSE;
    }
    // What it says of its files from now on is not read: it is not kept waiting for that.
    CloseIf(impl.hStderr);
    // The fragment stays in the browser: the server never sees the desk's secret in a request.
    const std::wstring urlW = Widen(url);
    const auto opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", urlW.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) {
        const DWORD error = GetLastError();
        strReason =
            (page == WEB_PAGE_BOARD ? url : std::string("desk")) + ": " + SystemMessage(error);
        return FALSE;
    }
    return TRUE;
}
