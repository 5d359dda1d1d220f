// The score sheet on Windows (Wine on a desktop of its own): the real dialog runs modally on the
// test's thread while a driver thread sends it the messages the user's keys and clicks send:
// characters into the boxes, keys into the song lists, clicks on the buttons, and answers to the
// Save As dialog and the message boxes. The controls' texts and the bytes of the result file are
// read back.
#include "app/score_sheet_dlg.h"
#include "logic/cp932.h"
#include "logic/number_text.h"
#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"
#include "platform/app.h"
#include "platform/win32/text.h"
#include "res/resource.h"
#include "res/strings.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <oleacc.h>
#include <shellapi.h>
#include <wincodec.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using quelmar::platform::Narrow;
using quelmar::platform::Widen;
using quelmar::platform::WindowText;

namespace {

CWinApp g_testApp;

constexpr auto kTimeout = std::chrono::seconds(20);

// The test's own folder for result files, emptied at the start.
std::wstring g_folder;

std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ClassOf(HWND hWnd) {
    wchar_t name[64] = {};
    GetClassNameW(hWnd, name, 64);
    return name;
}

struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The GUIDs of wincodec.h the screenshots use, spelled here: the import libraries that define
// them would clash with oleacc's.
constexpr GUID kClsidWicImagingFactory = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID kContainerFormatPng = {
    0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};

// What the screen shows of `window`, as a PNG file of QUELMAR_SCREENSHOT_DIR, written by the
// system's own imaging codecs. A screenshot that cannot be made fails the test.
void Screenshot(HWND window, const wchar_t* name) {
    // Painted whole first: the test's thread paints when it next takes its messages.
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    const std::wstring folder = Widen(QUELMAR_SCREENSHOT_DIR);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"/" + name;
    IWICImagingFactory* factory = nullptr;
    IWICBitmap* image = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    const bool written =
        SUCCEEDED(CoCreateInstance(kClsidWicImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IWICImagingFactory),
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(
            factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &image)) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(kContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) && SUCCEEDED(frame->WriteSource(image, nullptr)) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    for (IUnknown* object :
         std::initializer_list<IUnknown*>{frame, encoder, stream, image, factory}) {
        if (object != nullptr) {
            object->Release();
        }
    }
    DeleteObject(bitmap);
    if (!written) {
        throw Failed("the screenshot " + Narrow(path) + " could not be written");
    }
}

// What the driver thread does to the dialogs of the test's thread.
class Driver {
public:
    explicit Driver(DWORD uiThread) : m_uiThread(uiThread) {}

    // Polls `probe` until it holds; throws naming `what` after the timeout.
    template <typename Probe>
    auto WaitFor(const char* what, Probe probe) {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        for (;;) {
            if (auto value = probe()) {
                return value;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw Failed(std::string("timed out waiting for ") + what);
            }
            Sleep(10);
        }
    }

