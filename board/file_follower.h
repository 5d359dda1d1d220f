// The board's driver of a file's follower: it looks at the file when inotify
// (QFileSystemWatcher) tells of a change and at every poll. The look itself is
// whoever owns the follower's (the live contest's Look, which feeds the
// contest); every decision (whole lines, a cut, a replace, a correction in
// place, a missing file) is the follower's, see follow/file_follower.h.
#pragma once

#include "follow/file_follower.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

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
    using State = standings::FileFollower::State;
    using Compare = standings::FileFollower::Compare;
    // One look at the follower's file (its Check, with what it hands on going
    // wherever the owner sends it).
    using Look = std::function<void(Compare)>;

    // Drives `follower`, which outlives it, by `look`.
    FileFollower(const standings::FileFollower& follower, Look look, FollowOptions options = {},
                 QObject* parent = nullptr);
    ~FileFollower() override;

    // Reads the file now, then follows it by the watcher and the poll.
    void start();
    // Follows the file by the watcher and the poll from now on, when it was
    // read already.
    void watch();
    // Reads whatever is new now, and sees a change in place. The poll calls
    // it; so may anyone who knows the file changed.
    void check();
    // What an event on the file does: reads the new lines only, and leaves the
    // comparison with what was read (a read of the whole file) to the poll.
    void changed();

    const QString& path() const { return m_path; }
    State state() const { return m_follower.GetState(); }
    // The system's reason for Missing or Failed; empty otherwise.
    QString reason() const { return QString::fromLocal8Bit(m_follower.Reason()); }
    // Lines handed on since the file was last read from its start.
    std::uint64_t lineCount() const { return m_follower.LineCount(); }
    // Where the next line starts: just after the last line feed read.
    std::uint64_t offset() const { return m_follower.Offset(); }

Q_SIGNALS:
    void stateChanged(quelmar::board::FileFollower::State state);

private:
    void look(Compare compare);
    void rearmWatch();

    const standings::FileFollower& m_follower;
    Look m_look;
    QString m_path;
    FollowOptions m_options;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QTimer m_poll;
    bool m_checking = false;
};

} // namespace quelmar::board
