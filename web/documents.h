// What the server hands out: documents made once and shared, never changed, so that a request
// only copies a pointer and a string. The standings' JSON is made on the follower's thread
// whenever the contest changes; requests on any thread take the latest.
#pragma once

#include "contest/stage.h"
#include "follow/live_contest.h"
#include "logic/song_table.h"

#include <array>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelmar::web {

struct Document {
    std::string body;
    std::string contentType;
    std::string etag;   // strong: a hash of the body (and of newest), quoted
    std::string newest; // for the standings: NewestPointer(live) when made
};
using DocumentPtr = std::shared_ptr<const Document>;

// The same bytes make the same tag, whenever and wherever they are made.
std::string StrongEtag(std::string_view body, std::string_view newest = {});

DocumentPtr MakeDocument(std::string body, std::string contentType);

// Where the live contest's newest entry stands, as a JSON pointer into what
// `quelmar-standings --format json` writes: "/standings/N" (a ranked row) or "/superseded/N";
// empty when there is none (see follow/live_contest.h for which entry is the newest).
std::string NewestPointer(const follow::LiveContest& live);

// Exactly what `quelmar-standings --format json` writes for the same contest, with --song
// when song >= 0, and the stage's --title and --advance; `newest` is NewestPointer(live), worked
// out once for the documents of a change.
DocumentPtr MakeStandings(const follow::LiveContest& live, const std::string& newest, int song = -1,
                          const standings::Stage& stage = {});

// Whether If-None-Match (a list of tags, or *) matches the tag: the weak comparison, as a GET
// asks for.
bool NoneMatchHits(std::string_view ifNoneMatch, std::string_view etag);

// The latest standings, the overall ones and the song boards asked for. One thread (the
// follower's) publishes; any thread reads.
class Standings {
public:
    static constexpr int kOverall = -1;

    // A song's board no one asked for in this long is no longer made: each made costs as much
    // as the standings, and clients could otherwise have all 62 made at every change for good.
    static constexpr std::chrono::seconds kSongKept{60};

    // The title and the cut every document carries.
    explicit Standings(standings::Stage stage = {}) : stage_(std::move(stage)) {}

    // The latest document of a board (kOverall or a song index). A song's board is made only
    // once someone asks for it, and then at every change for kSongKept after the last asking:
    // the first request waits for the follower's thread, up to `wait`; nullptr when it was not
    // made by then or Stop was called.
    DocumentPtr Get(int board, std::chrono::milliseconds wait = std::chrono::seconds(5));

    // The follower's side: sleeps up to `interval`, or less when a song's board is newly asked
    // for, Nudge or Stop is called; false once stopped.
    bool Wait(std::chrono::milliseconds interval);
    // A file may have changed (the system said so): the follower looks now. From any thread.
    void Nudge();
    // Makes what is asked for: everything when the contest changed, else only the song boards
    // asked for since, and publishes it.
    void Publish(const follow::LiveContest& live, bool changed);
    void Stop();

private:
    std::mutex mutex_;
    std::condition_variable made_;   // a document was published
    std::condition_variable wanted_; // a song's board was asked for
    DocumentPtr overall_;
    std::array<DocumentPtr, SONG_COUNT> songs_;
    std::bitset<SONG_COUNT> asked_;
    std::array<std::chrono::steady_clock::time_point, SONG_COUNT> lastAsked_{};
    bool newlyAsked_ = false;
    bool nudged_ = false;
    bool stopped_ = false;
    const standings::Stage stage_;
};

} // namespace quelmar::web
