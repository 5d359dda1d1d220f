#include "platform/app.h"

#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/dialog.h"
#include "platform/qt/internal.h"
#include "res/icon_data.h"
#include "res/strings.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

const char* AppName() {
    const CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : "Quelmar";
}

} // namespace

namespace quelmar::platform {

int MessageBoxOwned(QWidget* owner, const char* text, UINT nType) {
    if (qApp == nullptr) {
        std::fprintf(stderr, "%s: %s\n", AppName(), text);
        return IDOK;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // A box of its own with OK and no icon gets the exclamation mark, as the
    // class library's message boxes do.
    switch (nType & MB_ICONMASK) {
    case MB_ICONSTOP:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        icon = QMessageBox::Warning;
        break;
    }
    QMessageBox box(icon, QString::fromUtf8(AppName()), QString::fromUtf8(text), QMessageBox::Ok,
                    owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    // The owner is active again once the box has gone, as on Windows; not
    // every window manager does that by itself.
    if (owner != nullptr && owner->window()->isVisible()) {
        owner->window()->activateWindow();
    }
    return IDOK;
}

HICON LoadProgramIcon(UINT nIDResource) {
    if (nIDResource != IDR_MAINFRAME || qApp == nullptr) {
        return nullptr;
    }
    // Built once and kept for the run: HICON promises that.
    static const QIcon* const icon = [] {
        auto* built = new QIcon;
        for (int i = 0; i < g_mainIconImageCount; ++i) {
            QByteArray bytes =
                QByteArray::fromRawData(reinterpret_cast<const char*>(g_mainIconImages[i].pData),
                                        static_cast<qsizetype>(g_mainIconImages[i].nLength));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            // PNG is built into Qt; without format probing no image plugin
            // is loaded at start-up.
            QImageReader reader(&buffer, "png");
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read();
            if (!image.isNull()) {
                built->addPixmap(QPixmap::fromImage(image));
            }
        }
        return built;
    }();
    return icon;
}

} // namespace quelmar::platform

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return quelmar::platform::LoadProgramIcon(nIDResource);
}

void CWinApp::WinHelp(DWORD_PTR /*dwData*/, UINT /*nCmd*/) {
    // No viewer here takes a topic: the desktop opens the file named after the
    // executable, if there is one.
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString stem = exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName();
    for (const char* extension : {".hlp", ".HLP"}) {
        const QString path = stem + QLatin1String(extension);
        if (QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            return;
        }
    }
    AfxMessageBox(AFX_IDP_FAILED_TO_LAUNCH_HELP);
}

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

} // namespace

int AfxWinMain(int argc, char** argv) {
    // --help and --version need no display; neither does a wrong option.
    if (const std::optional<int> status = quelmar::platform::AnswerCommandLine(argc, argv)) {
        return *status;
    }
    // Without a display Qt would abort with several lines about platform
    // plugins; one plain line says what is wrong. A platform chosen by name
    // (offscreen, vnc, ...) needs no display.
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
        const char* program = quelmar::platform::ProgramName(argc, argv);
        std::fprintf(stderr,
                     "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                     "not set)\n",
                     program);
        return 1;
    }
    // Our own dialogs everywhere, the same on every desktop.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return 1;
    }
    QApplication::setApplicationName(QString::fromUtf8(app->m_pszAppName));
    if (HICON icon = app->LoadIcon(IDR_MAINFRAME)) {
        QApplication::setWindowIcon(*icon);
    }
    if (app->InitInstance()) {
        application.exec();
    }
    return app->ExitInstance();
}
