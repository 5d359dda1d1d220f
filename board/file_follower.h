// Following one result file by its name, as `tail -F` does: whole lines only,
// from the offset after the last line feed read; a file that shrinks, is
// replaced (another inode) or is rewritten in place is read again from its
// start; a file that disappears is missing until it comes back. The file is
// opened read-only and never locked, so the score sheet's exclusive append
// lock always succeeds while a board reads.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QFileSystemWatcher;

namespace quelmar::board {

struct FollowOptions {
    // inotify, through QFileSystemWatcher: prompt for writes made on this
    // machine, blind to writes from another one into a shared folder.
    bool watch = true;
    // The poll that sees what inotify cannot; 0 for none.
    int pollMs = 1000;
};

class FileFollower : public QObject {
    Q_OBJECT

public:
    enum class State {
        Waiting,   // not looked at yet
        Following, // open and read up to its last line feed
        Missing,   // no such file (yet, or any more)
        Failed,    // there, but cannot be read: reason() says why
    };
    Q_ENUM(State)

    explicit FileFollower(QString path, FollowOptions options = {}, QObject* parent = nullptr);
    ~FileFollower() override;

    // Reads the file now, then follows it by the watcher and the poll.
    void start();
    // Reads whatever is new now. The watcher and the poll call it; so may
    // anyone who knows the file changed.
    void check();

    const QString& path() const { return m_path; }
    State state() const { return m_state; }
    // The system's reason for Missing or Failed; empty otherwise.
    const QString& reason() const { return m_reason; }
    // Lines handed on since the file was last read from its start.
    std::uint64_t lineCount() const { return m_line; }
    // Where the next line starts: just after the last line feed read.
    std::uint64_t offset() const { return static_cast<std::uint64_t>(m_offset); }

    // Longest stretch without a line feed that is held back as one unfinished
    // line; a longer one is handed on as it stands so memory stays bounded.
    static constexpr std::size_t kMaxLineBytes = 1 << 20;

signals:
    // Whole lines of the file, without their line feeds (a carriage return
    // before one stays), the first being line number `firstLine` (from 1);
    // `text` is their bytes as they stand in the file, line feeds included
    // (the last one is missing only for a piece of an endless line). The views
    // are valid during the call only.
    void linesRead(std::uint64_t firstLine, std::string_view text,
                   const std::vector<std::string_view>& lines);
    // The file was cut, replaced or rewritten: every line handed on before
    // no longer stands, and it is read again from line 1.
    void restarted();
    void stateChanged(quelmar::board::FileFollower::State state);
    // A look at the file is over: whatever it handed on has been handed on.
    void checked();

private:
    void setState(State state, const QString& reason = {});
    bool readNew(int fd, off_t size);
    bool tailStillMatches(int fd) const;
    void rememberTail(int fd);
    void rearmWatch();

    QString m_path;
    FollowOptions m_options;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QTimer m_poll;
    State m_state = State::Waiting;
    QString m_reason;
    bool m_checking = false;

    // Which file the offset belongs to.
    bool m_known = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_offset = 0;
    std::uint64_t m_line = 0;
    // The last bytes before m_offset: a file rewritten in place to at least
    // its old length shows itself by a change here.
    std::string m_tail;
    std::string m_buffer;
};

} // namespace quelmar::board
