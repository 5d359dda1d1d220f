#include "board/file_follower.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace quelmar::board {

FileFollower::FileFollower(QString path, FollowOptions options, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_options(options),
      m_follower(QFile::encodeName(m_path).toStdString()) {
    m_poll.setInterval(m_options.pollMs);
    connect(&m_poll, &QTimer::timeout, this, &FileFollower::check);
}

FileFollower::~FileFollower() = default;

void FileFollower::start() {
    if (m_options.watch && !m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        // An event comes with every append: it reads the new lines, and leaves the comparison
        // of what was read, which reads the whole file, to the poll.
        connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &FileFollower::changed);
        // The folder tells of a file that comes back or is put in place by a
        // rename; the file's own watch ends with its inode.
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this,
                &FileFollower::changed);
    }
    check();
    if (m_options.pollMs > 0) {
        m_poll.start();
    }
}

void FileFollower::check() {
    look(standings::FileFollower::Compare::IfChanged);
}

void FileFollower::changed() {
    look(standings::FileFollower::Compare::Later);
}

void FileFollower::look(standings::FileFollower::Compare compare) {
    // A receiver of linesRead may spin the event loop; one look at a time.
    if (m_checking) {
        return;
    }
    m_checking = true;
    const State before = m_follower.GetState();
    const QString reasonBefore = m_reason;
    m_follower.Check(*this, compare);
    m_checking = false;
    m_reason = QString::fromLocal8Bit(m_follower.Reason());
    if (m_follower.GetState() != before || m_reason != reasonBefore) {
        Q_EMIT stateChanged(m_follower.GetState());
    }
    rearmWatch();
    Q_EMIT checked();
}

void FileFollower::Lines(std::uint64_t firstLine, const std::vector<std::string_view>& lines) {
    Q_EMIT linesRead(firstLine, lines);
}

void FileFollower::Overlong(std::uint64_t line, std::uint64_t bytesSoFar) {
    Q_EMIT overlongLine(line, bytesSoFar);
}

void FileFollower::Restarted() {
    Q_EMIT restarted();
}

void FileFollower::rearmWatch() {
    if (!m_watcher) {
        return;
    }
    // A replaced file is a new inode: the old watch went with the old one.
    if (state() == State::Following && !m_watcher->files().contains(m_path)) {
        m_watcher->addPath(m_path);
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (m_watcher->directories().isEmpty() && QFileInfo(folder).isDir()) {
        m_watcher->addPath(folder);
    }
}

} // namespace quelmar::board
