// The organiser's desk (quelmar-web --desk): a JSON API to correct, withdraw, reinstate, verify
// and undo entries, each action one record appended to the journal beside the entry's result file
// (follow/journal_append.h), never a write to the result file itself. The contest belongs to the
// follower's thread: requests wait here until that thread answers them between its looks, so the
// contest is never read from two threads.
#pragma once

#include "follow/live_contest.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quelmar::web {

struct DeskRequest {
    std::string route;               // "entries", "history", "preview", "actions"
    std::optional<std::string> name; // history's ?name=, decoded
    std::string body;                // preview's and actions' JSON
};

struct DeskAnswer {
    unsigned status = 200;
    std::string body; // JSON, UTF-8; {"error": TEXT} in Japanese when refused
};

// 32 bytes from the system's random source as 64 hexadecimal digits; "" with why when the system
// gave none.
std::string NewDeskToken(std::string& why);

class Desk {
public:
    // `wake` makes the follower's thread look now (Standings::Nudge).
    Desk(std::string token, std::function<void()> wake);

    // Whether an Authorization header's value is "Bearer TOKEN": compared in a time that depends
    // on the token's length only, so that the time of a refusal tells nothing of the token.
    bool Admits(std::string_view authorization) const;

    // From any thread: `done` is called on the follower's thread with the answer.
    void Ask(DeskRequest request, std::function<void(DeskAnswer)> done);
    // The follower's thread, after a look: answers every request waiting. True when a record was
    // written (the journal is to be looked at again).
    bool AnswerWaiting(const follow::LiveContest& live);
    // Drops what waits unanswered (the server is stopping).
    void Stop();

    // The answer to one request, on the thread that owns the contest. `written`: the records
    // written so far (id -> journal), which an undo may name before the contest read them back.
    static DeskAnswer Answer(const follow::LiveContest& live, const DeskRequest& request,
                             std::map<std::string, std::string>& written);

private:
    struct Waiting {
        DeskRequest request;
        std::function<void(DeskAnswer)> done;
    };
    const std::string expected_; // "Bearer TOKEN"
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<Waiting> waiting_;
    bool stopped_ = false;
    std::map<std::string, std::string> written_; // the follower's thread's alone
};

} // namespace quelmar::web
