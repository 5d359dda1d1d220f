#include "report/xlsx_library.h"

namespace standings {

XlsxLibrary LoadXlsxLibrary() {
    XlsxLibrary library;
#define QUELMAR_XLSX_LINK(name) library.name = &::name;
    QUELMAR_XLSX_FUNCTIONS(QUELMAR_XLSX_LINK)
#undef QUELMAR_XLSX_LINK
    return library;
}

} // namespace standings
