#include "app/board_launch.h"

#include "res/resource.h"
#include "res/strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

constexpr const char* kBoardProgram = "quelmar-board";

} // namespace

std::string FindBoardProgram(const std::string& besideFolder) {
    return FindProgram(kBoardProgram, besideFolder);
}

std::string FindProgram(const char* programName, const std::string& besideFolder) {
    const QString name = QString::fromLatin1(programName);
    const QFileInfo beside(QFile::decodeName(QByteArray::fromStdString(besideFolder)) +
                           QLatin1Char('/') + name);
    if (beside.isFile() && beside.isExecutable()) {
        return QFile::encodeName(beside.absoluteFilePath()).toStdString();
    }
    return QFile::encodeName(QStandardPaths::findExecutable(name)).toStdString();
}

bool BoardNeedsFiles(const CWebServer& /*server*/) {
    return true;
}

bool StartBoard(CWebServer& /*server*/, const std::vector<std::string>& files,
                std::string& reason) {
    const std::string program =
        FindBoardProgram(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    if (program.empty()) {
        reason = LoadResString(IDS_BOARDNOTFOUND);
        return false;
    }
    // "--" first: a file whose name begins with "-" stays a file, never an
    // option of the board.
    QStringList arguments{QStringLiteral("--")};
    for (const std::string& file : files) {
        arguments << QFile::decodeName(QByteArray::fromStdString(file));
    }
    QProcess process;
    process.setProgram(QFile::decodeName(QByteArray::fromStdString(program)));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        reason = (QFile::decodeName(QByteArray::fromStdString(program)) + QStringLiteral(": ") +
                  process.errorString())
                     .toStdString();
        return false;
    }
    return true;
}
