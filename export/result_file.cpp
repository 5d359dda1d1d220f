#include "export/result_file.h"

#include "platform/file.h"
#include "platform/file_dialog.h"

#include <cstring>

void AppendResultLine(CWnd* parent, const char* line) {
    CFileDialog dlg(FALSE, nullptr, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, RESULT_FILE_FILTER,
                    parent);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    AppendLineToFile(dlg.GetPathName(), line);
}

void AppendLineToFile(const std::string& path, const char* line) {
    CFile file;
    CFileException error;
    // A result the user believes saved is never dropped without a word: a file
    // that cannot be opened is reported like any other file error.
    if (!file.Open(path.c_str(),
                   CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                       CFile::modeAppend,
                   &error)) {
        throw error;
    }
    // The writes find the end by themselves (append mode); this end is only
    // the floor of a rollback, and a file that has none (a pipe) is refused
    // here as before.
    const ULONGLONG oldLength = file.SeekToEnd();
    const ULONGLONG lineLength = std::strlen(line);
    bool written = false;
    try {
        CArchive ar(&file, CArchive::store);
        ar.WriteString(line);
        ar.Close();
        written = true;
        // Reported as saved only once it is on the disk.
        file.Flush();
    } catch (const CFileException&) {
        // No line, whole or partial, may stay behind a failure. The bytes end
        // where the file position is; they begin a whole line before that, or
        // at the old end after a short write. Whatever another program put
        // behind them is left alone, and with it this line.
        try {
            const ULONGLONG end = file.GetPosition();
            const ULONGLONG start = written && end >= lineLength ? end - lineLength : oldLength;
            if (end > start && file.GetLength() == end) {
                file.SetLength(start);
            }
        } catch (const CFileException&) {
            // The write's failure is the one to report.
        }
        throw;
    }
    // The line is stored: a failing close cannot take it back, and reporting
    // it would have the organiser save a second copy.
    file.Abort();
}
