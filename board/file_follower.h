// The board's driver of the standings library's file follower: it looks at the
// file when inotify (QFileSystemWatcher) tells of a change and at every poll,
// and hands on what the follower found as signals. Every decision (whole
// lines, a cut, a replace, a correction in place, a missing file) is the
// library's; see follow/file_follower.h.
#pragma once

#include "follow/file_follower.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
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

class FileFollower : public QObject, private standings::FileFollower::Listener {
    Q_OBJECT

public:
    using State = standings::FileFollower::State;

    explicit FileFollower(QString path, FollowOptions options = {}, QObject* parent = nullptr);
    ~FileFollower() override;

    // Reads the file now, then follows it by the watcher and the poll.
    void start();
    // Reads whatever is new now, and sees a change in place. The poll calls
    // it; so may anyone who knows the file changed.
    void check();
    // What an event on the file does: reads the new lines only, and leaves the
    // comparison with what was read (a read of the whole file) to the poll.
    void changed();

    const QString& path() const { return m_path; }
    State state() const { return m_follower.GetState(); }
    // The system's reason for Missing or Failed; empty otherwise.
    const QString& reason() const { return m_reason; }
    // Lines handed on since the file was last read from its start.
    std::uint64_t lineCount() const { return m_follower.LineCount(); }
    // Where the next line starts: just after the last line feed read.
    std::uint64_t offset() const { return m_follower.Offset(); }

Q_SIGNALS:
    // Whole lines of the file, without their line feeds (a carriage return
    // before one stays), the first being line number `firstLine` (from 1). The
    // views are valid during the call only.
    void linesRead(std::uint64_t firstLine, const std::vector<std::string_view>& lines);
    // Line `line` is longer than standings::kMaxLineBytes: not read, counted
    // once; `bytes` of it had been seen.
    void overlongLine(std::uint64_t line, std::uint64_t bytes);
    // The file was cut, replaced or changed in what was read: every line
    // handed on before no longer stands, and it is read again from line 1.
    void restarted();
    void stateChanged(quelmar::board::FileFollower::State state);
    // A look at the file is over: whatever it handed on has been handed on.
    void checked();

private:
    void look(standings::FileFollower::Compare compare);
    // standings::FileFollower::Listener
    void Lines(std::uint64_t firstLine, const std::vector<std::string_view>& lines) override;
    void Overlong(std::uint64_t line, std::uint64_t bytesSoFar) override;
    void Restarted() override;

    void rearmWatch();

    QString m_path;
    FollowOptions m_options;
    standings::FileFollower m_follower;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QTimer m_poll;
    QString m_reason;
    bool m_checking = false;
};

} // namespace quelmar::board
