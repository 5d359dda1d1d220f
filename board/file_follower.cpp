#include "board/file_follower.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace quelmar::board {

FileFollower::FileFollower(const standings::FileFollower& follower, Look look,
                           FollowOptions options, QObject* parent)
    : QObject(parent), m_follower(follower), m_look(std::move(look)),
      m_path(QFile::decodeName(QByteArray::fromStdString(follower.Path()))), m_options(options) {
    m_poll.setInterval(m_options.pollMs);
    connect(&m_poll, &QTimer::timeout, this, &FileFollower::check);
}

FileFollower::~FileFollower() = default;

void FileFollower::start() {
    check();
    watch();
}

void FileFollower::watch() {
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
    rearmWatch();
    if (m_options.pollMs > 0) {
        m_poll.start();
    }
}

void FileFollower::check() {
    look(Compare::IfChanged);
}

void FileFollower::changed() {
    look(Compare::Later);
}

void FileFollower::look(Compare compare) {
    // Whoever the look feeds may spin the event loop; one look at a time.
    if (m_checking) {
        return;
    }
    m_checking = true;
    const State before = m_follower.GetState();
    const std::string reasonBefore = m_follower.Reason();
    m_look(compare);
    m_checking = false;
    if (m_follower.GetState() != before || m_follower.Reason() != reasonBefore) {
        Q_EMIT stateChanged(m_follower.GetState());
    }
    rearmWatch();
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
