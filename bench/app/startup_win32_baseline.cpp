// The baseline for quelmar.exe's start-up: a bare Win32 dialog with the score
// sheet's 28 controls, built the same way (the same template in memory,
// DialogBoxIndirectParamW), its lists filled with the 62 titles, and nothing
// else: no routing, no data exchange, no system menu items, no icon.
#include "bench/app/startup_win32_probe.h"
#include "logic/cp932.h"
#include "logic/song_table.h"
#include "platform/win32/dialog_template.h"

#include <cstdint>
#include <string>
#include <vector>

struct DialogTemplate;
const DialogTemplate* FindDialogTemplate(unsigned id);

namespace {

constexpr unsigned kScoreSheet = 102;
constexpr int kLists[] = {1003, 1004, 1005};

std::wstring Title(int song) {
    const std::string utf8 = Cp932ToUtf8(g_songTable[song].szTitle);
    std::wstring text(utf8.size(), L'\0');
    text.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                            static_cast<int>(text.size()))));
    return text;
}

INT_PTR CALLBACK BareDialog(HWND hWnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message == WM_INITDIALOG) {
        for (int song = 0; song < SONG_COUNT; ++song) {
            const std::wstring title = Title(song);
            for (const int list : kLists) {
                SendDlgItemMessageW(hWnd, list, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(title.c_str()));
            }
        }
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(hWnd, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

int main() {
    quelmar::bench::WatchFirstPaint();
    const std::vector<std::uint32_t> bytes =
        quelmar::platform::BuildDialogTemplate(*FindDialogTemplate(kScoreSheet));
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                            reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, BareDialog,
                            0);
    return 0;
}
