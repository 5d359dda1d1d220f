// quelmar-web: the standings of a contest, live, over HTTP.
//
// Exit status: 2 on a usage error or when it cannot listen; otherwise it serves until stopped.

#include "contest/journal.h"
#include "follow/live_contest.h"
#include "report/output.h"
#include "system/process.h"
#include "web/desk.h"
#include "web/documents.h"
#include "web/options.h"
#include "web/server.h"
#include "web/watch.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using quelmar::follow::LiveContest;
using State = standings::FileFollower::State;

constexpr const char* kProgram = "quelmar-web";

// How often the files are looked at when no change notification came (web/watch.h): a file the
// system cannot tell of is seen this late at most. A look at files that did not change costs a
// stat each: idle on a 1,000-line contest the program took 0.2 % of a core.
constexpr std::chrono::milliseconds kLookInterval{100};

// A file name as a terminal shows it safely: control characters as "?".
std::string Shown(std::string text) {
    standings::MaskControls(text);
    return text;
}

// Tells of a file that is not there yet, cannot be read, or is followed again after that; and
// of a journal that cannot be read (one that is not there is none yet, and no news).
class StateReport {
public:
    explicit StateReport(const LiveContest& live)
        : live_(live), states_(live.Followers().size(), State::Waiting),
          journalStates_(live.JournalFollowers().size(), State::Waiting) {}

    void Tell() {
        for (std::size_t i = 0; i < states_.size(); ++i) {
            const standings::FileFollower& f = live_.Followers()[i];
            const State now = f.GetState();
            if (now == states_[i]) {
                continue;
            }
            const std::string name = Shown(f.Path());
            if (now == State::Missing) {
                std::fprintf(stderr, "%s: %s: not there (yet); waiting for it\n", kProgram,
                             name.c_str());
            } else if (now == State::Failed) {
                TellFailed(f);
            } else if (now == State::Following && states_[i] != State::Waiting) {
                std::fprintf(stderr, "%s: %s: found, followed\n", kProgram, name.c_str());
            }
            states_[i] = now;
        }
        for (std::size_t i = 0; i < journalStates_.size(); ++i) {
            const standings::FileFollower& f = live_.JournalFollowers()[i];
            const State now = f.GetState();
            if (now == State::Failed && journalStates_[i] != State::Failed) {
                TellFailed(f);
            } else if (now == State::Following && journalStates_[i] == State::Failed) {
                std::fprintf(stderr, "%s: %s: read, followed\n", kProgram, Shown(f.Path()).c_str());
            }
            journalStates_[i] = now;
        }
    }

private:
    static void TellFailed(const standings::FileFollower& f) {
        std::fprintf(stderr, "%s: %s: cannot be read: %s; trying again\n", kProgram,
                     Shown(f.Path()).c_str(), Shown(f.Reason()).c_str());
    }

    const LiveContest& live_;
    std::vector<State> states_;
    std::vector<State> journalStates_;
};

int Run(int argc, char** argv) {
    const quelmar::web::ParsedCommandLine parsed = quelmar::web::ParseCommandLine(argc, argv);
    if (!parsed.options) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return std::fflush(stdout) == 0 ? parsed.exitStatus : 2;
    }
    const quelmar::web::WebOptions& options = *parsed.options;

    quelmar::web::Standings standings(options.stage);
    // The desk's key: printed once on standard output, for the organiser (or the score sheet
    // that started this program) alone, and never logged or put on a command line.
    std::unique_ptr<quelmar::web::Desk> desk;
    std::string token;
    if (options.desk) {
        std::string why;
        token = quelmar::web::NewDeskToken(why);
        if (token.empty()) {
            std::fprintf(stderr, "%s: no key for the desk: %s\n", kProgram, why.c_str());
            return 2;
        }
        desk = std::make_unique<quelmar::web::Desk>(token, [&standings] { standings.Nudge(); });
    }
    quelmar::web::Server server(standings, desk.get());
    // The port first: a taken one is told before a large contest is read. Connections wait in
    // the listen queue meanwhile.
    std::string why;
    if (!server.Listen(options.listen, why)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
        return 2;
    }

    LiveContest live(options.files, options.standings);
    live.Start();
    StateReport report(live);
    report.Tell();
    standings.Publish(live, true);

    quelmar::web::ListenAddress shown = options.listen;
    shown.port = server.Port();
    shown.last = 0; // the port taken, not the range it was taken from
    std::printf("%s: serving http://%s/ (the page), /overlay and /standings.json\n", kProgram,
                shown.Shown().c_str());
    if (shown.host == "0.0.0.0" || shown.host == "::") {
        std::printf("%s: on every address of this machine: open http://ADDRESS:%d/ with this "
                    "machine's address on the network\n",
                    kProgram, shown.port);
    }
    if (desk) {
        std::printf("desk: http://%s/desk#%s\n", shown.Shown().c_str(), token.c_str());
    }
    std::fflush(stdout);

    // The contest lives on this thread alone; requests read only what it publishes. It looks
    // when the system tells of a change, and at every kLookInterval.
    // The journals too: a desk's record reaches the pages as soon as a line does.
    std::vector<std::string> watched = options.files;
    for (const std::string& file : options.files) {
        watched.push_back(standings::JournalPathFor(file));
    }
    const quelmar::web::FileWatch watch(watched, [&standings] { standings.Nudge(); });
    std::thread follower([&] {
        std::size_t lines = live.Contest().GetSummary().lines;
        while (standings.Wait(kLookInterval)) {
            const bool changed = live.LookAll();
            report.Tell();
            standings.Publish(live, changed);
            if (changed) {
                server.Changed();
                // Fewer lines: a file was read again from its start, and what its old reading
                // and documents took goes back to the system (a file of 100 MB of garbage put
                // back to 20 lines left the program at 390 MB).
                const std::size_t now = live.Contest().GetSummary().lines;
                if (now < lines) {
                    quelmar::sys::GiveMemoryBack();
                }
                lines = now;
            }
            // The desk's requests, on the contest's thread, after the look: what they see is
            // the files as they are now. A record written wakes the next look at once.
            if (desk) {
                desk->AnswerWaiting(live);
            }
        }
    });
    const bool served = server.Serve();
    standings.Stop();
    follower.join();
    if (desk) {
        desk->Stop(); // what waits holds connections, which the server owns
    }
    if (!served) {
        std::fprintf(stderr, "%s: stopped accepting connections\n", kProgram);
        return 2;
    }
    return 0;
}

} // namespace

// The arguments in UTF-8 whatever the system's code page, so any file name can be given; on
// Windows the console shows the messages' UTF-8 while the program runs, and its own code page
// after.
int main(int argc, char** argv) {
    return quelmar::sys::Utf8Main(argc, argv, Run);
}
