// libxlsxwriter's functions. On Linux they are loaded when a workbook is written rather than
// linked: linked, the library and the libcrypto it needs were loaded at every start of every
// program on the standings library: an empty program linked to it took 3.7 ms to run instead of
// 1.6 ms (perf stat, 200 runs), and quelmar-standings on 300 lines to CSV 4.06x sort's time
// linked, 2.23x loading it only for a workbook (bench/standings, same machine and hour). On
// Windows the library is a static one of the build's own (cmake/xlsxwriter), which costs no
// start: there the functions are its own, linked.
#pragma once

#include <xlsxwriter.h>

// Each function used, named once: the member of XlsxLibrary and the symbol looked up.
#define QUELMAR_XLSX_FUNCTIONS(X)                                                                  \
    X(workbook_new_opt)                                                                            \
    X(workbook_add_worksheet)                                                                      \
    X(workbook_add_format)                                                                         \
    X(workbook_close)                                                                              \
    X(lxw_workbook_free)                                                                           \
    X(lxw_strerror)                                                                                \
    X(format_set_bold)                                                                             \
    X(format_set_num_format)                                                                       \
    X(worksheet_freeze_panes)                                                                      \
    X(worksheet_set_column)                                                                        \
    X(worksheet_write_number)                                                                      \
    X(worksheet_write_string)                                                                      \
    X(worksheet_set_landscape)                                                                     \
    X(worksheet_set_portrait)                                                                      \
    X(worksheet_set_paper)                                                                         \
    X(worksheet_fit_to_pages)                                                                      \
    X(worksheet_repeat_rows)                                                                       \
    X(worksheet_repeat_columns)                                                                    \
    X(worksheet_set_header)                                                                        \
    X(worksheet_set_footer)

namespace standings {

// The functions with the types the header declares, so every call is checked as a direct one is.
struct XlsxLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a member's name, which takes no parentheses
#define QUELMAR_XLSX_MEMBER(name) decltype(&::name) name = nullptr;
    QUELMAR_XLSX_FUNCTIONS(QUELMAR_XLSX_MEMBER)
#undef QUELMAR_XLSX_MEMBER
};

#ifndef _WIN32
// Loads the library by its shared object name (it stays loaded); throws OutputError saying what
// is missing, so that nothing is written when it cannot be had.
XlsxLibrary LoadXlsxLibrary(const char* soname);
#endif
// The library the build found (on Windows, the one linked in).
XlsxLibrary LoadXlsxLibrary();

} // namespace standings
