#include "web/watch.h"

namespace quelmar::web {

FolderAndName SplitPath(const std::string& path) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\");
    // "C:name" is a name in the drive's current folder.
    if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') {
        return {path.substr(0, 2), path.substr(2)};
    }
#else
    const auto slash = path.rfind('/');
#endif
    if (slash == std::string::npos) {
        return {".", path};
    }
    // "/name": the root itself.
    return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace quelmar::web
