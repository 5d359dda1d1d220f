#include "report/xlsx_library.h"

#include "report/output.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace standings {
namespace {

// dlerror's text, taken at once: the next dl call replaces it.
std::string LastDlError() {
    const char* text = ::dlerror(); // NOLINT(concurrency-mt-unsafe): written on one thread
    return text != nullptr ? text : "unknown error";
}

} // namespace

XlsxLibrary LoadXlsxLibrary(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw OutputError("xlsx needs libxlsxwriter, which cannot be loaded: " + LastDlError());
    }
    XlsxLibrary library;
    auto bind = [&](auto& function, const char* name) {
        void* symbol = ::dlsym(handle, name);
        if (symbol == nullptr) {
            throw OutputError(std::string("xlsx needs libxlsxwriter's ") + name + ", which " +
                              soname + " lacks: " + LastDlError());
        }
        // NOLINTNEXTLINE(bugprone-casting-through-void): dlsym's answer is the function itself
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
#define QUELMAR_XLSX_BIND(name) bind(library.name, #name);
    QUELMAR_XLSX_FUNCTIONS(QUELMAR_XLSX_BIND)
#undef QUELMAR_XLSX_BIND
    return library;
}

XlsxLibrary LoadXlsxLibrary() {
    return LoadXlsxLibrary(QUELMAR_XLSXWRITER_SONAME);
}

} // namespace standings
