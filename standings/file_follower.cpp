#include "standings/file_follower.h"

#include "standings/contest.h"
#include "standings/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace standings {

namespace {

// The system calls, all of them here: a port to a system without them (one that only polls)
// replaces these four functions and nothing else.

enum class Kind { File, Folder, Other };

// Read-only and never locked. O_NONBLOCK: a FIFO put where the file was must not hang the reader.
UniqueFd OpenToRead(const std::string& path, int& error) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    error = fd ? 0 : errno;
    return fd;
}

std::int64_t Nanoseconds(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// 0, or the errno of the failure.
int LookAt(int fd, FileFollower::Look& look, Kind& kind) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    kind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    look.device = st.st_dev;
    look.inode = st.st_ino;
    look.size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    look.mtimeNs = Nanoseconds(st.st_mtim);
    look.ctimeNs = Nanoseconds(st.st_ctim);
    return 0;
}

// The bytes read (0 at the end of the file), or -errno; goes on after a signal.
std::int64_t ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

// The clock that file systems stamp changes with.
std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// The reading itself.

// New bytes are read in pieces of at most this...
constexpr std::size_t kChunk = 1 << 20;
// ...and at least this, so that an append of a line costs no megabyte of buffer.
constexpr std::size_t kMinRead = 4096;
// What was read is read back in pieces of this, which is what stays allocated between looks.
constexpr std::size_t kCompareChunk = 64 << 10;
// Timestamps are kept in ticks: FAT's are two seconds, a network file system stamps by the
// server's clock. A change within this of a look may carry the timestamps that look saw.
constexpr std::int64_t kSettleNs = 2'000'000'000;

std::string SystemReason(int error) {
    return std::strerror(error);
}

} // namespace

void FileFollower::StreamHash::Add(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (m_pendingSize > 0) {
        const std::size_t n = std::min(kBlock - m_pendingSize, bytes.size());
        std::memcpy(m_pending + m_pendingSize, bytes.data(), n);
        m_pendingSize += n;
        bytes.remove_prefix(n);
        if (m_pendingSize < kBlock) {
            return;
        }
        AddBlock(m_pending);
        m_pendingSize = 0;
    }
    for (; bytes.size() >= kBlock; bytes.remove_prefix(kBlock)) {
        AddBlock(bytes.data());
    }
    if (!bytes.empty()) {
        std::memcpy(m_pending, bytes.data(), bytes.size());
    }
    m_pendingSize = bytes.size();
}

void FileFollower::StreamHash::AddBlock(const char* block) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + 8 * lane, 8);
        // Odd multipliers, an add and a rotation: each undoable, so no change is lost here.
        m_lanes[lane] =
            std::rotl(m_lanes[lane] + word * 0xc2b2ae3d27d4eb4f, 31) * 0x9e3779b185ebca87;
    }
}

bool FileFollower::StreamHash::operator==(const StreamHash& other) const {
    return std::equal(std::begin(m_lanes), std::end(m_lanes), std::begin(other.m_lanes)) &&
           m_pendingSize == other.m_pendingSize &&
           std::memcmp(m_pending, other.m_pending, m_pendingSize) == 0;
}

FileFollower::FileFollower(std::string path) : m_path(std::move(path)) {}

void FileFollower::Check(Listener& listener) {
    LookNow(listener);
    // A first reading of a whole file may have taken a megabyte or two: given back.
    if (m_buffer.capacity() > kCompareChunk) {
        std::string().swap(m_buffer);
    }
    if (m_lines.capacity() > kCompareChunk / sizeof(std::string_view)) {
        std::vector<std::string_view>().swap(m_lines);
    }
}

std::size_t FileFollower::BufferCapacity() const {
    return m_buffer.capacity() + m_lines.capacity() * sizeof(std::string_view);
}

void FileFollower::LookNow(Listener& listener) {
    // Before the look: a change made after this instant carries a later timestamp, unless the
    // file system's tick has not moved on (see kSettleNs).
    const std::int64_t now = NowNs();
    int error = 0;
    const UniqueFd fd = OpenToRead(m_path, error);
    if (!fd) {
        Fail(error == ENOENT || error == ENOTDIR ? State::Missing : State::Failed,
             SystemReason(error));
        return;
    }
    Look look;
    Kind kind = Kind::Other;
    if (const int failure = LookAt(fd.Get(), look, kind); failure != 0) {
        Fail(State::Failed, SystemReason(failure));
        return;
    }
    if (kind == Kind::Folder) {
        Fail(State::Failed, SystemReason(EISDIR));
        return;
    }
    if (kind != Kind::File) {
        Fail(State::Failed, "not a regular file");
        return;
    }

    if (m_seen && m_consumed > 0) {
        if (look.device != m_look.device || look.inode != m_look.inode || look.size < m_consumed) {
            Restart(listener); // replaced, or cut
        } else if (look != m_look || m_unsettled) {
            // Written to since the last look, and maybe not only at its end: a line corrected in
            // place, or the file cut and written again to about its old length (the same inode
            // is handed out again at once). What was read is read again and compared by its hash.
            // That is a read of the whole file per append: a look after one takes 0.04 ms at
            // 3,000 lines (0.4 MB), 1.6 ms at 100,000 (13.8 MB), 2.2 times reading the bytes
            // alone; a byte-wise FNV-1a took 0.49 and 16.7 ms (bench/board/follower_bench).
            bool matches = false;
            if (!ReadBackMatches(fd.Get(), matches)) {
                return; // compared again at the next look, which sees the change too
            }
            if (!matches) {
                Restart(listener);
            }
        }
    }
    m_seen = true;
    m_look = look;
    m_unsettled = std::max(look.mtimeNs, look.ctimeNs) > now - kSettleNs;
    if (ReadOn(fd.Get(), listener)) {
        m_state = State::Following;
        m_reason.clear();
    }
}

