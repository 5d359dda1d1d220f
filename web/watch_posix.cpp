// The watch on Linux: inotify on the files' folders, so a file made, replaced, renamed into place
// or cut is seen as well as one appended to, and a file not there yet costs no watch of its own.
#include "web/watch.h"

#include "system/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace quelmar::web {

namespace {

// What a folder's watch is told of: a file's content, its making, removal and renaming, and
// the folder itself going.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

struct FileWatch::Impl {
    std::function<void()> changed;
    quelmar::sys::UniqueFd inotify;
    quelmar::sys::UniqueFd wakeRead; // a byte here, or its other end closed: stop
    quelmar::sys::UniqueFd wakeWrite;
    std::map<int, std::set<std::string>> names; // watch -> the files' names in its folder
    std::thread thread;

    void Run();
    // Whether any of the events read concerns a file of the contest.
    bool Concerns(const char* events, std::size_t size) const;
};

bool FileWatch::Impl::Concerns(const char* events, std::size_t size) const {
    bool any = false;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
        inotify_event e{};
        std::memcpy(&e, events + at, sizeof e);
        const char* name = events + at + sizeof e;
        at += sizeof e + e.len;
        if ((e.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
            any = true; // events lost, or the folder gone: look at everything
            continue;
        }
        const auto folder = names.find(e.wd);
        if (folder != names.end() && e.len > 0 &&
            folder->second.count(std::string(name, ::strnlen(name, e.len))) > 0) {
            any = true;
        }
    }
    return any;
}

void FileWatch::Impl::Run() {
    alignas(inotify_event) char events[16 << 10];
    for (;;) {
        pollfd fds[2]{};
        fds[0].fd = inotify.Get();
        fds[0].events = POLLIN;
        fds[1].fd = wakeRead.Get();
        fds[1].events = POLLIN;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // the poll behind it goes on
        }
        if (fds[1].revents != 0) {
            return;
        }
        bool concerns = false;
        for (;;) {
            const ssize_t got = ::read(inotify.Get(), events, sizeof events);
            if (got <= 0) {
                break; // EAGAIN: all read
            }
            concerns = Concerns(events, static_cast<std::size_t>(got)) || concerns;
        }
        if (concerns) {
            changed();
        }
    }
}

FileWatch::FileWatch(const std::vector<std::string>& files, std::function<void()> changed)
    : impl_(std::make_unique<Impl>()) {
    impl_->changed = std::move(changed);
    impl_->inotify = quelmar::sys::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    int wake[2];
    if (!impl_->inotify || ::pipe2(wake, O_CLOEXEC) != 0) {
        return;
    }
    impl_->wakeRead = quelmar::sys::UniqueFd(wake[0]);
    impl_->wakeWrite = quelmar::sys::UniqueFd(wake[1]);
    for (const std::string& file : files) {
        const FolderAndName where = SplitPath(file);
        // A folder that is not there yet, or cannot be watched, is left to the poll.
        const int watch = ::inotify_add_watch(impl_->inotify.Get(), where.folder.c_str(), kEvents);
        if (watch >= 0) {
            impl_->names[watch].insert(where.name);
        }
    }
    if (!impl_->names.empty()) {
        impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
    }
}

FileWatch::~FileWatch() {
    if (impl_->thread.joinable()) {
        impl_->wakeWrite.Reset(); // the thread's poll sees the pipe's end close
        impl_->thread.join();
    }
}

std::size_t FileWatch::Watched() const {
    return impl_->thread.joinable() ? impl_->names.size() : 0;
}

} // namespace quelmar::web
