#include "standings/command_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace standings::command {

void Show(std::string& text, std::size_t from) {
    std::replace_if(
        text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
}

std::string Shown(std::string_view text) {
    std::string shown(text);
    Show(shown);
    return shown;
}

// The temporary output file while it is written, for a signal or memory run out to remove.
static std::atomic<const char*> g_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

void RemoveTemporary() {
    if (const char* path = g_temporary.exchange(nullptr)) {
        ::unlink(path);
    }
}

extern "C" void OnSignal(int signal) {
    RemoveTemporary();
    ::raise(signal); // the default action, once this handler returns (SA_RESETHAND)
}

// An interrupted -o leaves no temporary file behind.
static void RemoveTemporaryOnSignals() {
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction old {};
        // What was ignored when the program started (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

Input Open(const std::string& path) {
    Input in{path == "-" ? kStandardInput : path,
             UniqueFd(path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                  : ::open(path.c_str(), O_RDONLY | O_CLOEXEC))};
    if (in.fd.Get() < 0) {
        throw Failure{path, errno};
    }
    if (::fstat(in.fd.Get(), &in.st) != 0) {
        throw Failure{in.name, errno};
    }
    if (S_ISDIR(in.st.st_mode)) {
        throw Failure{path, EISDIR};
    }
    if (S_ISREG(in.st.st_mode)) {
        in.start = std::max<off_t>(0, ::lseek(in.fd.Get(), 0, SEEK_CUR));
    }
    return in;
}

bool ReadInto(Contest& contest, const Input& in, std::span<char> buffer) {
    const FileId file = contest.AddFile(in.name);
    std::uint32_t nextLine = 1;
    std::size_t have = 0;        // bytes at the buffer's start: a line not yet ended
    std::uint64_t skipping = 0;  // else the bytes seen so far of an overlong line
    bool carriageReturn = false; // the last of them is a carriage return
    std::uint64_t read = 0;
    for (bool atEnd = false; !atEnd;) {
        const ssize_t n = ::read(in.fd.Get(), buffer.data() + have, buffer.size() - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Failure{in.name, errno};
        }
        atEnd = n == 0;
        have += static_cast<std::size_t>(n);
        read += static_cast<std::uint64_t>(n);
        std::string_view text(buffer.data(), have);
        if (skipping > 0) {
            const std::size_t lf = std::min(text.find('\n'), text.size());
            if (lf > 0) {
                skipping += lf;
                carriageReturn = text[lf - 1] == '\r';
            }
            if (lf == text.size() && !atEnd) {
                have = 0;
                continue;
            }
            // Its length as a line held whole would report it: without the carriage return.
            contest.SkipOverlong(file, nextLine++, skipping - (carriageReturn ? 1 : 0));
            skipping = 0;
            text.remove_prefix(std::min(lf + 1, text.size()));
        }
        const std::size_t taken = contest.FeedText(file, text, nextLine, atEnd);
        text.remove_prefix(taken);
        // One byte to spare for a carriage return, after a line as long as a line may be.
        if (text.size() > kMaxLineBytes + 1) {
            skipping = text.size();
            carriageReturn = text.back() == '\r';
            have = 0;
        } else {
            std::memmove(buffer.data(), text.data(), text.size());
            have = text.size();
        }
    }
    if (!S_ISREG(in.st.st_mode)) {
        return true;
    }
    // Growing is what a result file does as the score sheet appends; shrinking is not.
    struct stat now {};
    const auto size = [&in](const struct stat& st) {
        return static_cast<std::uint64_t>(std::max<off_t>(0, st.st_size - in.start));
    };
    return read >= size(in.st) && (::fstat(in.fd.Get(), &now) != 0 || size(now) >= read);
}

void WriteAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Failure{what, errno};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Straight into something that is not a regular file (/dev/stdout, a FIFO, a terminal): a
// rename would put a regular file in its place, and as root even over a device node.
static void WriteInPlace(const std::string& path, const Contest& contest,
                         const OutputOptions& options) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw Failure{path, errno};
    }
    try {
        WriteStandings(contest, options,
                       [&](std::string_view bytes) { WriteAll(fd, bytes, path); });
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) {
        throw Failure{path, errno};
    }
}

// The file a symbolic link names, through every link in turn, whether that file exists or not.
static std::string LinkTarget(const std::string& path) {
    std::string target = path;
    for (int links = 0; links <= 40; ++links) { // as many as the system follows
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return target;
        }
        std::string to(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
            if (n < 0) {
                throw Failure{path, errno};
            }
            if (static_cast<std::size_t>(n) < to.size()) {
                to.resize(static_cast<std::size_t>(n));
                break;
            }
            to.resize(2 * to.size());
        }
        const std::size_t slash = target.rfind('/');
        if (to.front() != '/' && slash != std::string::npos) {
            to.insert(0, target, 0, slash + 1); // relative to the link's folder
        }
        target = std::move(to);
    }
    throw Failure{path, ELOOP};
}

void WriteFile(const std::string& path, const Contest& contest, const OutputOptions& options) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        WriteInPlace(path, contest, options);
        return;
    }
    const std::string target = LinkTarget(path);
    std::string temp = target + ".XXXXXX";
    RemoveTemporaryOnSignals();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw Failure{path, errno};
    }
    // Known to the handlers only once it exists: a signal in between leaves it, but a name that
    // mkstemp tried and found taken is never removed.
    g_temporary.store(temp.c_str());
    const auto abandon = [&temp] {
        g_temporary.store(nullptr);
        ::unlink(temp.c_str());
    };
    try {
        WriteStandings(contest, options,
                       [&](std::string_view bytes) { WriteAll(fd, bytes, path); });
        // mkstemp makes the file private; an output file gets the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) {
            throw Failure{path, errno};
        }
        if (::close(fd) != 0) {
            const int error = errno;
            abandon();
            throw Failure{path, error};
        }
    } catch (...) {
        ::close(fd);
        abandon();
        throw;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        abandon();
        throw Failure{path, error};
    }
    g_temporary.store(nullptr);
}

void RefuseOverInput(const std::string& output, const std::vector<Input>& inputs) {
    struct stat st {};
    if (output.empty() || ::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    for (const Input& in : inputs) {
        if (in.st.st_dev == st.st_dev && in.st.st_ino == st.st_ino) {
            throw Failure{output, 0, "the output would replace the input file " + Shown(in.name)};
        }
    }
}

} // namespace standings::command
