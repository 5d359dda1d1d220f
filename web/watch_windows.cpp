// The watch on Windows: a change notification on each of the files' folders (a name made,
// removed or renamed, a size or a time of last write changed), which tells that something in
// the folder changed, not what: any change there is a look at the files.
#include "web/watch.h"

#include "system/text.h"

#include <set>
#include <thread>
#include <vector>

#include <windows.h>

namespace quelmar::web {

struct FileWatch::Impl {
    std::function<void()> changed;
    HANDLE stop = nullptr;             // set: the thread ends
    std::vector<HANDLE> notifications; // one per folder
    std::thread thread;

    void Run();
};

void FileWatch::Impl::Run() {
    std::vector<HANDLE> waited = notifications;
    waited.push_back(stop);
    for (;;) {
        const DWORD got = ::WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(),
                                                   FALSE, INFINITE);
        if (got < WAIT_OBJECT_0 || got >= WAIT_OBJECT_0 + waited.size() ||
            waited[got - WAIT_OBJECT_0] == stop) {
            return; // stopping, or waiting failed: the poll behind it goes on
        }
        // Asked again before the look, so a change during it is told too.
        if (!::FindNextChangeNotification(waited[got - WAIT_OBJECT_0])) {
            return;
        }
        changed();
    }
}

FileWatch::FileWatch(const std::vector<std::string>& files, std::function<void()> changed)
    : impl_(std::make_unique<Impl>()) {
    impl_->changed = std::move(changed);
    impl_->stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (impl_->stop == nullptr) {
        return;
    }
    std::set<std::wstring> folders;
    for (const std::string& file : files) {
        folders.insert(quelmar::sys::Widen(SplitPath(file).folder));
    }
    for (const std::wstring& folder : folders) {
        // The stop event takes one of the handles a wait may have; further folders, the poll.
        if (impl_->notifications.size() + 1 >= MAXIMUM_WAIT_OBJECTS) {
            break;
        }
        const HANDLE h = ::FindFirstChangeNotificationW(
            folder.c_str(), FALSE,
            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
        if (h != INVALID_HANDLE_VALUE) {
            impl_->notifications.push_back(h);
        }
    }
    if (!impl_->notifications.empty()) {
        impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
    }
}

FileWatch::~FileWatch() {
    if (impl_->thread.joinable()) {
        ::SetEvent(impl_->stop);
        impl_->thread.join();
    }
    for (const HANDLE h : impl_->notifications) {
        ::FindCloseChangeNotification(h);
    }
    if (impl_->stop != nullptr) {
        ::CloseHandle(impl_->stop);
    }
}

std::size_t FileWatch::Watched() const {
    return impl_->thread.joinable() ? impl_->notifications.size() : 0;
}

} // namespace quelmar::web
