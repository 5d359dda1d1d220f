// The files of quelmar-standings on POSIX systems.
#include "standings/command_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

namespace standings::command {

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
    if (!in.fd) {
        throw Failure{path, errno};
    }
    struct stat st {};
    if (::fstat(in.fd.Get(), &st) != 0) {
        throw Failure{in.name, errno};
    }
    if (S_ISDIR(st.st_mode)) {
        throw Failure{path, EISDIR};
    }
    in.regular = S_ISREG(st.st_mode);
    in.size = static_cast<std::uint64_t>(std::max<off_t>(0, st.st_size));
    in.device = st.st_dev;
    in.inode = st.st_ino;
    if (in.regular) {
        in.start =
            static_cast<std::uint64_t>(std::max<off_t>(0, ::lseek(in.fd.Get(), 0, SEEK_CUR)));
    }
    return in;
}

namespace system {

std::size_t Read(const Input& in, char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(in.fd.Get(), data, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw Failure{in.name, errno};
        }
    }
}

bool SizeNow(const Input& in, std::uint64_t& size) {
    struct stat now {};
    if (::fstat(in.fd.Get(), &now) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(std::max<off_t>(0, now.st_size));
    return true;
}

} // namespace system

UniqueFd::Native StandardOutput() {
    return STDOUT_FILENO;
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}

void WriteAll(UniqueFd::Native fd, std::string_view bytes, const std::string& what) {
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
        WriteOutput(contest, options, [&](std::string_view bytes) { WriteAll(fd, bytes, path); });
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
        WriteOutput(contest, options, [&](std::string_view bytes) { WriteAll(fd, bytes, path); });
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
        if (in.device == st.st_dev && in.inode == st.st_ino) {
            throw Failure{output, 0, "the output would replace the input file " + Shown(in.name)};
        }
    }
}

} // namespace standings::command