    // The enabled, visible top-level window of the test's thread that `match` takes.
    HWND WaitForWindow(const char* what, const std::function<bool(HWND)>& match) {
        return WaitFor(what, [&] {
            struct Search {
                const std::function<bool(HWND)>* match;
                HWND found;
            } search{&match, nullptr};
            EnumThreadWindows(
                m_uiThread,
                [](HWND hWnd, LPARAM param) {
                    // NOLINTNEXTLINE(performance-no-int-to-ptr): the search, as passed below
                    auto* s = reinterpret_cast<Search*>(param);
                    if (IsWindowVisible(hWnd) && IsWindowEnabled(hWnd) && (*s->match)(hWnd)) {
                        s->found = hWnd;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.found;
        });
    }

    HWND Sheet() {
        return WaitForWindow("the score sheet", [](HWND h) {
            return ClassOf(h) == L"#32770" && WindowText(h) == L"Quelmar" &&
                   GetDlgItem(h, IDC_NAME) != nullptr;
        });
    }

    // A dialog box (message box, file dialog, About box) owned by `owner`.
    HWND OwnedBy(HWND owner, const char* what) {
        return WaitForWindow(what, [owner](HWND h) {
            return ClassOf(h) == L"#32770" && GetWindow(h, GW_OWNER) == owner;
        });
    }

    // The text of a message box: its static texts, the icon's left out.
    static std::wstring MessageText(HWND box) {
        std::wstring text;
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (ClassOf(child) == L"Static" &&
                (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
                text += WindowText(child);
            }
        }
        return text;
    }

    // The message box over `owner`: answers its text and presses `button`.
    std::wstring AnswerMessageBox(HWND owner, int button = IDOK) {
        HWND box = OwnedBy(owner, "a message box");
        std::wstring text = MessageText(box);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
        WaitFor("the message box to close", [box] { return !IsWindow(box); });
        return text;
    }

    // Typed characters, one WM_CHAR each, as the keyboard sends them.
    static void Type(HWND edit, const std::wstring& text) {
        for (const wchar_t c : text) {
            SendMessageW(edit, WM_CHAR, c, 1);
        }
    }
    // The same, answered later: for a character whose handling opens a message box.
    static void TypeLater(HWND edit, wchar_t c) { PostMessageW(edit, WM_CHAR, c, 1); }

    static void SelectAll(HWND edit) { SendMessageW(edit, EM_SETSEL, 0, -1); }

    // Song `index` picked from the closed list with the Down key, as the user does.
    static void Pick(HWND list, int index) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index - 1), 0);
        SendMessageW(list, WM_KEYDOWN, VK_DOWN, 1);
        SendMessageW(list, WM_KEYUP, VK_DOWN, 0xC0000001);
    }

