#include "platform/file_dialog.h"

#include "platform/wnd.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStringList>

namespace {

// The platform's patterns in Qt's form: blank-separated, and "*.*" matching
// every name, also one without a dot.
QString QtPatterns(const std::string& pattern) {
    QStringList out;
    for (const QString& p : QString::fromUtf8(pattern).split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = p.trimmed();
        out << (trimmed == u"*.*" ? QStringLiteral("*") : trimmed);
    }
    return out.join(u' ');
}

} // namespace

INT_PTR CFileDialog::DoModal() {
    m_strPathName.clear();
    m_pathNames.clear();
    QWidget* owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;

    // No caption of ours: the title is Qt's. The dialog starts in the working
    // folder every time, never in one that Qt remembered from an earlier call.
    QFileDialog dialog(owner);
    dialog.setDirectory(QDir::currentPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_dwFlags & OFN_OVERWRITEPROMPT) == 0);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(!m_bOpenFileDialog                        ? QFileDialog::AnyFile
                       : (m_dwFlags & OFN_ALLOWMULTISELECT) != 0 ? QFileDialog::ExistingFiles
                                                                 : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromUtf8(m_strDefExt));
    if (!m_filters.empty()) {
        // Qt reads the patterns from the last parentheses of each filter and
        // would show the text tidied up; the combo box shows our descriptions
        // exactly instead.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        QStringList qtFilters;
        for (const auto& [description, pattern] : m_filters) {
            qtFilters << QString::fromUtf8(description) + QLatin1String(" (") +
                             QtPatterns(pattern) + QLatin1Char(')');
        }
        dialog.setNameFilters(qtFilters); // the first one is selected
        if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            combo != nullptr && combo->count() == static_cast<int>(m_filters.size())) {
            for (int i = 0; i < combo->count(); ++i) {
                combo->setItemText(i,
                                   QString::fromUtf8(m_filters[static_cast<std::size_t>(i)].first));
            }
        }
    }
    if (!m_strFileName.empty()) {
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(m_strFileName)));
    }
    if (owner != nullptr) {
        dialog.setWindowModality(Qt::WindowModal);
    }

    if (dialog.exec() != QDialog::Accepted) {
        return IDCANCEL;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) {
        return IDCANCEL;
    }
    for (const QString& file : files) {
        m_pathNames.push_back(QFile::encodeName(file).toStdString());
    }
    m_strPathName = m_pathNames.front();
    return IDOK;
}
