#include "res/accessible_names.h"

#include "res/resource.h"

namespace {

struct AccessibleName {
    unsigned nDialogId;
    int nControlId;
    unsigned nResourceId;
    const char* pszName;
};

// Each slot's controls are named after the slot's label ("１曲目"), so a
// screen reader tells which row it is in.
constexpr AccessibleName kNames[] = {
    {IDD_SCORESHEET, IDC_NAME, 0, "名前"},
    {IDD_SCORESHEET, IDC_SONG1, 0, "１曲目 曲"},
    {IDD_SCORESHEET, IDC_SONG2, 0, "２曲目 曲"},
    {IDD_SCORESHEET, IDC_SONG3, 0, "３曲目 曲"},
    {IDD_SCORESHEET, IDC_SPIN1, 0, "１曲目 ルーレット"},
    {IDD_SCORESHEET, IDC_SPIN2, 0, "２曲目 ルーレット"},
    {IDD_SCORESHEET, IDC_SPIN3, 0, "３曲目 ルーレット"},
    {IDD_SCORESHEET, IDC_SCORE1, 0, "１曲目 スコア"},
    {IDD_SCORESHEET, IDC_SCORE2, 0, "２曲目 スコア"},
    {IDD_SCORESHEET, IDC_SCORE3, 0, "３曲目 スコア"},
    {IDD_SCORESHEET, IDC_MAX1, 0, "１曲目 最高点"},
    {IDD_SCORESHEET, IDC_MAX2, 0, "２曲目 最高点"},
    {IDD_SCORESHEET, IDC_MAX3, 0, "３曲目 最高点"},
    {IDD_SCORESHEET, IDC_PERCENT1, 0, "１曲目 達成率"},
    {IDD_SCORESHEET, IDC_PERCENT2, 0, "２曲目 達成率"},
    {IDD_SCORESHEET, IDC_PERCENT3, 0, "３曲目 達成率"},
    {IDD_SCORESHEET, IDC_TOTAL, 0, "合計"},
    {IDD_ABOUTBOX, IDC_STATIC, IDR_MAINFRAME, "Quelmar アイコン"},
};

} // namespace

const char* FindAccessibleName(unsigned dialogId, int controlId, unsigned resourceId) {
    for (const AccessibleName& entry : kNames) {
        if (entry.nDialogId == dialogId && entry.nControlId == controlId &&
            (controlId != IDC_STATIC || entry.nResourceId == resourceId)) {
            return entry.pszName;
        }
    }
    return nullptr;
}
