// A file the system has open, owned by one object: closed when the owner goes, handed on only by
// a move. On POSIX a file descriptor (-1 is "none"), on Windows a HANDLE (null is "none", and so
// is INVALID_HANDLE_VALUE, which CreateFileW answers on failure).
#pragma once

#include <cstdint>
#include <utility>

namespace quelmar::sys {

class UniqueFd {
public:
#ifdef _WIN32
    using Native = void*;
    static constexpr Native kNone = nullptr;
#else
    using Native = int;
    static constexpr Native kNone = -1;
#endif

    UniqueFd() = default;
    explicit UniqueFd(Native fd) : fd_(Valid(fd) ? fd : kNone) {}
    ~UniqueFd() {
        Reset();
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    Native Get() const {
        return fd_;
    }
    explicit operator bool() const {
        return fd_ != kNone;
    }
    // Gives the descriptor up without closing it.
    Native Release() {
        return std::exchange(fd_, kNone);
    }
    // Closes the one held (an error of close is of no use to a reader: the descriptor is gone
    // either way) and holds `fd` instead.
    void Reset(Native fd = kNone) {
        if (fd_ != kNone) {
            Close(fd_);
        }
        fd_ = Valid(fd) ? fd : kNone;
    }

private:
    // close or CloseHandle, kept out of this header so that the system's headers (and
    // <windows.h>'s macros) stay out of every file that holds a descriptor.
    static void Close(Native fd) noexcept;

    static bool Valid(Native fd) {
#ifdef _WIN32
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): INVALID_HANDLE_VALUE is -1
        return fd != nullptr && reinterpret_cast<std::intptr_t>(fd) != -1;
#else
        return fd >= 0;
#endif
    }

    Native fd_ = kNone;
};

} // namespace quelmar::sys
