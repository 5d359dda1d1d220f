// A contest kept up to date from its result files, as the live board and the live web page show
// it: one standings::FileFollower per file, looked at when a front end says (one file, or all of
// them), its lines ranked one by one, or in one batch when many come at once or the file is read
// again. And the one rule of what is news and which entry is the newest, for every screen alike:
//
// - News is the entries of lines appended to a file while it is followed: not the first reading
//   of the files (Start), nor a file read again from its start (cut, replaced or corrected in
//   place), which holds what was there before or the same entries again. A file that was not
//   there at the start and comes while following is appended to: its lines are news.
// - The newest entry is the last of the news: the last entry of the last line appended (in a
//   look at every file, of the last file that brought news). It stays the newest until news
//   takes its place, or until its file is read again, which takes it with no other in its place.
//
// Plain C++; one thread at a time.
#pragma once

#include "contest/contest.h"
#include "follow/file_follower.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmar::follow {

class LiveContest {
public:
    // What a look does, told as it happens: every call comes from within Start, Look or LookAll,
    // in the order below for a change. Not to look again from here (such a look is ignored).
    class Listener {
    public:
        virtual ~Listener() = default;
        // Every board is about to be ranked afresh (a batch: many lines at once, or a file read
        // again), while the boards still hold their rows.
        virtual void AboutToRankAfresh() {}
        // Entries that came in while following, oldest first, valid during the call only. Outside
        // a batch a line's own, as soon as it is ranked and before the next line is fed; after a
        // batch, all of the batch's news at once.
        virtual void News(const std::vector<const standings::Entry*>& /*entries*/) {}
        // A change of the contest is whole: a run of lines ranked one by one, or a batch ranked.
        virtual void Settled() {}
        // A look brought news, and the last of it is Newest() now.
        virtual void NewestCame() {}
        // `file` is read again from its start: its entries are gone, and the newest with them
        // when it was one of them (`newestWent`).
        virtual void Restarted(standings::FileId /*file*/, bool /*newestWent*/) {}
        // A look at `file` is over; `fed`: lines of it reached the contest in that look.
        virtual void Checked(standings::FileId /*file*/, bool /*fed*/) {}
    };

    // Reads nothing yet: the observer and the listener are set first, then Start reads.
    LiveContest(const std::vector<std::string>& files, standings::Options options);
    ~LiveContest();
    LiveContest(const LiveContest&) = delete;
    LiveContest& operator=(const LiveContest&) = delete;

    // Not owned; nullptr for none.
    void SetListener(Listener* listener);
    // The contest's own observer, told of every row change (standings::Contest::SetObserver).
    void SetObserver(standings::Observer* observer);

    // Reads every file as it is now, as one batch ranked once, which is no news; a file that is
    // not there yet is looked for at every look. Once, before any look.
    void Start();
    // Looks at one file now (FileFollower::Check): true when what it read changed the contest.
    bool
    Look(standings::FileId file,
         standings::FileFollower::Compare compare = standings::FileFollower::Compare::IfChanged);
    // Looks at every file once, in their order: true when anything read changed the contest.
    bool LookAll();

    const standings::Contest& Contest() const { return contest_; }
    // One for each file, in the files' order (a FileId is an index).
    const std::vector<standings::FileFollower>& Followers() const { return followers_; }
    // The newest entry; none before any news, or once its file was read again.
    const std::optional<standings::Source>& Newest() const { return newest_; }

private:
    class Feed;

    void OnLines(standings::FileId file, std::uint64_t firstLine,
                 const std::vector<std::string_view>& lines);
    void OnOverlong(standings::FileId file, std::uint64_t line, std::uint64_t bytes);
    void OnRestart(standings::FileId file);
    // The end of a look at `file`: a batch started in it is ranked.
    void OnChecked(standings::FileId file);
    // After a batch: the entries of the lines that came in it while following.
    void AnnounceBatchNews();

    standings::Contest contest_;
    std::vector<standings::FileFollower> followers_;
    std::vector<Feed> feeds_;
    Listener* listener_;
    bool started_ = false; // the first reading is done: what comes now is news
    bool looking_ = false;
    // A file read again from its start brings no news until that reading ends.
    std::vector<bool> rereading_;
    bool batching_ = false;
    bool fed_ = false;       // in this look
    bool restarted_ = false; // in this look
    // Lines that came while following but were ranked in a batch.
    struct LineRange {
        standings::FileId file;
        std::uint32_t first;
        std::uint32_t last;
    };
    std::vector<LineRange> batchNews_;
    std::optional<standings::Source> newest_;
};

} // namespace quelmar::follow
