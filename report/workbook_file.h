// The file a workbook is made in. libxlsxwriter writes a workbook to a file it opens by name; its
// bytes then go to the sink like any other output, so the sink's whole-or-nothing writing holds
// for it too, and the file goes when this object does.
#pragma once

#include "report/output.h"

#ifndef _WIN32
#include "system/memory_file.h"

#include <optional>
#endif
#include <string>

namespace standings {

class WorkbookFile {
public:
    // Throws OutputError when the file cannot be made.
    WorkbookFile();
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;
    ~WorkbookFile();

    // The name to give libxlsxwriter, and the folder for its own temporary files (nullptr: its
    // default).
    const char* Name() const { return name_.c_str(); }
    char* TemporaryFolder();
    // The workbook's bytes, once libxlsxwriter has closed it; throws OutputError when they cannot
    // be read.
    void CopyTo(const Sink& sink);

private:
    std::string name_;
#ifdef _WIN32
    void Leave();
    std::wstring folder_;
    std::wstring previous_; // the current folder before, while this one is current
    std::string here_ = ".";
#else
    std::optional<quelmar::sys::MemoryFile> file_;
#endif
};

} // namespace standings
