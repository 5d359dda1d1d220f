#include "platform/app.h"

#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/dialog.h"
#include "platform/win32/internal.h"
#include "platform/win32/text.h"
#include "res/icon_data.h"
#include "res/strings.h"

#include <objbase.h>

#include <cstdio>
#include <map>

namespace {

const char* AppName() {
    const CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : "Quelmar";
}

// A program of the windows subsystem starts without a console: --help and
// --version write to the console of the command prompt they were typed in.
void AttachParentConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
    }
}

} // namespace

namespace quelmar::platform {

int MessageBoxOwned(HWND owner, const char* text, UINT nType) {
    // A box of its own with OK and no icon gets the exclamation mark, as the
    // class library's message boxes do.
    if ((nType & MB_ICONMASK) == 0) {
        nType |= MB_ICONEXCLAMATION;
    }
    const std::wstring body = Widen(text != nullptr ? text : "");
    const std::wstring caption = Widen(AppName());
    MessageBoxW(owner, body.c_str(), caption.c_str(), nType);
    return IDOK;
}

HICON LoadProgramIcon(UINT nIDResource, int size) {
    if (nIDResource != IDR_MAINFRAME) {
        return nullptr;
    }
    // Built once for each size and kept for the run: HICON promises that.
    static std::map<int, HICON> icons;
    if (const auto found = icons.find(size); found != icons.end()) {
        return found->second;
    }
    auto icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nIDResource),
                                      IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (icon == nullptr && g_mainIconImageCount > 0) {
        // The image of that size, else the largest; the system reads PNG icon
        // images itself.
        const IconImage* image = &g_mainIconImages[g_mainIconImageCount - 1];
        for (int i = 0; i < g_mainIconImageCount; ++i) {
            if (g_mainIconImages[i].nSize >= size) {
                image = &g_mainIconImages[i];
                break;
            }
        }
        icon = CreateIconFromResourceEx(const_cast<PBYTE>(image->pData),
                                        static_cast<DWORD>(image->nLength), TRUE, 0x00030000, size,
                                        size, LR_DEFAULTCOLOR);
    }
    icons.emplace(size, icon);
    return icon;
}

} // namespace quelmar::platform

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return quelmar::platform::LoadProgramIcon(nIDResource, GetSystemMetrics(SM_CXICON));
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
    // The help file is the executable's path with ".HLP"; without one the
    // viewer would only say so in words of its own.
    std::wstring path = quelmar::platform::ExecutablePath();
    if (const std::size_t dot = path.find_last_of(L'.');
        dot != std::wstring::npos && dot > path.find_last_of(L"\\/")) {
        path.resize(dot);
    }
    path += L".HLP";
    CWnd* main = AfxGetMainWnd();
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !::WinHelpW(main != nullptr ? main->m_hWnd : nullptr, path.c_str(), nCmd, dwData)) {
        AfxMessageBox(AFX_IDP_FAILED_TO_LAUNCH_HELP);
    }
}

int AfxWinMain(int argc, char** argv) {
    if (argc > 1) {
        AttachParentConsole();
    }
    if (const std::optional<int> status = quelmar::platform::AnswerCommandLine(argc, argv)) {
        return *status;
    }
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return 1;
    }
    // COM for the names the dialogs give their controls for screen readers.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (app->InitInstance()) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    const int status = app->ExitInstance();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return status;
}
