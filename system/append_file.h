// Appending whole records to a file that more than one program appends to (a result file's
// journal): whole or not at all, one writer at a time, on the disk before the call returns. The
// system's calls are in append_file_posix.cpp and append_file_windows.cpp.
#pragma once

#include <string>
#include <string_view>

namespace quelmar::sys {

// How long an append waits for another writer's lock before it gives up: a writer holds it for
// one write and a flush, far less than this.
inline constexpr int kAppendLockWaitMs = 5000;

// Appends `bytes` to the file at `path` (UTF-8 on Windows), made when missing. Under the
// exclusive lock the score sheet takes on a result file (flock on POSIX, LockFileEx over the whole
// file on Windows), so two writers never interleave; at the file's end in one write (more only
// after a short one); flushed to the disk, and a new file's folder too, before it returns. A file
// whose last byte is no line feed (a write cut short by a crash) gets one first, so that the
// bytes start a line of their own. A write or flush that fails is cut off again: the file is as it
// was. Returns "" once the bytes are stored, else why not (the system's text).
std::string AppendWhole(const std::string& path, std::string_view bytes);

// Now in local time, ISO 8601 with its offset from UTC: "2026-03-14T15:09:26+09:00".
std::string LocalTimeNow();

} // namespace quelmar::sys
