#include "res/strings.h"

#include "res/resource.h"

namespace {

struct StringEntry {
    unsigned id;
    const char* text;
};

constexpr StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "バージョン情報 Quelmar(&A)..."},
    {IDS_SHEETINCOMPLETE, "結果を出力する前に、３曲すべてを選んでください。"},
    {IDS_NAMENOTCP932, "名前に、結果ファイルに書けない文字があります：%1\n"
                       "名前を直してから、もう一度出力してください。"},
    {IDS_BOARD, "順位表を表示(&B)..."},
    {IDS_BOARDFAILED, "順位表を表示できませんでした。"},
    {IDS_BOARDNOTFOUND, "quelmar-board が Quelmar と同じフォルダーにも PATH にも見つかりません。"},
    {IDS_WEBNOTFOUND, "quelmar-web が Quelmar と同じフォルダーにも PATH にも見つかりません。"},
    {IDS_DESK, "訂正・確認(&D)..."},
    {IDS_DESKFAILED, "訂正・確認の画面を開けませんでした。"},
    {IDS_WEBNOTSTARTED, "Web サーバー quelmar-web を起動できませんでした。"},
    {IDS_WEBNOANSWER, "10 秒待っても、どのアドレスで待ち受けているかの応答がありませんでした。"},
    {AFX_IDP_FAILED_TO_LAUNCH_HELP, "Failed to launch help."},
    {AFX_IDP_INTERNAL_FAILURE, "Internal application error."},
    {AFX_IDP_PARSE_REAL, "Please enter a number."},
    {AFX_IDP_PARSE_UINT, "Please enter a positive integer."},
    {61856, "No error occurred."},
    {61857, "An unknown error occurred while accessing %1."},
    {61858, "%1 was not found."},
    {61859, "%1 contains an invalid path."},
    {61860, "%1 could not be opened because there are too many open files."},
    {61861, "Access to %1 was denied."},
    {61862, "An invalid file handle was associated with %1."},
    {61863, "%1 could not be removed because it is the current directory."},
    {61864, "%1 could not be created because the directory is full."},
    {61865, "Seek failed on %1"},
    {61866, "A hardware I/O error was reported while accessing %1."},
    {61867, "A sharing violation occurred while accessing %1."},
    {61868, "A locking violation occurred while accessing %1."},
    {61869, "Disk full while accessing %1."},
    {61870, "An attempt was made to access %1 past its end."},
};

} // namespace

const char* LoadResString(unsigned id) {
    for (const StringEntry& e : kStrings) {
        if (e.id == id) {
            return e.text;
        }
    }
    return "";
}
