// The contest a board shows: a Qt adapter over follow/'s live contest, which
// owns the standings, the followers and the one rule of what is news and which
// entry is the newest. What the board adds on top is here: the drivers that
// look at the files and their journals (inotify and a poll, each on its own),
// the newest entry's ten seconds of highlight, the latest five, the rank
// moves, and the signals. The table models mirror the standings' boards by its
// signals, row by row; the feed knows no model.
#pragma once

#include "board/file_follower.h"
#include "board/rank_moves.h"
#include "contest/contest.h"
#include "follow/live_contest.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelmar::board {

// One of the latest entries: where it came from and where it ranks now.
struct LatestEntry {
    standings::Source source;
    std::optional<std::size_t> row; // on the overall board; none once superseded
    std::string name;               // code page 932, as last seen on the board
    std::string total;              // as printed
};

class ContestFeed : public QObject,
                    private standings::Observer,
                    private follow::LiveContest::Listener {
    Q_OBJECT

public:
    static constexpr int kNewestMs = 10000; // how long the newest entry is highlighted
    static constexpr std::size_t kLatestCount = 5;

    ContestFeed(const std::vector<std::string>& files, standings::Options options,
                FollowOptions follow = {}, QObject* parent = nullptr);
    ~ContestFeed() override;

    // Reads every file as it is now, then follows them.
    void start();

    const standings::Contest& contest() const { return m_live.Contest(); }
    const std::vector<std::unique_ptr<FileFollower>>& followers() const { return m_followers; }
    // The drivers of the files' journals, in the same order: followed as the files are.
    const std::vector<std::unique_ptr<FileFollower>>& journalFollowers() const {
        return m_journalFollowers;
    }

    // The live contest's newest entry (see follow/live_contest.h), for
    // kNewestMs after it came.
    bool isNewest(const standings::Entry& entry) const;
    std::optional<std::size_t> newestRow() const;
    // Newest first.
    const std::vector<LatestEntry>& latest() const { return m_latest; }
    // Places the row of `board` moved up (negative: down) in the change that
    // last moved it, for RankMoves::kShownFor; 0 otherwise.
    int rankMove(int board, std::size_t row) const { return m_moves.at(board, row); }
    // For tests: the clock the marks' time is told by.
    void setClock(RankMoves::Clock clock) { m_moves.setClock(std::move(clock)); }

Q_SIGNALS:
    // A board's rows change (board: standings::Contest::kOverall or a song).
    // After an insertion or removal, the rows from the run of equal values
    // ending at the row before it on may have changed too.
    void rowAboutToBeInserted(int board, std::size_t position);
    void rowInserted(int board, std::size_t position);
    void rowAboutToBeRemoved(int board, std::size_t position);
    void rowRemoved(int board, std::size_t position);
    void boardAboutToReset(int board);
    void boardReset(int board);

    // An entry came in while following (also when it ranks nowhere).
    void entryArrived();
    void newestChanged();
    void latestChanged();
    // Rows of `board` from `first` on got a mark of their move.
    void rankMovesMarked(int board, std::size_t first);
    // Marks' time is up: every board may show fewer.
    void rankMovesEnded();
    // A file's state, the problems or the counts changed.
    void statusChanged();

private:
    LatestEntry latestOf(const standings::Entry& entry) const;
    void findLatestRows();
    // A change is whole: the rows that moved get their marks.
    void settleMoves();
    void startMovesTimer();

    // follow::LiveContest::Listener
    void AboutToRankAfresh() override;
    void News(const std::vector<const standings::Entry*>& entries) override;
    void Settled() override;
    void NewestCame() override;
    void Restarted(standings::FileId file, bool newestWent) override;
    void JournalRead(standings::FileId file) override;
    void Checked(standings::FileId file, bool fed) override;

    // standings::Observer
    void RowAboutToBeInserted(int board, std::size_t position) override;
    void RowInserted(int board, std::size_t position) override;
    void RowAboutToBeRemoved(int board, std::size_t position) override;
    void RowRemoved(int board, std::size_t position) override;
    void AboutToReset(int board) override;
    void Reset(int board) override;
    void ProblemsChanged() override;

    follow::LiveContest m_live;
    std::vector<std::unique_ptr<FileFollower>> m_followers;
    std::vector<std::unique_ptr<FileFollower>> m_journalFollowers;
    // Records were read since the last settle: the latest entries' rows are found again then.
    bool m_journalRead = false;
    bool m_newestLit = false; // the live contest's newest, within kNewestMs of its coming
    QTimer m_newestTimer{this};
    std::vector<LatestEntry> m_latest;
    RankMoves m_moves{m_live.Contest()};
    QTimer m_movesTimer{this};
};

} // namespace quelmar::board
