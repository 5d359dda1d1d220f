// The contest a board shows: the standings of its result files, fed line by
// line by one follower per file, with what the board adds on top (the newest
// entry, the latest five, each file's state). The table models mirror the
// standings' boards by its signals, row by row; the feed knows no model.
#pragma once

#include "board/file_follower.h"
#include "board/rank_moves.h"
#include "contest/contest.h"

#include <QElapsedTimer>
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

class ContestFeed : public QObject, private standings::Observer {
    Q_OBJECT

public:
    static constexpr int kNewestMs = 10000; // how long the newest entry is highlighted
    static constexpr std::size_t kLatestCount = 5;

    ContestFeed(const std::vector<std::string>& files, standings::Options options,
                FollowOptions follow = {}, QObject* parent = nullptr);
    ~ContestFeed() override;

    // Reads every file as it is now, then follows them.
    void start();

    const standings::Contest& contest() const { return m_contest; }
    const std::vector<std::unique_ptr<FileFollower>>& followers() const { return m_followers; }

    // The entry that came last while following, for kNewestMs; not the ones
    // read when the board opened.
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
    void onLines(standings::FileId file, std::uint64_t firstLine,
                 const std::vector<std::string_view>& lines);
    void onOverlong(standings::FileId file, std::uint64_t line, std::uint64_t bytes);
    void onRestart(standings::FileId file);
    void onChecked(standings::FileId file);
    LatestEntry latestOf(const standings::Entry& entry) const;
    void findLatestRows();
    // Makes `fresh` (oldest first) the newest entries; false when it is empty.
    bool addLatest(std::vector<LatestEntry> fresh);
    void announce();
    // After a batch: the entries of the lines that came in it.
    void announceBatchNews();
    // A change is whole: the rows that moved get their marks.
    void settleMoves();
    void startMovesTimer();

    // standings::Observer
    void RowAboutToBeInserted(int board, std::size_t position) override;
    void RowInserted(int board, std::size_t position) override;
    void RowAboutToBeRemoved(int board, std::size_t position) override;
    void RowRemoved(int board, std::size_t position) override;
    void AboutToReset(int board) override;
    void Reset(int board) override;
    void ProblemsChanged() override;

    standings::Contest m_contest;
    std::vector<std::unique_ptr<FileFollower>> m_followers;
    bool m_started = false; // the first reading is done: what comes now is news
    // A file read again from its start brings no news until that reading ends.
    std::vector<bool> m_rereading;
    bool m_batching = false;
    bool m_fedSinceCheck = false;
    // Lines that came while following but were ranked in a batch.
    struct LineRange {
        standings::FileId file;
        std::uint32_t first;
        std::uint32_t last;
    };
    std::vector<LineRange> m_batchNews;
    std::optional<standings::Source> m_newest;
    QTimer m_newestTimer{this};
    std::vector<LatestEntry> m_latest;
    RankMoves m_moves{m_contest};
    QTimer m_movesTimer{this};
};

} // namespace quelmar::board