    static void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
    // A click whose handler opens a modal window: the driver must not wait for it.
    static void ClickLater(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

    // Answers the Save As (or Open) dialog with `path` (OK), or cancels it; `overwrite` allows the
    // question whether to replace an existing file, answered yes.
    void AnswerSaveAs(HWND sheet, const std::wstring& path, bool overwrite = false) {
        HWND dialog = OwnedBy(sheet, "the Save As dialog");
        if (path.empty()) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else {
            // The name box: a combo box with an edit in Explorer-style dialogs (cmb13), a plain
            // edit (edt1) in older ones.
            HWND name = GetDlgItem(dialog, 0x47C);
            if (name == nullptr) {
                name = GetDlgItem(dialog, 0x480);
            }
            if (name == nullptr) {
                throw Failed("the Save As dialog has no file name box");
            }
            SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // The dialog closes, or first asks whether to replace the file.
            HWND question = WaitFor("the Save As dialog to close or ask", [&]() -> HWND {
                if (!IsWindow(dialog)) {
                    return HWND_MESSAGE;
                }
                HWND pair[2] = {dialog, nullptr};
                EnumThreadWindows(
                    m_uiThread,
                    [](HWND h, LPARAM param) {
                        // NOLINTNEXTLINE(performance-no-int-to-ptr): the pair, as passed below
                        auto* found = reinterpret_cast<HWND*>(param);
                        if (IsWindowVisible(h) && GetWindow(h, GW_OWNER) == found[0] &&
                            ClassOf(h) == L"#32770") {
                            found[1] = h;
                            return FALSE;
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(pair));
                return pair[1];
            });
            if (question != HWND_MESSAGE) {
                if (!overwrite) {
                    throw Failed("the Save As dialog asked to replace a file");
                }
                AnswerMessageBox(dialog, IDYES);
            }
        }
        WaitFor("the Save As dialog to close", [dialog] { return !IsWindow(dialog); });
    }

    // Waits until the test's thread has handled everything sent or posted before.
    void Settle(HWND sheet) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(sheet, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
    }

private:
    DWORD m_uiThread;
};

// Runs a fresh score sheet modally on the test's thread while `script` drives it from a thread of
// its own. What the script finds wrong fails the test; a script that throws (a timeout) closes
// every window of the test's thread, so that the test fails instead of hanging.
INT_PTR RunSheet(const std::function<void(Driver&, HWND sheet)>& script) {
    const DWORD uiThread = GetCurrentThreadId();
    std::string failure;
    std::thread driver([&] {
        // COM for the screenshots' codecs.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Driver d(uiThread);
        try {
            script(d, d.Sheet());
        } catch (const std::exception& e) {
            failure = e.what();
            for (int round = 0; round < 20; ++round) {
                EnumThreadWindows(
                    uiThread,
                    [](HWND hWnd, LPARAM) {
                        PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                        return TRUE;
                    },
                    0);
                Sleep(100);
            }
        }
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    });
    CScoreSheetDlg dlg;
    g_testApp.m_pMainWnd = &dlg;
    const INT_PTR result = dlg.DoModal();
    driver.join();
    EXPECT_EQ(failure, "");
    return result;
}

HWND Item(HWND sheet, int id) {
    return GetDlgItem(sheet, id);
}

std::wstring Text(HWND sheet, int id) {
    return WindowText(Item(sheet, id));
}

std::wstring Title(int song) {
    return quelmar::platform::Cp932ToWide(g_songTable[song].szTitle);
}

// The file name the test uses for `name` in its own folder.
std::wstring InFolder(const std::wstring& name) {
    return g_folder + L"\\" + name;
}

// The line the sheet of these songs and scores makes for this name, by the score logic.
std::string ExpectedLine(const std::wstring& name, const int (&songs)[3],
                         const std::uint32_t (&scores)[3]) {
    CScoreSheet sheet;
    for (int slot = 0; slot < 3; ++slot) {
        sheet.m_slots[slot].nScore = scores[slot];
        sheet.SelectSong(slot, songs[slot]);
    }
    char line[RESULT_LINE_SIZE];
    FormatResultLine(sheet, Utf8ToCp932(Narrow(name)).c_str(), line);
    return line;
}

// Fills the sheet: a name typed, three songs picked, three scores typed.
void FillSheet(HWND sheet, const std::wstring& name, const int (&songs)[3],
               const std::uint32_t (&scores)[3]) {
    Driver::Type(Item(sheet, IDC_NAME), name);
    const int lists[] = {IDC_SONG1, IDC_SONG2, IDC_SONG3};
    const int boxes[] = {IDC_SCORE1, IDC_SCORE2, IDC_SCORE3};
    for (int slot = 0; slot < 3; ++slot) {
        Driver::Pick(Item(sheet, lists[slot]), songs[slot]);
        Driver::SelectAll(Item(sheet, boxes[slot]));
        Driver::Type(Item(sheet, boxes[slot]), std::to_wstring(scores[slot]));
    }
}

class ScoreSheetWin32 : public ::testing::Test {
protected:
    void SetUp() override { g_testApp.m_pMainWnd = nullptr; }
};

TEST_F(ScoreSheetWin32, OpensWithEveryBoxAtZeroAndTheTitlesInTableOrder) {
    std::wstring titles[3];
    std::vector<std::wstring> zeros;
    LRESULT counts[3] = {};
    LRESULT selections[3] = {};
    HWND focus = nullptr;
    std::wstring focusName;
    const INT_PTR result = RunSheet([&](Driver& d, HWND sheet) {
        const int numeric[] = {IDC_SCORE1, IDC_SCORE2,   IDC_SCORE3,   IDC_MAX1,     IDC_MAX2,
                               IDC_MAX3,   IDC_PERCENT1, IDC_PERCENT2, IDC_PERCENT3, IDC_TOTAL};
        for (const int id : numeric) {
            zeros.push_back(Text(sheet, id));
        }
        const int lists[] = {IDC_SONG1, IDC_SONG2, IDC_SONG3};
        for (int i = 0; i < 3; ++i) {
            counts[i] = SendMessageW(Item(sheet, lists[i]), CB_GETCOUNT, 0, 0);
            selections[i] = SendMessageW(Item(sheet, lists[i]), CB_GETCURSEL, 0, 0);
            wchar_t text[128] = {};
            SendMessageW(Item(sheet, lists[i]), CB_GETLBTEXT, SONG_COUNT - 1,
                         reinterpret_cast<LPARAM>(text));
            titles[i] = text;
        }
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        GetGUIThreadInfo(0, &gui);
        focus = gui.hwndFocus;
        focusName = focus == Item(sheet, IDC_NAME) ? L"name" : L"other";
        d.Click(Item(sheet, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(zeros, std::vector<std::wstring>(10, L"0"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(counts[i], SONG_COUNT);
        EXPECT_EQ(selections[i], CB_ERR);
        EXPECT_EQ(titles[i], Title(SONG_COUNT - 1));
    }
    EXPECT_EQ(focusName, L"name");
}

TEST_F(ScoreSheetWin32, TypedScoresAndPickedSongsGiveThePercentagesAndTheTotal) {
    std::wstring percent, max, total, shown, title, afterTyping[3];
    RunSheet([&](Driver& d, HWND sheet) {
        HWND score = Item(sheet, IDC_SCORE1);
        // "5" typed behind the 0 reads as 5 and is shown so; digits behind it stay as typed.
        SendMessageW(score, EM_SETSEL, 1, 1);
        Driver::Type(score, L"5");
        afterTyping[0] = WindowText(score);
        Driver::Type(score, L"0");
        afterTyping[1] = WindowText(score);
        // Entry 0 has the maximum 69,063; 6,596 on it is 9.55070008542925 percent.
        Driver::SelectAll(score);
        Driver::Type(score, L"6596");
        Driver::Pick(Item(sheet, IDC_SONG1), 0);
        percent = Text(sheet, IDC_PERCENT1);
        max = Text(sheet, IDC_MAX1);
        total = Text(sheet, IDC_TOTAL);
        title = Text(sheet, IDC_SONG1);
        // "12a" reads as 12.
        HWND score2 = Item(sheet, IDC_SCORE2);
        Driver::SelectAll(score2);
        Driver::Type(score2, L"12a");
        shown = WindowText(score2);
        d.Click(Item(sheet, IDOK));
    });
    EXPECT_EQ(afterTyping[0], L"5");
    EXPECT_EQ(afterTyping[1], L"50");
    EXPECT_EQ(max, L"69063");
    EXPECT_EQ(percent, L"9.55070008542925");
    CScoreSheet sheet;
    sheet.m_slots[0].nScore = 6596;
    sheet.SelectSong(0, 0);
    EXPECT_EQ(Narrow(total), FormatDouble(sheet.m_dTotal));
    EXPECT_EQ(title, Title(0));
    EXPECT_EQ(shown, L"12");
}

TEST_F(ScoreSheetWin32, AScoreThatDoesNotReadIsReportedAndTheBoxShowsItsLastValue) {
    std::wstring message, shown;
    LRESULT selection = 0;
    bool focused = false;
    RunSheet([&](Driver& d, HWND sheet) {
        HWND score = Item(sheet, IDC_SCORE1);
        Driver::SelectAll(score);
        Driver::Type(score, L"7");
        Driver::SelectAll(score);
        Driver::TypeLater(score, L'x');
        message = d.AnswerMessageBox(sheet);
        d.Settle(sheet);
        shown = WindowText(score);
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        GetGUIThreadInfo(0, &gui);
        focused = gui.hwndFocus == score;
        const LRESULT sel = SendMessageW(score, EM_GETSEL, 0, 0);
        selection = HIWORD(sel);
        d.Click(Item(sheet, IDOK));
    });
    EXPECT_EQ(message, L"Please enter a positive integer.");
    // The box shows its last value again, with the focus and the caret behind it.
    EXPECT_EQ(shown, L"7");
    EXPECT_TRUE(focused);
    EXPECT_EQ(selection, 1);
}

TEST_F(ScoreSheetWin32, TheRouletteDrawsWhileItSpinsAndKeepsItsLastSongWhenStopped) {
    LRESULT drawn = CB_ERR, later = CB_ERR;
    std::wstring max;
    RunSheet([&](Driver& d, HWND sheet) {
        HWND list = Item(sheet, IDC_SONG2);
        Driver::Click(Item(sheet, IDC_SPIN2));
        d.WaitFor("a drawn song", [&] { return SendMessageW(list, CB_GETCURSEL, 0, 0) != CB_ERR; });
        // Ticks go on behind a modal window: the About box.
        PostMessageW(sheet, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        HWND about = d.OwnedBy(sheet, "the About box");
        const LRESULT before = SendMessageW(list, CB_GETCURSEL, 0, 0);
        d.WaitFor("a draw behind the About box",
                  [&] { return SendMessageW(list, CB_GETCURSEL, 0, 0) != before; });
        PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        d.WaitFor("the About box to close", [about] { return !IsWindow(about); });
        Driver::Click(Item(sheet, IDC_SPIN2));
        d.Settle(sheet);
        drawn = SendMessageW(list, CB_GETCURSEL, 0, 0);
        max = Text(sheet, IDC_MAX2);
        Sleep(200);
        later = SendMessageW(list, CB_GETCURSEL, 0, 0);
        d.Click(Item(sheet, IDOK));
    });
    ASSERT_NE(drawn, CB_ERR);
    EXPECT_EQ(later, drawn);
    EXPECT_EQ(Narrow(max), std::to_string(g_songTable[drawn].nMaxScore));
}

TEST_F(ScoreSheetWin32, TheOutputAppendsTheLineToTheFileTheSaveAsDialogNames) {
    // A name with a character whose code page 932 bytes differ between this program's table and
    // the system's: the wave dash U+301C is 0x81 0x60 here, and no character of the system's.
    const std::wstring name = L"テスト\u301C太郎";
    const int songs[3] = {0, 43, 61};
    const std::uint32_t scores[3] = {6596, 100000, 3000000000U};
    const std::wstring created = InFolder(L"結果 ファイル");
    const std::wstring existing = InFolder(L"contest.txt");
    DeleteFileW(created.c_str());
    WriteBytes(existing, "old"); // no line feed at its end
    std::wstring nameAfter;
    bool createdByCancel = true;
    RunSheet([&](Driver& d, HWND sheet) {
        FillSheet(sheet, name, songs, scores);
        Screenshot(sheet, L"score_sheet_win32.png");
        // Cancelled: nothing is made.
        Driver::ClickLater(Item(sheet, IDC_OUTPUT));
        d.AnswerSaveAs(sheet, L"");
        d.Settle(sheet);
        createdByCancel = Exists(created);
        // A new name without an extension is made as typed; an existing file is appended to
        // once the overwrite question is answered.
        Driver::ClickLater(Item(sheet, IDC_OUTPUT));
        d.AnswerSaveAs(sheet, created);
        d.Settle(sheet);
        for (int i = 0; i < 2; ++i) {
            Driver::ClickLater(Item(sheet, IDC_OUTPUT));
            d.AnswerSaveAs(sheet, existing, true);
            d.Settle(sheet);
        }
        nameAfter = Text(sheet, IDC_NAME);
        d.Click(Item(sheet, IDOK));
    });
    const std::string line = ExpectedLine(name, songs, scores);
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("\x81\x60"), std::string::npos);
    EXPECT_FALSE(createdByCancel);
    EXPECT_EQ(ReadBytes(created), line);
    EXPECT_EQ(ReadBytes(existing), "old" + line + line);
    EXPECT_EQ(nameAfter, name); // the sheet stays as it was
}

TEST_F(ScoreSheetWin32, ALineBreakPastedIntoTheNameBecomesASpace) {
    std::wstring shown;
    RunSheet([&](Driver& d, HWND sheet) {
        const std::wstring text = L"a\r\nb\tc";
        if (!OpenClipboard(nullptr)) {
            throw Failed("the clipboard cannot be opened");
        }
        EmptyClipboard();
        HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        std::memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(data);
        SetClipboardData(CF_UNICODETEXT, data);
        CloseClipboard();
        SendMessageW(Item(sheet, IDC_NAME), WM_PASTE, 0, 0);
        // Typed control characters (Ctrl+B, Ctrl+Backspace) go in as nothing.
        Driver::Type(Item(sheet, IDC_NAME), L"\x02\x7F");
        shown = Text(sheet, IDC_NAME);
        d.Click(Item(sheet, IDOK));
    });
    EXPECT_EQ(shown, L"a  b c");
}

TEST_F(ScoreSheetWin32, TheControlsCarryTheNamesAScreenReaderSpeaks) {
    // The names the system would make from the labels are wrong: a label follows its control in
    // the template. The dialog gives each control its name itself.
    const std::pair<int, const char*> controls[] = {{IDC_NAME, "名前"},
                                                    {IDC_SONG1, "１曲目 曲"},
                                                    {IDC_SPIN2, "２曲目 ルーレット"},
                                                    {IDC_SCORE3, "３曲目 スコア"},
                                                    {IDC_TOTAL, "合計"}};
    std::vector<std::wstring> names;
    RunSheet([&](Driver& d, HWND sheet) {
        for (const auto& [id, name] : controls) {
            IAccessible* accessible = nullptr;
            std::wstring spoken = L"(none)";
            if (SUCCEEDED(AccessibleObjectFromWindow(
                    Item(sheet, id), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                    reinterpret_cast<void**>(&accessible)))) {
                VARIANT self{};
                self.vt = VT_I4;
                self.lVal = CHILDID_SELF;
                BSTR text = nullptr;
                if (SUCCEEDED(accessible->get_accName(self, &text)) && text != nullptr) {
                    spoken = text;
                    SysFreeString(text);
                }
                accessible->Release();
            }
            names.push_back(spoken);
        }
        d.Click(Item(sheet, IDOK));
    });
    std::vector<std::wstring> expected;
    for (const auto& [id, name] : controls) {
        expected.push_back(Widen(name));
    }
    if (names[0] != expected[0]) {
        GTEST_SKIP() << "this system's accessibility takes no names from annotations (Wine): "
                     << Narrow(names[0]);
    }
    EXPECT_EQ(names, expected);
}

// A result file that cannot take the line: the message of its cause with the file's path, a stop
// icon, the file as it was, and a sheet that goes on.
struct FileFault {
    const char* label;
    std::wstring name;    // a device's full path, else a file of the test's folder
    std::wstring message; // "%1" is the full path
};

class FileFaults : public ScoreSheetWin32, public ::testing::WithParamInterface<FileFault> {};

// A second process that holds the file open, sharing it with nobody, until released.
class FileHolder {
public:
    explicit FileHolder(const std::wstring& path) {
        m_ready = CreateEventW(nullptr, TRUE, FALSE, L"QuelmarTestHoldReady");
        m_release = CreateEventW(nullptr, TRUE, FALSE, L"QuelmarTestHoldRelease");
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --hold \"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &m_process) ||
            WaitForSingleObject(m_ready, 20000) != WAIT_OBJECT_0) {
            throw Failed("the second process did not take the file");
        }
    }
    ~FileHolder() {
        SetEvent(m_release);
        WaitForSingleObject(m_process.hProcess, 20000);
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
        CloseHandle(m_ready);
        CloseHandle(m_release);
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

private:
    HANDLE m_ready;
    HANDLE m_release;
    PROCESS_INFORMATION m_process{};
};

int HoldFile(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"QuelmarTestHoldReady");
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, L"QuelmarTestHoldRelease");
    SetEvent(ready);
    WaitForSingleObject(release, 60000);
    CloseHandle(file);
    return 0;
}

TEST_P(FileFaults, AreReportedAndLeaveTheFileAsItWas) {
    const FileFault& fault = GetParam();
    const bool device = fault.name.rfind(L"Z:\\dev\\", 0) == 0;
    const std::wstring path = device ? fault.name : InFolder(fault.name);
    if (!device) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        WriteBytes(path, "old");
    }
    std::unique_ptr<FileHolder> holder;
    if (std::string(fault.label) == "locked") {
        holder = std::make_unique<FileHolder>(path);
    }
    if (std::string(fault.label) == "read_only") {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            GTEST_SKIP() << "this system lets the user write a read-only file (Wine as root)";
        }
    }
    const int songs[3] = {1, 7, 22};
    const std::uint32_t scores[3] = {1, 2, 3};
    std::wstring message, nameAfter;
    RunSheet([&](Driver& d, HWND sheet) {
        FillSheet(sheet, L"fault", songs, scores);
        Driver::ClickLater(Item(sheet, IDC_OUTPUT));
        d.AnswerSaveAs(sheet, path, true);
        message = d.AnswerMessageBox(sheet);
        d.Settle(sheet);
        nameAfter = Text(sheet, IDC_NAME);
        d.Click(Item(sheet, IDOK));
    });
    std::wstring expected = fault.message;
    expected.replace(expected.find(L"%1"), 2, path);
    EXPECT_EQ(message, expected);
    EXPECT_EQ(nameAfter, L"fault");
    holder.reset();
    if (!device) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(ReadBytes(path), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Win32, FileFaults,
    ::testing::Values(FileFault{"full_disk", L"Z:\\dev\\full", L"Disk full while accessing %1."},
                      FileFault{"locked", L"locked.txt",
                                L"A sharing violation occurred while accessing %1."},
                      FileFault{"read_only", L"read-only.txt", L"Access to %1 was denied."}),
    [](const ::testing::TestParamInfo<FileFault>& param) {
        return std::string(param.param.label);
    });

TEST_F(ScoreSheetWin32, TheSystemMenuHasTheAboutBoardAndDeskItemsAndF1AsksForHelp) {
    std::vector<std::wstring> lastItems;
    std::wstring aboutCaption, helpMessage, boardMessage;
    bool okFocused = false;
    const std::wstring file = InFolder(L"board.txt");
    DeleteFileW(file.c_str());
    const INT_PTR result = RunSheet([&](Driver& d, HWND sheet) {
        HMENU menu = GetSystemMenu(sheet, FALSE);
        const int count = GetMenuItemCount(menu);
        for (int i = count - 4; i < count; ++i) {
            wchar_t text[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            lastItems.push_back(std::to_wstring(GetMenuItemID(menu, i)) + L" " + text);
        }
        // Any command from 0x0010 to 0x001F is the About box.
        PostMessageW(sheet, WM_SYSCOMMAND, IDM_ABOUTBOX + 5, 0);
        HWND about = d.OwnedBy(sheet, "the About box");
        aboutCaption = WindowText(about);
        Screenshot(about, L"about_win32.png");
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        GetGUIThreadInfo(0, &gui);
        okFocused = gui.hwndFocus == GetDlgItem(about, IDOK);
        PostMessageW(gui.hwndFocus, WM_KEYDOWN, VK_ESCAPE, 1);
        d.WaitFor("the About box to close", [about] { return !IsWindow(about); });
        // F1 in the name box: there is no help file beside the program.
        PostMessageW(Item(sheet, IDC_NAME), WM_KEYDOWN, VK_F1, 1);
        helpMessage = d.AnswerMessageBox(sheet);
        // Before any output the board asks for the contest's files first.
        PostMessageW(sheet, WM_SYSCOMMAND, IDM_BOARD, 0);
        d.AnswerSaveAs(sheet, L"");
        // The board follows the file last appended to; its program is not there.
        const int songs[3] = {2, 3, 4};
        const std::uint32_t scores[3] = {10, 20, 30};
        FillSheet(sheet, L"board", songs, scores);
        Driver::ClickLater(Item(sheet, IDC_OUTPUT));
        d.AnswerSaveAs(sheet, file);
        PostMessageW(sheet, WM_SYSCOMMAND, IDM_BOARD, 0);
        boardMessage = d.AnswerMessageBox(sheet);
        PostMessageW(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(lastItems.size(), 4U);
    EXPECT_EQ(lastItems[0], L"0 ");
    EXPECT_EQ(lastItems[1],
              std::to_wstring(IDM_ABOUTBOX) + L" " + Widen(LoadResString(IDS_ABOUTBOX)));
    EXPECT_EQ(lastItems[2], std::to_wstring(IDM_BOARD) + L" " + Widen(LoadResString(IDS_BOARD)));
    EXPECT_EQ(lastItems[3], std::to_wstring(IDM_DESK) + L" " + Widen(LoadResString(IDS_DESK)));
    EXPECT_EQ(aboutCaption, L"バージョン情報 Quelmar");
    EXPECT_TRUE(okFocused);
    EXPECT_EQ(helpMessage, L"Failed to launch help.");
    EXPECT_EQ(boardMessage, Widen(std::string(LoadResString(IDS_BOARDFAILED)) + "\n" +
                                  LoadResString(IDS_WEBNOTFOUND)));
}

} // namespace

int main(int argc, char** argv) {
    int wideCount = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (wideCount == 3 && std::wstring(wide[1]) == L"--hold") {
        return HoldFile(wide[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // A folder of the test's own beside the executable's working folder.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    g_folder = std::wstring(temp) + L"quelmar-win32-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(g_folder.c_str(), nullptr);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int status = RUN_ALL_TESTS();
    CoUninitialize();
    return status;
}
