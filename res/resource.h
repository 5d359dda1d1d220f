// Resource ids of the program: dialogs, strings, icon, controls and commands.
#pragma once

// Dialog templates, strings and the icon.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_SCORESHEET 102
// Shown when the result is asked for before all three songs are chosen.
#define IDS_SHEETINCOMPLETE 103
// Shown when the name holds characters code page 932 cannot hold; %1 lists them.
#define IDS_NAMENOTCP932 104
// The system menu's board item, and what it says when the board cannot start.
#define IDS_BOARD 105
#define IDS_BOARDFAILED 106
#define IDS_BOARDNOTFOUND 107
// On Windows the board is the web page of quelmar-web.exe.
#define IDS_WEBNOTFOUND 108
// The system menu's desk item, what it says when the desk cannot open, and why quelmar-web did
// not start (the server's own reason follows), or did not say where it serves in time.
#define IDS_DESK 109
#define IDS_DESKFAILED 110
#define IDS_WEBNOTSTARTED 111
#define IDS_WEBNOANSWER 112
#define IDR_MAINFRAME 128

// Controls of the score sheet.
#define IDC_SONG1 1003
#define IDC_SONG2 1004
#define IDC_SONG3 1005
#define IDC_SPIN1 1006
#define IDC_SPIN2 1007
#define IDC_SPIN3 1008
#define IDC_SCORE1 1009
#define IDC_SCORE2 1010
#define IDC_SCORE3 1011
#define IDC_MAX1 1012
#define IDC_MAX2 1013
#define IDC_MAX3 1014
#define IDC_NAME 1015
#define IDC_TOTAL 1017
#define IDC_PERCENT1 1018
#define IDC_PERCENT2 1019
#define IDC_PERCENT3 1020
#define IDC_OUTPUT 1022
#define IDC_CLEAR 1023

// Standard dialog results and commands.
#define IDC_STATIC (-1)
#define IDOK 1
#define IDCANCEL 2

// System-menu command of the About item; its low four bits are free.
#define IDM_ABOUTBOX 0x0010
// The board item below it, likewise; and the desk item below that.
#define IDM_BOARD 0x0020
#define IDM_DESK 0x0030

// The help command that F1 raises.
#define ID_HELP 0xE146

// Platform strings that message boxes show.
#define AFX_IDP_FAILED_TO_LAUNCH_HELP 61703
#define AFX_IDP_INTERNAL_FAILURE 61704
#define AFX_IDP_PARSE_REAL 61713
#define AFX_IDP_PARSE_UINT 61719
#define AFX_IDP_FILE_NONE 61856
// The file error of cause c is string AFX_IDP_FILE_NONE + c, up to 61870.
