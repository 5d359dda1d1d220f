// The sheet's quelmar-web on Linux: a child process whose standard output is read through a pipe
// (QProcess). The desk's URL never reaches xdg-open's argument list, which any user of the
// machine can read (/proc/PID/cmdline): the browser is sent to a small page only this user can
// read, in $XDG_RUNTIME_DIR, that takes it on to the URL with its fragment.
#include "app/board_launch.h"
#include "app/web_server.h"

#include "res/resource.h"
#include "res/strings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr const char* WEB_PROGRAM = "quelmar-web";

// A page that sends the browser on to `strUrl` (checked by ReadWebLine: no character a page
// would read as markup or script).
QByteArray RedirectPage(const std::string& strUrl) {
    const QByteArray url = QByteArray::fromStdString(strUrl);
    return "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" "
           "content=\"no-referrer\">\n<meta http-equiv=\"refresh\" content=\"0;url=" +
           url + "\">\n<script>location.replace(\"" + url + "\");</script>\n";
}

} // namespace

struct CWebServer::IMPL {
    QProcess process;
    WEB_LINES lines;
    QByteArray stdoutBuffer;
    QString strRedirect;   // the desk's page for the browser, removed with the server
    bool bServing = false; // its lines came: what it says on stderr from now on is dropped

    // Reads the server's standard output until `page`'s URL is known, the server ends or the
    // deadline passes.
    std::string WaitForUrl(WEB_PAGE page, const QDeadlineTimer& deadline) {
        while (true) {
            stdoutBuffer += process.readAllStandardOutput();
            qsizetype nEnd = 0;
            while ((nEnd = stdoutBuffer.indexOf('\n')) >= 0) {
                ReadWebLine(stdoutBuffer.left(nEnd).toStdString(), lines);
                stdoutBuffer.remove(0, nEnd + 1);
            }
            std::string strUrl = WebPageUrl(page, lines);
            if (!strUrl.empty() || process.state() == QProcess::NotRunning ||
                deadline.hasExpired()) {
                return strUrl;
            }
            process.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
};

CWebServer::CWebServer() : m_pImpl(std::make_unique<IMPL>()) {
    // What it says of its files goes nowhere: kept, it would grow for as long as it runs.
    QObject::connect(&m_pImpl->process, &QProcess::readyReadStandardError, [this] {
        if (m_pImpl->bServing) {
            m_pImpl->process.readAllStandardError();
        }
    });
}

CWebServer::~CWebServer() {
    QProcess& process = m_pImpl->process;
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    if (!m_pImpl->strRedirect.isEmpty()) {
        QFile::remove(m_pImpl->strRedirect);
    }
}

BOOL CWebServer::IsRunning() const {
    return m_pImpl->process.state() == QProcess::Running;
}

BOOL CWebServer::OpenPage(WEB_PAGE page, const std::vector<std::string>& files,
                          std::string& strReason) {
    IMPL& impl = *m_pImpl;
    if (!IsRunning()) {
        const std::string strProgram = FindProgram(
            WEB_PROGRAM, QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
        if (strProgram.empty()) {
            strReason = LoadResString(IDS_WEBNOTFOUND);
            return FALSE;
        }
        impl.lines = {};
        impl.stdoutBuffer.clear();
        impl.bServing = false;
        QStringList arguments{QStringLiteral("--desk"), QStringLiteral("--listen"),
                              QStringLiteral("127.0.0.1:0"), QStringLiteral("--")};
        for (const std::string& file : files) {
            arguments << QFile::decodeName(QByteArray::fromStdString(file));
        }
        impl.process.setProgram(QFile::decodeName(QByteArray::fromStdString(strProgram)));
        impl.process.setArguments(arguments);
        impl.process.setStandardInputFile(QProcess::nullDevice());
        impl.process.start();
        if (!impl.process.waitForStarted(WEB_START_TIMEOUT_MS)) {
            strReason = std::string(LoadResString(IDS_WEBNOTSTARTED)) + "\n" + strProgram + ": " +
                        impl.process.errorString().toStdString();
            return FALSE;
        }
    }
    const std::string strUrl = impl.WaitForUrl(page, QDeadlineTimer(WEB_START_TIMEOUT_MS));
    if (strUrl.empty()) {
        strReason = LoadResString(IDS_WEBNOTSTARTED);
        if (impl.process.state() == QProcess::NotRunning) {
            impl.process.waitForFinished(0);
            const QByteArray err = impl.process.readAllStandardError().trimmed();
            strReason +=
                "\n" + (err.isEmpty() ? "exit status " + std::to_string(impl.process.exitCode())
                                      : err.split('\n').first().toStdString());
        } else {
            // Running but silent: ended, so that the next use starts afresh.
            strReason += "\n" + std::string(LoadResString(IDS_WEBNOANSWER));
            impl.process.kill();
            impl.process.waitForFinished(2000);
        }
        return FALSE;
    }
    impl.bServing = true;
    impl.process.readAllStandardError();
    QUrl url = QUrl(QString::fromStdString(strUrl));
    if (page == WEB_PAGE_DESK) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        impl.strRedirect = QDir(folder).filePath(
            QStringLiteral("quelmar-desk-%1.html").arg(QCoreApplication::applicationPid()));
        QFile::remove(impl.strRedirect);
        QFile file(impl.strRedirect);
        // Made for this user alone, and new: never a file someone else put there.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(RedirectPage(strUrl)) < 0 || !file.flush()) {
            strReason = QDir::toNativeSeparators(impl.strRedirect).toStdString() + ": " +
                        file.errorString().toStdString();
            return FALSE;
        }
        file.close();
        url = QUrl::fromLocalFile(impl.strRedirect);
    }
    if (!QDesktopServices::openUrl(url)) {
        strReason = url.toString().toStdString();
        return FALSE;
    }
    return TRUE;
}
