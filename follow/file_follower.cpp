#include "follow/file_follower.h"

#include "contest/parse.h"
#include "follow/file_follower_system.h"
#include "system/unique_fd.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace standings {

using namespace follower_system;

namespace {

// The reading itself.

// New bytes are read in pieces of at most this...
constexpr std::size_t kChunk = 1 << 20;
// ...and at least this, so that an append of a line costs no megabyte of buffer.
constexpr std::size_t kMinRead = 4096;
// What was read is read back in pieces of this, which is what stays allocated between looks.
constexpr std::size_t kCompareChunk = 64 << 10;
// Timestamps are kept in ticks: FAT's are two seconds, a network file system stamps by the
// server's clock. A change within this of a look may carry the timestamps that look saw.
constexpr std::int64_t kSettleNs = 2 * kTicksPerSecond;

} // namespace

void FileFollower::StreamHash::Add(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (pendingSize_ > 0) {
        const std::size_t n = std::min(kBlock - pendingSize_, bytes.size());
        std::memcpy(pending_ + pendingSize_, bytes.data(), n);
        pendingSize_ += n;
        bytes.remove_prefix(n);
        if (pendingSize_ < kBlock) {
            return;
        }
        AddBlock(pending_);
        pendingSize_ = 0;
    }
    for (; bytes.size() >= kBlock; bytes.remove_prefix(kBlock)) {
        AddBlock(bytes.data());
    }
    if (!bytes.empty()) {
        std::memcpy(pending_, bytes.data(), bytes.size());
    }
    pendingSize_ = bytes.size();
}

void FileFollower::StreamHash::AddBlock(const char* block) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + 8 * lane, 8);
        // Odd multipliers, an add and a rotation: each undoable, so no change is lost here.
        lanes_[lane] = std::rotl(lanes_[lane] + word * 0xc2b2ae3d27d4eb4f, 31) * 0x9e3779b185ebca87;
    }
}

bool FileFollower::StreamHash::operator==(const StreamHash& other) const {
    return std::equal(std::begin(lanes_), std::end(lanes_), std::begin(other.lanes_)) &&
           pendingSize_ == other.pendingSize_ &&
           std::memcmp(pending_, other.pending_, pendingSize_) == 0;
}

FileFollower::FileFollower(std::string path) : path_(std::move(path)) {}

void FileFollower::Check(Listener& listener, Compare compare) {
    LookNow(listener, compare);
    // A first reading of a whole file may have taken a megabyte or two: given back.
    if (buffer_.capacity() > kCompareChunk) {
        std::string().swap(buffer_);
    }
    if (lines_.capacity() > kCompareChunk / sizeof(std::string_view)) {
        std::vector<std::string_view>().swap(lines_);
    }
}

std::size_t FileFollower::BufferCapacity() const {
    return buffer_.capacity() + lines_.capacity() * sizeof(std::string_view);
}

void FileFollower::LookNow(Listener& listener, Compare compare) {
    // Before the look: a change made after this instant carries a later timestamp, unless the
    // file system's tick has not moved on (see kSettleNs).
    const std::int64_t now = NowNs();
    int error = 0;
    const UniqueFd fd = OpenToRead(path_, error);
    if (!fd) {
        Fail(IsMissing(error) ? State::Missing : State::Failed, SystemReason(error));
        return;
    }
    Look look;
    Kind kind = Kind::Other;
    if (const int failure = LookAt(fd.Get(), look, kind); failure != 0) {
        Fail(State::Failed, SystemReason(failure));
        return;
    }
    if (kind == Kind::Folder) {
        Fail(State::Failed, FolderReason());
        return;
    }
    if (kind != Kind::File) {
        Fail(State::Failed, "not a regular file");
        return;
    }

    bool compared = true;
    if (seen_ && consumed_ > 0) {
        if (look.device != look_.device || look.inode != look_.inode || look.size < consumed_) {
            Restart(listener); // replaced, or cut
        } else if (compare == Compare::Later) {
            compared = false;
        } else if (look != look_ || unsettled_) {
            // Written to since the last look, and maybe not only at its end: a line corrected in
            // place, or the file cut and written again to about its old length (the same inode
            // is handed out again at once). What was read is read again and compared by its hash.
            // That is a read of the whole file: a look that compares after an append takes
            // 0.04 ms at 3,000 lines (0.4 MB), 1.5 ms at 100,000 (13.8 MB), 2.3 times reading
            // the bytes alone (a byte-wise FNV-1a took 0.49 and 16.7 ms), so an append's event
            // leaves it to the poll, and its look takes 0.002 ms (bench/board/follower_bench).
            bool matches = false;
            if (!ReadBackMatches(fd.Get(), matches)) {
                return; // compared again at the next look, which sees the change too
            }
            if (!matches) {
                Restart(listener);
            }
        }
    }
    // Until a look compares, the next that may compares against the last that did.
    if (compared || !seen_) {
        seen_ = true;
        look_ = look;
        unsettled_ = std::max(look.mtimeNs, look.ctimeNs) > now - kSettleNs;
    }
    if (ReadOn(fd.Get(), look.size, listener)) {
        state_ = State::Following;
        reason_.clear();
    }
}

