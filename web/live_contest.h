// A contest kept up to date from its result files: one standings::FileFollower per file, looked
// at when told (Look), and the newest entry, the one that came in last. Plain C++; one thread at
// a time.
#pragma once

#include "contest/contest.h"
#include "follow/file_follower.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelmar::web {

class LiveContest {
public:
    // Reads every file as it is now; a file that is not there yet is looked for at every Look.
    LiveContest(const std::vector<std::string>& files, standings::Options options);
    ~LiveContest();
    LiveContest(const LiveContest&) = delete;
    LiveContest& operator=(const LiveContest&) = delete;

    // Looks at every file once; true when anything read changed the contest.
    bool Look();

    const standings::Contest& Contest() const { return contest_; }
    const std::vector<standings::FileFollower>& Followers() const { return followers_; }

    // Where the newest entry stands, as a JSON pointer into what quelmar-standings --format json
    // writes: "/standings/N" (a ranked row) or "/superseded/N"; empty when there is none (no
    // entry yet, or its file was read again and no longer holds it). The newest is the entry
    // that came in last while following; before any did, the last one the files hold (the last
    // line of the last file that has entries).
    const std::string& NewestPointer() const { return newestPointer_; }

private:
    class Feed;

    void FindNewest();

    standings::Contest contest_;
    std::vector<standings::FileFollower> followers_;
    std::vector<std::unique_ptr<Feed>> feeds_;
    bool batching_ = false;
    bool changed_ = false;
    std::optional<standings::Source> newest_;
    std::string newestPointer_;
};

} // namespace quelmar::web
