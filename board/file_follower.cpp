#include "board/file_follower.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quelmar::board {

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kTailBytes = 64;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// pread that goes on after a signal; -1 with errno on failure.
ssize_t ReadAt(int fd, char* data, std::size_t size, off_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

} // namespace

FileFollower::FileFollower(QString path, FollowOptions options, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_options(options) {
    m_poll.setInterval(m_options.pollMs);
    connect(&m_poll, &QTimer::timeout, this, &FileFollower::check);
}

FileFollower::~FileFollower() = default;

void FileFollower::start() {
    if (m_options.watch && !m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &FileFollower::check);
        // The folder tells of a file that comes back or is put in place by a
        // rename; the file's own watch ends with its inode.
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &FileFollower::check);
    }
    check();
    if (m_options.pollMs > 0) {
        m_poll.start();
    }
}

void FileFollower::check() {
    // A receiver of linesRead may spin the event loop; one read at a time.
    if (m_checking) {
        return;
    }
    m_checking = true;
    struct Done {
        FileFollower* self;
        ~Done() {
            self->m_checking = false;
            self->rearmWatch();
            emit self->checked();
        }
    } done{this};

    const QByteArray native = QFile::encodeName(m_path);
    // O_NONBLOCK: a FIFO put where the file was must not hang the board.
    Fd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        setState(error == ENOENT || error == ENOTDIR ? State::Missing : State::Failed,
                 SystemReason(error));
        return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        setState(State::Failed, SystemReason(errno));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        setState(State::Failed, SystemReason(EISDIR));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        setState(State::Failed, tr("not a regular file"));
        return;
    }

    const bool replaced = m_known && (st.st_dev != m_device || st.st_ino != m_inode);
    const bool cut = st.st_size < m_offset;
    if (m_known && (replaced || cut || !tailStillMatches(fd.get()))) {
        m_offset = 0;
        m_line = 0;
        m_tail.clear();
        emit restarted();
    }
    m_known = true;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    if (readNew(fd.get(), st.st_size)) {
        setState(State::Following);
    }
}

bool FileFollower::tailStillMatches(int fd) const {
    if (m_tail.empty()) {
        return true;
    }
    char now[kTailBytes];
    const off_t at = m_offset - static_cast<off_t>(m_tail.size());
    const ssize_t n = ReadAt(fd, now, m_tail.size(), at);
    return n == static_cast<ssize_t>(m_tail.size()) &&
           std::memcmp(now, m_tail.data(), m_tail.size()) == 0;
}

void FileFollower::rememberTail(int fd) {
    const std::size_t size = std::min<std::size_t>(kTailBytes, static_cast<std::size_t>(m_offset));
    m_tail.resize(size);
    if (ReadAt(fd, m_tail.data(), size, m_offset - static_cast<off_t>(size)) !=
        static_cast<ssize_t>(size)) {
        m_tail.clear();
    }
}

bool FileFollower::readNew(int fd, off_t size) {
    if (size == m_offset) {
        return true; // the common case at every poll: nothing new
    }
    // m_buffer[0] is the byte at m_offset; `held` bytes of it are read and
    // hold no line feed yet.
    std::size_t held = 0;
    std::vector<std::string_view> lines;
    bool handedOn = false;
    bool ok = true;
    for (;;) {
        // What fstat saw, so a line appended costs no megabyte of buffer; the
        // file may have grown since, and the loop reads on until the end.
        const off_t left = size - m_offset - static_cast<off_t>(held);
        const std::size_t want =
            std::clamp<std::size_t>(left > 0 ? static_cast<std::size_t>(left) : 0, 4096, kChunk);
        m_buffer.resize(held + want);
        const ssize_t n =
            ReadAt(fd, m_buffer.data() + held, want, m_offset + static_cast<off_t>(held));
        if (n < 0) {
            setState(State::Failed, SystemReason(errno));
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        const std::size_t have = held + static_cast<std::size_t>(n);
        const std::string_view data(m_buffer.data(), have);
        std::size_t end = data.rfind('\n');
        if (end == std::string_view::npos) {
            if (have < kMaxLineBytes) {
                held = have;
                continue;
            }
            end = have - 1; // an endless line is handed on in pieces
        }
        lines.clear();
        for (std::size_t start = 0; start <= end;) {
            std::size_t lf = data.find('\n', start);
            if (lf == std::string_view::npos || lf > end) {
                lf = end + 1;
            }
            lines.push_back(data.substr(start, lf - start));
            start = lf + 1;
        }
        const std::uint64_t first = m_line + 1;
        m_line += lines.size();
        m_offset += static_cast<off_t>(end + 1);
        handedOn = true;
        emit linesRead(first, data.substr(0, end + 1), lines);
        held = have - (end + 1);
        std::memmove(m_buffer.data(), m_buffer.data() + end + 1, held);
    }
    m_buffer.clear();
    if (m_buffer.capacity() > 64 * 1024) {
        m_buffer.shrink_to_fit(); // a whole file was read: give its memory back
    }
    if (handedOn) {
        rememberTail(fd);
    }
    return ok;
}

void FileFollower::setState(State state, const QString& reason) {
    if (state == m_state && reason == m_reason) {
        return;
    }
    m_state = state;
    m_reason = reason;
    emit stateChanged(state);
}

void FileFollower::rearmWatch() {
    if (!m_watcher) {
        return;
    }
    // A replaced file is a new inode: the old watch went with the old one.
    if (m_state == State::Following && !m_watcher->files().contains(m_path)) {
        m_watcher->addPath(m_path);
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (m_watcher->directories().isEmpty() && QFileInfo(folder).isDir()) {
        m_watcher->addPath(folder);
    }
}

} // namespace quelmar::board
