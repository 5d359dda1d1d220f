#include "export/result_file.h"

#include "platform/file.h"
#include "platform/file_dialog.h"

std::string AppendResultLine(CWnd* parent, const char* line) {
    CFileDialog dlg(FALSE, nullptr, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, RESULT_FILE_FILTER,
                    parent);
    if (dlg.DoModal() != IDOK) {
        return {};
    }
    AppendLineToFile(dlg.GetPathName(), line);
    return dlg.GetPathName();
}

void AppendLineToFile(const std::string& path, const char* line) {
    CFile file;
    CFileException error;
    // A result the user believes saved is never dropped without a word: a file
    // that cannot be opened is reported like any other file error.
    if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite,
                   &error)) {
        throw error;
    }
    const ULONGLONG oldLength = file.SeekToEnd();
    try {
        CArchive ar(&file, CArchive::store);
        ar.WriteString(line);
        ar.Close();
    } catch (const CFileException&) {
        // No partial line may stay behind: cut the file back to what it held.
        try {
            file.SetLength(oldLength);
        } catch (const CFileException&) {
            // The write's failure is the one to report.
        }
        throw;
    }
    file.Close();
}
