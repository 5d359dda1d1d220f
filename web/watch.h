// Told when a result file may have changed, by the system's change notifications (inotify on
// Linux, change notifications of the files' folders on Windows), so that the follower looks at
// once rather than at its next poll. The poll stays behind it: a folder that cannot be watched, a
// file reached by a link from elsewhere, or a notification lost, is seen there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelmar::web {

class FileWatch {
public:
    // `changed` runs on a thread of the watch's own, at every notification that concerns one of
    // the files (on Windows, anything in their folders); it must be quick and thread-safe.
    FileWatch(const std::vector<std::string>& files, std::function<void()> changed);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Folders watched: 0 when the system gave no notifications (the poll alone then).
    std::size_t Watched() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The folder a file's name is in, as the system takes it ("." for a bare name), and the name in
// it.
struct FolderAndName {
    std::string folder;
    std::string name;
};
FolderAndName SplitPath(const std::string& path);

} // namespace quelmar::web