bool FileFollower::ReadBackMatches(UniqueFd::Native fd, bool& matches) {
    buffer_.resize(kCompareChunk);
    StreamHash hash;
    for (std::uint64_t at = 0; at < consumed_;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, consumed_ - at));
        const std::int64_t n = ReadAt(fd, buffer_.data(), want, at);
        if (n < 0) {
            Fail(State::Failed, SystemReason(static_cast<int>(-n)));
            return false;
        }
        if (n == 0) {
            matches = false; // shorter than it was since the look
            return true;
        }
        hash.Add(std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
        at += static_cast<std::uint64_t>(n);
    }
    matches = hash == hash_;
    return true;
}

bool FileFollower::ReadOn(UniqueFd::Native fd, std::uint64_t size, Listener& listener) {
    // buffer_[0, held) are the bytes from consumed_ on: read, not yet taken (an unfinished
    // line). They are not kept between looks but read again, since they may still change.
    std::size_t held = 0;
    for (;;) {
        const std::uint64_t at = consumed_ + held;
        // What the look saw is left; the file may have grown since, and the loop reads on to its
        // end.
        const std::uint64_t left = size > at ? size - at : 0;
        const auto want =
            static_cast<std::size_t>(std::clamp<std::uint64_t>(left, kMinRead, kChunk));
        buffer_.resize(held + want);
        const std::int64_t n = ReadAt(fd, buffer_.data() + held, want, at);
        if (n < 0) {
            Fail(State::Failed, SystemReason(static_cast<int>(-n)));
            return false;
        }
        if (n == 0) {
            return true;
        }
        const std::string_view data(buffer_.data(), held + static_cast<std::size_t>(n));
        std::size_t taken = 0;
        if (skipping_) {
            // The rest of an overlong line: hashed and passed over, never held.
            const std::size_t lf = data.find('\n');
            taken = lf == std::string_view::npos ? data.size() : lf + 1;
            Take(data.substr(0, taken), lf != std::string_view::npos);
            skipping_ = lf == std::string_view::npos;
        }
        taken += HandOn(data.substr(taken), listener);
        held = data.size() - taken;
        std::memmove(buffer_.data(), buffer_.data() + taken, held);
    }
}

std::size_t FileFollower::HandOn(std::string_view data, Listener& listener) {
    std::size_t run = 0;   // where the lines in lines_ start
    std::size_t start = 0; // where the next line starts
    const auto handOnRun = [&] {
        if (lines_.empty()) {
            return;
        }
        const std::uint64_t first = line_ + 1;
        line_ += lines_.size();
        Take(data.substr(run, start - run), true);
        listener.Lines(first, lines_);
        lines_.clear();
    };
    while (start < data.size()) {
        const std::size_t lf = data.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? data.size() : lf;
        if (end - start > kMaxLineBytes) {
            // Too long for a result line, ended or not: counted once and not held.
            handOnRun();
            const std::size_t through = lf == std::string_view::npos ? end : lf + 1;
            ++line_;
            Take(data.substr(start, through - start), lf != std::string_view::npos);
            skipping_ = lf == std::string_view::npos;
            listener.Overlong(line_, end - start);
            start = run = through;
            continue;
        }
        if (lf == std::string_view::npos) {
            break; // unfinished: waits for its line feed
        }
        lines_.push_back(data.substr(start, lf - start));
        start = lf + 1;
    }
    handOnRun();
    return start;
}

void FileFollower::Take(std::string_view bytes, bool lineEnds) {
    hash_.Add(bytes);
    consumed_ += bytes.size();
    if (lineEnds) {
        offset_ = consumed_;
    }
}

void FileFollower::Restart(Listener& listener) {
    offset_ = 0;
    consumed_ = 0;
    line_ = 0;
    hash_ = StreamHash();
    skipping_ = false;
    listener.Restarted();
}

void FileFollower::Fail(State state, std::string reason) {
    state_ = state;
    reason_ = std::move(reason);
}

} // namespace standings
