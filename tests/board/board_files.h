// Real files for the board's tests: appended to as the score sheet does (one
// write on O_APPEND), replaced as an editor saves, locked by another process.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace quelmar::test {

inline bool Append(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

// Over the file's old bytes in place (the same inode), or by a rename of a new
// file over it (another inode), as editors save.
inline bool Replace(const QString& path, const QByteArray& bytes, bool byRename) {
    const QString target = byRename ? path + ".new" : path;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        return false;
    }
    file.close();
    return !byRename || ::rename(QFile::encodeName(target).constData(),
                                 QFile::encodeName(path).constData()) == 0;
}

// Another process that holds an exclusive flock on the file while it lives.
class LockHolder {
public:
    explicit LockHolder(const QString& path) {
        m_process.start("flock", {"--exclusive", path, "-c", "echo held; exec sleep 60"});
        m_holding = m_process.waitForReadyRead(10000) && m_process.readAll().startsWith("held");
    }
    ~LockHolder() {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool Holding() const { return m_holding; }

private:
    QProcess m_process;
    bool m_holding = false;
};

} // namespace quelmar::test

#include "logic/cp932.h"
#include "logic/result_line.h"
#include "logic/score_sheet.h"
#include "logic/song_table.h"

#include <array>
#include <cstdint>

namespace quelmar::test {

// The line the score sheet writes for a contestant: `name` in UTF-8, three
// songs of the table and their scores.
inline QByteArray ContestLine(const QString& name, std::array<int, 3> songs,
                              std::array<std::uint32_t, 3> scores) {
    CScoreSheet sheet;
    for (int i = 0; i < 3; ++i) {
        sheet.m_slots[i].nScore = scores[std::size_t(i)];
        sheet.SelectSong(i, songs[std::size_t(i)]);
    }
    const std::string bytes = Utf8ToCp932(name.toStdString());
    char line[RESULT_LINE_SIZE];
    FormatResultLine(sheet, bytes.c_str(), line);
    return QByteArray(line);
}

// A contestant whose three songs are the first of the table, each at
// `percent` of its maximum (rounded down to a whole score).
inline QByteArray LineAt(const QString& name, double percent,
                         std::array<int, 3> songs = {0, 1, 2}) {
    std::array<std::uint32_t, 3> scores{};
    for (std::size_t i = 0; i < 3; ++i) {
        scores[i] = std::uint32_t(g_songTable[songs[i]].nMaxScore * percent / 100.0);
    }
    return ContestLine(name, songs, scores);
}

} // namespace quelmar::test
