// One board of the contest as a table: the overall standings (rank, name,
// total, the three songs with their percentages) or one song's board (rank,
// name, score, percentage). It mirrors the standings row by row, so a new
// line moves rows instead of resetting the view.
#pragma once

#include "contest/stage.h"

#include <QAbstractTableModel>

#include <optional>

namespace quelmar::board {

class ContestFeed;

class BoardTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // a song column's title
        NewestRole,                   // bool: the row of the newest entry
        TieBreakRole,                 // bool: the value shows 15 digits to part a tie
        SourceRole,                   // "file:line" of the entry
        WarnedRole,                   // bool: the entry's line has warnings
        RankMoveRole,  // int: places the row moved up (negative: down) lately; 0: none
        AdvancingRole, // bool: the row goes on to the next round (the standings, with a cut)
        CutRole,       // bool: the last row that goes on: the cut's line is below it
    };
    enum OverallColumn { Rank, Name, Total, Song1, Song2, Song3, OverallColumns };
    enum SongColumn { SongRank, SongName, SongScore, SongPercent, SongColumns };

    // board: standings::Contest::kOverall or a song index.
    BoardTableModel(ContestFeed& feed, int board, QObject* parent = nullptr);
    ~BoardTableModel() override;

    int board() const { return m_board; }
    void setBoard(int board);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The newest entry changed: its row and the one before repaint.
    void refreshNewest();

    // Whether a warned line's value carries its mark "※" (the organiser's; on by default).
    void setShowWarned(bool shown);
    // The cut of the standings; none by default.
    void setCut(std::optional<standings::Cut> cut);
    // Rows of the standings that advance; 0 without a cut or on a song's board.
    std::size_t advancingRows() const;

private:
    // The feed's changes of this model's board.
    void rowAboutToBeInserted(std::size_t position);
    void rowInserted(std::size_t position);
    void rowAboutToBeRemoved(std::size_t position);
    void rowRemoved(std::size_t position);
    void ranksChangedFrom(std::size_t position);
    void rankMovesChangedFrom(int first);

    ContestFeed& m_feed;
    int m_board;
    bool m_showWarned = true;
    std::optional<standings::Cut> m_cut;
};

} // namespace quelmar::board
