// Dialog templates as data: the dialog's caption, font, size and styles and
// its controls in template order (which is also the tab order). Positions and
// sizes are in dialog units; styles carry their Windows bit values.
#pragma once

#include <cstddef>
#include <cstdint>

// Window styles.
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t WS_GROUP = 0x00020000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;

// Dialog styles.
inline constexpr std::uint32_t DS_FIXEDSYS = 0x0008;
inline constexpr std::uint32_t DS_SETFONT = 0x0040;
inline constexpr std::uint32_t DS_MODALFRAME = 0x0080;
inline constexpr std::uint32_t DS_CENTER = 0x0800;

// Extended window styles.
inline constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;

// Control styles.
inline constexpr std::uint32_t ES_LEFT = 0x0000;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t ES_READONLY = 0x0800;
inline constexpr std::uint32_t ES_NUMBER = 0x2000;
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr std::uint32_t CBS_SORT = 0x0100;
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr std::uint32_t SS_LEFT = 0x0000;
inline constexpr std::uint32_t SS_ICON = 0x0003;
inline constexpr std::uint32_t SS_TYPEMASK = 0x001F;
inline constexpr std::uint32_t SS_NOPREFIX = 0x0080;

// Font weights.
inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_NORMAL = 400;
inline constexpr int DEFAULT_CHARSET = 1;

// The predefined window classes a control can be of (their Windows atoms).
enum class ControlClass : std::uint16_t {
    Button = 0x0080,
    Edit = 0x0081,
    Static = 0x0082,
    ComboBox = 0x0085,
};

struct DialogItemTemplate {
    int nId; // -1 for a static without an id
    ControlClass kind;
    const char* pszText;  // UTF-8; nullptr for none
    unsigned nResourceId; // the icon of an SS_ICON static, else 0
    short x, y, cx, cy;   // for a combo box cy is the height of the opened list
    std::uint32_t dwStyle;
    std::uint32_t dwExStyle;
};

struct DialogTemplate {
    unsigned nId;
    const char* pszCaption; // UTF-8
    const char* pszFontName;
    int nPointSize;
    int nWeight;
    bool bItalic;
    int nCharSet;
    short x, y, cx, cy;
    std::uint32_t dwStyle;
    std::uint32_t dwExStyle;
    const DialogItemTemplate* pItems;
    std::size_t nItems;
};

// The template of dialog `id`, or nullptr when there is none.
const DialogTemplate* FindDialogTemplate(unsigned id);
