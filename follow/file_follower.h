// Following one result file by its name, as `tail -F` does: whole lines only, from the offset
// after the last line feed read. A file that is cut, replaced (another file in its place) or
// changed anywhere in what was read (a line corrected in place) is read again from its start; a
// file that is not there is looked for again at the next look. The file is opened read-only and
// never locked, so the score sheet's exclusive append lock always succeeds while it is followed.
//
// The follower only looks when told (Check): a caller drives it from file system events, a timer,
// or both. One thread at a time.
#pragma once

#include "system/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standings {

class FileFollower {
public:
    enum class State {
        Waiting,   // not looked at yet
        Following, // open and read up to its last line feed
        Missing,   // no such file (yet, or any more)
        Failed,    // there, but cannot be read: Reason() says why
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        // Whole lines, without their line feeds (a carriage return before one stays), the first
        // being line firstLine (from 1). The views are valid during the call only.
        virtual void Lines(std::uint64_t firstLine, const std::vector<std::string_view>& lines) = 0;
        // A line longer than kMaxLineBytes (parse.h), which is not held: reported once, with
        // the bytes seen of it when it was found too long (at least kMaxLineBytes + 1, line feed
        // not counted); it counts as one line, and the rest of it up to its line feed is skipped.
        virtual void Overlong(std::uint64_t line, std::uint64_t bytesSoFar) = 0;
        // Everything handed on before no longer stands; reading starts again at line 1.
        virtual void Restarted() = 0;
    };

    // What identifies the file's state at a look; after a change of any of it the follower
    // compares what it read with what the file holds now. On Windows the device is the volume's
    // serial number, the inode the file's index, and the times are in 100 ns ticks.
    struct Look {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::int64_t ctimeNs = 0;
        bool operator==(const Look&) const = default;
    };

    // `path` as the system takes it (bytes, not necessarily UTF-8).
    explicit FileFollower(std::string path);

    // Whether a look reads back what was read, to see a change in place.
    enum class Compare {
        IfChanged, // when the file was written to since the last comparison
        Later,     // not now: the next look that compares does (what an event on each append
                   // asks, as a comparison reads the whole file)
    };
    // Looks at the file now: hands on the whole lines that are new, or restarts first when the
    // file was cut, replaced or (when it compares) changed in what was read. Not to be called
    // from the listener.
    void Check(Listener& listener, Compare compare = Compare::IfChanged);

    State GetState() const { return state_; }
    // The system's reason for Missing or Failed (strerror's text, FormatMessageW's on Windows);
    // empty otherwise.
    const std::string& Reason() const { return reason_; }
    // Lines handed on (an overlong one counted once) since the file was last read from its start.
    std::uint64_t LineCount() const { return line_; }
    // Where the next line starts: just after the last line feed read.
    std::uint64_t Offset() const { return offset_; }
    const std::string& Path() const { return path_; }
    // Memory the follower keeps for reading between looks: small whatever the last read was.
    std::size_t BufferCapacity() const;

private:
    // A hash of a stream of bytes, the same however the stream is split into pieces. Four lanes
    // of words, each step a bijection of the lane and of the word: one word changed always
    // changes the state, and the lanes run side by side at about the speed of a read.
    class StreamHash {
    public:
        void Add(std::string_view bytes);
        bool operator==(const StreamHash& other) const;

    private:
        static constexpr std::size_t kBlock = 32;
        void AddBlock(const char* block);
        std::uint64_t lanes_[4] = {0x9e3779b185ebca87, 0xc2b2ae3d27d4eb4f, 0x165667b19e3779f9,
                                   0x27d4eb2f165667c5};
        char pending_[kBlock] = {};
        std::size_t pendingSize_ = 0;
    };

    void LookNow(Listener& listener, Compare compare);
    // Whether the bytes [0, consumed_) still hash as they did; false when they cannot be read.
    bool ReadBackMatches(quelmar::sys::UniqueFd::Native fd, bool& matches);
    // Reads from consumed_ to the end (`size` as the look saw it); false when a read failed.
    bool ReadOn(quelmar::sys::UniqueFd::Native fd, std::uint64_t size, Listener& listener);
    // Hands on the whole lines that `data` (the bytes from consumed_ on) starts with, and
    // passes over an overlong one; returns the bytes taken.
    std::size_t HandOn(std::string_view data, Listener& listener);
    // The next bytes at consumed_ are read for good.
    void Take(std::string_view bytes, bool lineEnds);
    void Restart(Listener& listener);
    void Fail(State state, std::string reason);

    std::string path_;
    State state_ = State::Waiting;
    std::string reason_;

    bool seen_ = false; // look_ describes a file that was read
    Look look_;         // at the last comparison, or the first reading
    // The look came so soon after the file's last change that a later change may carry the same
    // timestamps (file systems keep them in ticks): the next look compares in any case.
    bool unsettled_ = false;

    std::uint64_t offset_ = 0;   // after the last line feed
    std::uint64_t consumed_ = 0; // read and hashed: offset_, or further into an overlong line
    std::uint64_t line_ = 0;
    StreamHash hash_;       // of the bytes [0, consumed_)
    bool skipping_ = false; // in an overlong line, up to its line feed

    std::string buffer_;
    std::vector<std::string_view> lines_;
};

} // namespace standings