bool FileFollower::ReadBackMatches(int fd, bool& matches) {
    m_buffer.resize(kCompareChunk);
    StreamHash hash;
    for (std::uint64_t at = 0; at < m_consumed;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, m_consumed - at));
        const std::int64_t n = ReadAt(fd, m_buffer.data(), want, at);
        if (n < 0) {
            Fail(State::Failed, SystemReason(static_cast<int>(-n)));
            return false;
        }
        if (n == 0) {
            matches = false; // shorter than it was since the look
            return true;
        }
        hash.Add(std::string_view(m_buffer.data(), static_cast<std::size_t>(n)));
        at += static_cast<std::uint64_t>(n);
    }
    matches = hash == m_hash;
    return true;
}

bool FileFollower::ReadOn(int fd, Listener& listener) {
    // m_buffer[0, held) are the bytes from m_consumed on: read, not yet taken (an unfinished
    // line). They are not kept between looks but read again, since they may still change.
    std::size_t held = 0;
    for (;;) {
        const std::uint64_t at = m_consumed + held;
        // What the look saw is left; the file may have grown since, and the loop reads on to its
        // end.
        const std::uint64_t left = m_look.size > at ? m_look.size - at : 0;
        const auto want =
            static_cast<std::size_t>(std::clamp<std::uint64_t>(left, kMinRead, kChunk));
        m_buffer.resize(held + want);
        const std::int64_t n = ReadAt(fd, m_buffer.data() + held, want, at);
        if (n < 0) {
            Fail(State::Failed, SystemReason(static_cast<int>(-n)));
            return false;
        }
        if (n == 0) {
            return true;
        }
        const std::string_view data(m_buffer.data(), held + static_cast<std::size_t>(n));
        std::size_t taken = 0;
        if (m_skipping) {
            // The rest of an overlong line: hashed and passed over, never held.
            const std::size_t lf = data.find('\n');
            taken = lf == std::string_view::npos ? data.size() : lf + 1;
            Take(data.substr(0, taken), lf != std::string_view::npos);
            m_skipping = lf == std::string_view::npos;
        }
        taken += HandOn(data.substr(taken), listener);
        held = data.size() - taken;
        std::memmove(m_buffer.data(), m_buffer.data() + taken, held);
    }
}

std::size_t FileFollower::HandOn(std::string_view data, Listener& listener) {
    std::size_t run = 0;   // where the lines in m_lines start
    std::size_t start = 0; // where the next line starts
    const auto handOnRun = [&] {
        if (m_lines.empty()) {
            return;
        }
        const std::uint64_t first = m_line + 1;
        m_line += m_lines.size();
        Take(data.substr(run, start - run), true);
        listener.Lines(first, m_lines);
        m_lines.clear();
    };
    while (start < data.size()) {
        const std::size_t lf = data.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? data.size() : lf;
        if (end - start > kMaxLineBytes) {
            // Too long for a result line, ended or not: counted once and not held.
            handOnRun();
            const std::size_t through = lf == std::string_view::npos ? end : lf + 1;
            ++m_line;
            Take(data.substr(start, through - start), lf != std::string_view::npos);
            m_skipping = lf == std::string_view::npos;
            listener.Overlong(m_line, end - start);
            start = run = through;
            continue;
        }
        if (lf == std::string_view::npos) {
            break; // unfinished: waits for its line feed
        }
        m_lines.push_back(data.substr(start, lf - start));
        start = lf + 1;
    }
    handOnRun();
    return start;
}

void FileFollower::Take(std::string_view bytes, bool lineEnds) {
    m_hash.Add(bytes);
    m_consumed += bytes.size();
    if (lineEnds) {
        m_offset = m_consumed;
    }
}

void FileFollower::Restart(Listener& listener) {
    m_offset = 0;
    m_consumed = 0;
    m_line = 0;
    m_hash = StreamHash();
    m_skipping = false;
    listener.Restarted();
}

void FileFollower::Fail(State state, std::string reason) {
    m_state = state;
    m_reason = std::move(reason);
}

} // namespace standings
