#include "res/dialog_template.h"

#include "res/resource.h"

#include <iterator>

namespace {

constexpr std::uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr std::uint32_t kEdit = kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr std::uint32_t kReadOnly = kChild | ES_LEFT | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER;
constexpr std::uint32_t kSongList = kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr std::uint32_t kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr std::uint32_t kLabel = kChild | SS_LEFT | WS_GROUP;

constexpr DialogItemTemplate kAboutItems[] = {
    {IDC_STATIC, ControlClass::Static, nullptr, IDR_MAINFRAME, 11, 17, 20, 20, kChild | SS_ICON, 0},
    {IDC_STATIC, ControlClass::Static, "Quelmar Version 1.0", 0, 40, 10, 119, 8,
     kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0},
    {IDC_STATIC, ControlClass::Static, "音楽ゲーム大会の採点表", 0, 40, 25, 119, 8,
     kChild | SS_LEFT | WS_GROUP, 0},
    {IDOK, ControlClass::Button, "OK", 0, 178, 7, 50, 16,
     kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
};

constexpr DialogItemTemplate kScoreSheetItems[] = {
    {IDC_NAME, ControlClass::Edit, nullptr, 0, 50, 11, 145, 14, kEdit, 0},
    {IDC_SONG1, ControlClass::ComboBox, nullptr, 0, 60, 46, 135, 147, kSongList, 0},
    {IDC_SONG2, ControlClass::ComboBox, nullptr, 0, 60, 70, 135, 123, kSongList, 0},
    {IDC_SONG3, ControlClass::ComboBox, nullptr, 0, 60, 94, 135, 74, kSongList, 0},
    {IDC_SPIN1, ControlClass::Button, "", 0, 195, 46, 12, 14, kButton, 0},
    {IDC_SPIN2, ControlClass::Button, "", 0, 195, 70, 12, 14, kButton, 0},
    {IDC_SPIN3, ControlClass::Button, "", 0, 195, 94, 12, 14, kButton, 0},
    {IDC_SCORE1, ControlClass::Edit, nullptr, 0, 215, 46, 40, 14, kEdit, 0},
    {IDC_SCORE2, ControlClass::Edit, nullptr, 0, 215, 70, 40, 14, kEdit, 0},
    {IDC_SCORE3, ControlClass::Edit, nullptr, 0, 215, 94, 40, 14, kEdit, 0},
    {IDC_CLEAR, ControlClass::Button, "クリア", 0, 60, 154, 50, 14, kButton, 0},
    {IDC_OUTPUT, ControlClass::Button, "結果を出力", 0, 167, 154, 97, 14,
     kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
    {IDOK, ControlClass::Button, "終了", 0, 319, 152, 50, 16, kButton, 0},
    {IDC_STATIC, ControlClass::Static, "１曲目", 0, 30, 49, 22, 11, kLabel, 0},
    {IDC_STATIC, ControlClass::Static, "２曲目", 0, 30, 74, 21, 10, kLabel, 0},
    {IDC_STATIC, ControlClass::Static, "３曲目", 0, 30, 96, 26, 12, kLabel, 0},
    {IDC_STATIC, ControlClass::Static, "合計", 0, 30, 126, 30, 12, kLabel, 0},
    {IDC_STATIC, ControlClass::Static, "／", 0, 264, 47, 8, 13, kLabel, 0},
    {IDC_STATIC, ControlClass::Static, "／", 0, 264, 73, 8, 11, kLabel, 0},
    {IDC_STATIC, ControlClass::Static, "／", 0, 264, 97, 8, 11, kLabel, 0},
    {IDC_MAX1, ControlClass::Edit, nullptr, 0, 275, 46, 40, 14, kReadOnly, 0},
    {IDC_MAX2, ControlClass::Edit, nullptr, 0, 275, 70, 40, 14, kReadOnly, 0},
    {IDC_MAX3, ControlClass::Edit, nullptr, 0, 275, 94, 40, 14, kReadOnly, 0},
    {IDC_PERCENT1, ControlClass::Edit, nullptr, 0, 329, 46, 40, 14, kReadOnly, 0},
    {IDC_PERCENT2, ControlClass::Edit, nullptr, 0, 329, 70, 40, 14, kReadOnly, 0},
    {IDC_PERCENT3, ControlClass::Edit, nullptr, 0, 329, 94, 40, 14, kReadOnly, 0},
    {IDC_TOTAL, ControlClass::Edit, nullptr, 0, 329, 124, 40, 14, kReadOnly, 0},
    {IDC_STATIC, ControlClass::Static, "名前：", 0, 30, 14, 20, 11, kLabel, 0},
};

constexpr DialogTemplate kTemplates[] = {
    {IDD_ABOUTBOX, "バージョン情報 Quelmar", "MS UI Gothic", 9, FW_NORMAL, false, DEFAULT_CHARSET,
     0, 0, 235, 55, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
     0, kAboutItems, std::size(kAboutItems)},
    {IDD_SCORESHEET, "Quelmar", "MS UI Gothic", 8, FW_NORMAL, false, DEFAULT_CHARSET, 0, 0, 376,
     175,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
     WS_EX_APPWINDOW, kScoreSheetItems, std::size(kScoreSheetItems)},
};

} // namespace

const DialogTemplate* FindDialogTemplate(unsigned id) {
    for (const DialogTemplate& t : kTemplates) {
        if (t.nId == id) {
            return &t;
        }
    }
    return nullptr;
}
