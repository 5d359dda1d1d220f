// The score sheet: the program's main window. It owns one contestant's sheet and
// the roulette, and turns every user action into one operation on them.
#pragma once

#include "app/web_server.h"
#include "logic/score_sheet.h"
#include "logic/song_roulette.h"
#include "platform/controls.h"
#include "platform/dialog.h"

#include <string>
#include <vector>

class CScoreSheetDlg : public CDialog {
public:
    explicit CScoreSheetDlg(CWnd* pParent = nullptr);
    ~CScoreSheetDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HICON OnQueryDragIcon();
    void OnSelchangeSong1();
    void OnChangeScore1();
    void OnChangeScore2();
    void OnSelchangeSong2();
    void OnSelchangeSong3();
    void OnChangeScore3();
    void OnSpin1();
    void OnSpin2();
    void OnSpin3();
    void OnTimer(UINT_PTR nIDEvent);
    void OnOutput();
    void OnClear();

    DECLARE_MESSAGE_MAP()

    HICON m_hIcon;
    CComboBox m_comboSong1;
    CComboBox m_comboSong2;
    CEdit m_editName;
    CComboBox m_comboSong3;
    CScoreSheet m_sheet;
    CSongRoulette m_roulette;
    // Non-zero exactly while the roulette's timer runs.
    UINT_PTR m_nTimer = 0;
    // The file the last output appended to; the board item follows it.
    std::string m_strResultFile;
    // The sheet's web server: the desk's, and the board's on Windows.
    CWebServer m_webServer;

private:
    void OnShowBoard();
    void OnShowDesk();
    // The file last appended to, or those the organiser picks; FALSE when cancelled.
    BOOL GetContestFiles(std::vector<std::string>& files);
    void OnChangeScore(int nSlot);
    void OnSelchangeSong(int nSlot, const CComboBox& combo);
    void OnSpin(int nSlot);
};
