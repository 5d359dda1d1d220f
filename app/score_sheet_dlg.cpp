#include "app/score_sheet_dlg.h"

#include "app/about_dlg.h"
#include "app/board_launch.h"
#include "export/result_file.h"
#include "logic/cp932.h"
#include "logic/result_line.h"
#include "logic/song_table.h"
#include "platform/app.h"
#include "platform/file_dialog.h"
#include "res/resource.h"
#include "res/strings.h"

#include <cstdio>
#include <string>

namespace {

// Each character as the organiser sees it and by its code, for the
// characters a font may draw as nothing (a combining accent, a joiner):
// 「é」(U+00E9)、「😀」(U+1F600).
std::string DescribeChars(const std::u32string& chars) {
    std::string text;
    for (const char32_t c : chars) {
        char utf8[4];
        std::size_t n = 0;
        if (c < 0x80) {
            utf8[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            utf8[n++] = static_cast<char>(0xC0 | (c >> 6));
            utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8[n++] = static_cast<char>(0xE0 | (c >> 12));
            utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8[n++] = static_cast<char>(0xF0 | (c >> 18));
            utf8[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        char code[16];
        std::snprintf(code, sizeof code, "(U+%04X)", static_cast<unsigned>(c));
        text += (text.empty() ? "" : "、");
        text += "「" + std::string(utf8, n) + "」" + code;
    }
    return text;
}

} // namespace

CScoreSheetDlg::CScoreSheetDlg(CWnd* pParent)
    : CDialog(IDD_SCORESHEET, pParent), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

CScoreSheetDlg::~CScoreSheetDlg() = default;

void CScoreSheetDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SONG1, m_comboSong1);
    DDX_Control(pDX, IDC_SONG2, m_comboSong2);
    DDX_Control(pDX, IDC_NAME, m_editName);
    DDX_Control(pDX, IDC_SONG3, m_comboSong3);
    DDX_Text(pDX, IDC_SCORE1, m_sheet.m_slots[0].nScore);
    DDX_Text(pDX, IDC_SCORE2, m_sheet.m_slots[1].nScore);
    DDX_Text(pDX, IDC_SCORE3, m_sheet.m_slots[2].nScore);
    DDX_Text(pDX, IDC_MAX1, m_sheet.m_slots[0].nMax);
    DDX_Text(pDX, IDC_MAX2, m_sheet.m_slots[1].nMax);
    DDX_Text(pDX, IDC_MAX3, m_sheet.m_slots[2].nMax);
    DDX_Text(pDX, IDC_PERCENT1, m_sheet.m_slots[0].dPercent);
    DDX_Text(pDX, IDC_PERCENT2, m_sheet.m_slots[1].dPercent);
    DDX_Text(pDX, IDC_PERCENT3, m_sheet.m_slots[2].dPercent);
    DDX_Text(pDX, IDC_TOTAL, m_sheet.m_dTotal);
}

BEGIN_MESSAGE_MAP(CScoreSheetDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_CBN_SELCHANGE(IDC_SONG1, &CScoreSheetDlg::OnSelchangeSong1)
ON_EN_CHANGE(IDC_SCORE1, &CScoreSheetDlg::OnChangeScore1)
ON_EN_CHANGE(IDC_SCORE2, &CScoreSheetDlg::OnChangeScore2)
ON_BN_CLICKED(IDOK, &CScoreSheetDlg::OnOK)
ON_CBN_SELCHANGE(IDC_SONG2, &CScoreSheetDlg::OnSelchangeSong2)
ON_CBN_SELCHANGE(IDC_SONG3, &CScoreSheetDlg::OnSelchangeSong3)
ON_EN_CHANGE(IDC_SCORE3, &CScoreSheetDlg::OnChangeScore3)
ON_BN_CLICKED(IDC_SPIN1, &CScoreSheetDlg::OnSpin1)
ON_BN_CLICKED(IDC_SPIN2, &CScoreSheetDlg::OnSpin2)
ON_BN_CLICKED(IDC_SPIN3, &CScoreSheetDlg::OnSpin3)
ON_WM_TIMER()
ON_BN_CLICKED(IDC_OUTPUT, &CScoreSheetDlg::OnOutput)
ON_BN_CLICKED(IDC_CLEAR, &CScoreSheetDlg::OnClear)
END_MESSAGE_MAP()

BOOL CScoreSheetDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        const char* pszAboutMenu = LoadResString(IDS_ABOUTBOX);
        if (pszAboutMenu[0] != '\0') {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, pszAboutMenu);
        }
        pSysMenu->AppendMenu(MF_STRING, IDM_BOARD, LoadResString(IDS_BOARD));
        pSysMenu->AppendMenu(MF_STRING, IDM_DESK, LoadResString(IDS_DESK));
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Entry by entry, so that a title's index in every list is its index in
    // the table.
    for (int i = 0; i < SONG_COUNT; ++i) {
        m_comboSong1.AddString(g_songTable[i].szTitle);
        m_comboSong2.AddString(g_songTable[i].szTitle);
        m_comboSong3.AddString(g_songTable[i].szTitle);
    }

    return TRUE; // the focus goes to the first tab stop, the name box
}

void CScoreSheetDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_BOARD) {
        OnShowBoard();
    } else if ((nID & 0xFFF0) == IDM_DESK) {
        OnShowDesk();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

// The window manager draws the minimized window's icon, so there is nothing
// of our own to paint.
void CScoreSheetDlg::OnPaint() {
    CDialog::OnPaint();
}

HICON CScoreSheetDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CScoreSheetDlg::OnChangeScore(int nSlot) {
    // A text that does not read was reported by the exchange; recalculating
    // with the slot's old score and writing back shows that score again.
    UpdateData(TRUE);
    m_sheet.Recalculate(nSlot);
    UpdateData(FALSE);
}

void CScoreSheetDlg::OnChangeScore1() {
    OnChangeScore(0);
}
void CScoreSheetDlg::OnChangeScore2() {
    OnChangeScore(1);
}
void CScoreSheetDlg::OnChangeScore3() {
    OnChangeScore(2);
}

void CScoreSheetDlg::OnSelchangeSong(int nSlot, const CComboBox& combo) {
    // The score is the one the last score change stored; nothing is read.
    m_sheet.SelectSong(nSlot, combo.GetCurSel());
    UpdateData(FALSE);
}

void CScoreSheetDlg::OnSelchangeSong1() {
    OnSelchangeSong(0, m_comboSong1);
}
void CScoreSheetDlg::OnSelchangeSong2() {
    OnSelchangeSong(1, m_comboSong2);
}
void CScoreSheetDlg::OnSelchangeSong3() {
    OnSelchangeSong(2, m_comboSong3);
}

void CScoreSheetDlg::OnSpin(int nSlot) {
    const TickRequest request = m_roulette.Toggle(nSlot);
    if (request == TICK_START) {
        if (m_nTimer == 0) {
            m_nTimer = SetTimer(0, ROULETTE_TICK_MS, nullptr);
        }
    } else if (request == TICK_STOP) {
        if (m_nTimer != 0) {
            KillTimer(0);
            m_nTimer = 0;
        }
    }
}

void CScoreSheetDlg::OnSpin1() {
    OnSpin(0);
}
void CScoreSheetDlg::OnSpin2() {
    OnSpin(1);
}
void CScoreSheetDlg::OnSpin3() {
    OnSpin(2);
}

void CScoreSheetDlg::OnTimer(UINT_PTR /*nIDEvent*/) {
    m_roulette.Tick(m_sheet);
    CComboBox* const lists[] = {&m_comboSong1, &m_comboSong2, &m_comboSong3};
    for (int i = 0; i < 3; ++i) {
        if (m_roulette.IsSpinning(i)) {
            lists[i]->SetCurSel(m_sheet.m_slots[i].nSong);
        }
    }
    UpdateData(FALSE);
    Default();
}

void CScoreSheetDlg::OnOutput() {
    // An incomplete sheet makes no result line; saying so, instead of opening
    // the save dialog to write nothing, keeps the organiser from clearing a
    // sheet that was never saved.
    if (!m_sheet.IsComplete()) {
        AfxMessageBox(IDS_SHEETINCOMPLETE, MB_ICONEXCLAMATION | MB_OK);
        return;
    }

    // A name the code page cannot hold would be written with "?" in place of
    // those characters; the organiser corrects it first.
    const std::u32string missing = Cp932MissingChars(m_editName.GetTextUtf8());
    if (!missing.empty()) {
        std::string text = LoadResString(IDS_NAMENOTCP932);
        text.replace(text.find("%1"), 2, DescribeChars(missing));
        AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }

    char szName[NAME_SIZE];
    const int nLength = m_editName.GetLine(0, szName, NAME_SIZE - 1);
    szName[nLength] = '\0';

    char szLine[RESULT_LINE_SIZE];
    FormatResultLine(m_sheet, szName, szLine);
    // The line is made before the save dialog opens, so roulette ticks during
    // the dialog do not change what is written.
    std::string strPath = AppendResultLine(this, szLine);
    if (!strPath.empty()) {
        m_strResultFile = std::move(strPath);
    }
}

BOOL CScoreSheetDlg::GetContestFiles(std::vector<std::string>& files) {
    if (!m_strResultFile.empty()) {
        files.push_back(m_strResultFile);
        return TRUE;
    }
    // Nothing appended yet: the organiser names the contest's files
    // (one per entry station).
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT,
                    RESULT_FILE_FILTER, this);
    if (dlg.DoModal() != IDOK) {
        return FALSE;
    }
    files = dlg.GetPathNames();
    return TRUE;
}

void CScoreSheetDlg::OnShowBoard() {
    std::vector<std::string> files;
    if (BoardNeedsFiles(m_webServer) && !GetContestFiles(files)) {
        return;
    }
    std::string strReason;
    if (!StartBoard(m_webServer, files, strReason)) {
        const std::string strText = std::string(LoadResString(IDS_BOARDFAILED)) + "\n" + strReason;
        AfxMessageBox(strText.c_str(), MB_ICONEXCLAMATION | MB_OK);
    }
}

void CScoreSheetDlg::OnShowDesk() {
    // A desk that runs is opened again, on the files it was started on.
    std::vector<std::string> files;
    if (!m_webServer.IsRunning() && !GetContestFiles(files)) {
        return;
    }
    std::string strReason;
    if (!m_webServer.OpenPage(WEB_PAGE_DESK, files, strReason)) {
        const std::string strText = std::string(LoadResString(IDS_DESKFAILED)) + "\n" + strReason;
        AfxMessageBox(strText.c_str(), MB_ICONEXCLAMATION | MB_OK);
    }
}

void CScoreSheetDlg::OnClear() {
    m_sheet.Clear();

    // Emptied by an edit of its own, so the box's undo brings the name back.
    m_editName.SetSel(0, -1, TRUE);
    m_editName.ScrollCaret();
    m_editName.Clear();

    m_comboSong1.SetCurSel(-1);
    m_comboSong2.SetCurSel(-1);
    m_comboSong3.SetCurSel(-1);

    UpdateData(FALSE);
}
