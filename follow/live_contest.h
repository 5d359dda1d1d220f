// A contest kept up to date from its result files, as the live board and the live web page show
// it: one standings::FileFollower per file, looked at when a front end says (one file, or all of
// them), its lines ranked one by one, or in one batch when many come at once or the file is read
// again. Each file's journal (standings::JournalPathFor) is followed beside it, by a follower of
// its own: its records reach the contest as they are appended, and the rows they move move as a
// line's do; a journal that is not there is looked for at every look, as a file is, and is no
// problem. And the one rule of what is news and which entry is the newest, for every screen alike:
//
// - News is the entries of lines appended to a file while it is followed: not the first reading
//   of the files (Start), nor a file read again from its start (cut, replaced or corrected in
//   place), which holds what was there before or the same entries again. A file that was not
//   there at the start and comes while following is appended to: its lines are news.
// - The newest entry is the last of the news: the last entry of the last line appended (in a
//   look at every file, of the last file that brought news). It stays the newest until news
//   takes its place, or until its file is read again, which takes it with no other in its place.
// - A journal record is no news: it changes entries that were there (their values, their marks,
//   whether they stand), and makes no entry the newest nor takes the newest away.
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
        // Records of the file's journal reached the contest, or the journal is read again from
        // its start: entries may show other values or marks, stand or not; the rows that moved
        // were told to the observer, and Settled follows (at the end of the batch, in one).
        virtual void JournalRead(standings::FileId /*file*/) {}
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
    // What a look looks at: the result file, its journal, or the one and then the other. A
    // front end that is told of changes file by file (inotify) looks at each apart.
    enum class Part { Both, File, Journal };
    // Looks at one file now (FileFollower::Check), or at its journal: true when what it read
    // changed the contest.
    bool
    Look(standings::FileId file,
         standings::FileFollower::Compare compare = standings::FileFollower::Compare::IfChanged,
         Part part = Part::Both);
    // Looks at every file and its journal once, in their order: true when anything read changed
    // the contest.
    bool LookAll();

    const standings::Contest& Contest() const { return contest_; }
    // One for each file, in the files' order (a FileId is an index).
    const std::vector<standings::FileFollower>& Followers() const { return followers_; }
    // The followers of the files' journals, in the same order.
    const std::vector<standings::FileFollower>& JournalFollowers() const { return journals_; }
    // The newest entry; none before any news, or once its file was read again.
    const std::optional<standings::Source>& Newest() const { return newest_; }

private:
    class Feed;

    void OnLines(standings::FileId file, std::uint64_t firstLine,
                 const std::vector<std::string_view>& lines);
    void OnOverlong(standings::FileId file, std::uint64_t line, std::uint64_t bytes);
    void OnRestart(standings::FileId file);
    void OnJournalLines(standings::FileId file, std::uint64_t firstLine,
                        const std::vector<std::string_view>& lines);
    void OnJournalOverlong(standings::FileId file, std::uint64_t line, std::uint64_t bytes);
    void OnJournalRestart(standings::FileId file);
    // What is fed from now on is ranked once, at the end of this look.
    void BeginBatch();
    // The end of a look at `file`: a batch started in it is ranked.
    void OnChecked(standings::FileId file);
    // After a batch: the entries of the lines that came in it while following.
    void AnnounceBatchNews();

    standings::Contest contest_;
    std::vector<standings::FileFollower> followers_;
    std::vector<Feed> feeds_;
    std::vector<standings::FileFollower> journals_;
    std::vector<Feed> journalFeeds_;
    std::string journalText_; // a piece of a journal's lines, joined again for the contest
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
