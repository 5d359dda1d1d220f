#include "board/board_table_model.h"

#include "board/contest_feed.h"
#include "logic/cp932.h"

#include <cstdint>

namespace quelmar::board {

namespace {

QString FromCp932(std::string_view bytes) {
    return QString::fromStdString(Cp932ToUtf8(bytes));
}

} // namespace

BoardTableModel::BoardTableModel(ContestFeed& feed, int board, QObject* parent)
    : QAbstractTableModel(parent), m_feed(feed), m_board(board) {
    // Each change only for the model of its board.
    const auto mine = [this](void (BoardTableModel::*change)(std::size_t)) {
        return [this, change](int changed, std::size_t position) {
            if (changed == m_board) {
                (this->*change)(position);
            }
        };
    };
    connect(&feed, &ContestFeed::rowAboutToBeInserted, this,
            mine(&BoardTableModel::rowAboutToBeInserted));
    connect(&feed, &ContestFeed::rowInserted, this, mine(&BoardTableModel::rowInserted));
    connect(&feed, &ContestFeed::rowAboutToBeRemoved, this,
            mine(&BoardTableModel::rowAboutToBeRemoved));
    connect(&feed, &ContestFeed::rowRemoved, this, mine(&BoardTableModel::rowRemoved));
    connect(&feed, &ContestFeed::boardAboutToReset, this, [this](int changed) {
        if (changed == m_board) {
            beginResetModel();
        }
    });
    connect(&feed, &ContestFeed::boardReset, this, [this](int changed) {
        if (changed == m_board) {
            endResetModel();
        }
    });
    connect(&feed, &ContestFeed::rankMovesMarked, this, [this](int changed, std::size_t first) {
        if (changed == m_board) {
            rankMovesChangedFrom(int(first));
        }
    });
    connect(&feed, &ContestFeed::rankMovesEnded, this, [this] { rankMovesChangedFrom(0); });
}

BoardTableModel::~BoardTableModel() = default;

void BoardTableModel::setBoard(int board) {
    if (board == m_board) {
        return;
    }
    beginResetModel();
    m_board = board;
    endResetModel();
}

int BoardTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_feed.contest().RowCount(m_board));
}

int BoardTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return m_board == standings::Contest::kOverall ? int(OverallColumns) : int(SongColumns);
}

QVariant BoardTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const standings::Contest& contest = m_feed.contest();
    const standings::Row row = contest.RowAt(static_cast<std::size_t>(index.row()), m_board);
    const standings::Entry& entry = *row.entry;
    const bool overall = m_board == standings::Contest::kOverall;
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == Rank) {
            return QString::number(row.rank);
        }
        if (column == Name) {
            return FromCp932(entry.Name());
        }
        if (overall && column != Total) {
            return QString::fromStdString(entry.PercentText(column - Song1));
        }
        if (!overall && column == SongScore) {
            return QString::number(entry.Score(row.slot));
        }
        // A line that does not check is marked; the problem list says why.
        return QString::fromStdString(row.valueText) +
               (entry.Warned() && m_showWarned ? QStringLiteral("※") : QString());
    case TitleRole:
        if (overall && column >= Song1) {
            return FromCp932(entry.Title(column - Song1));
        }
        return {};
    case NewestRole:
        return m_feed.isNewest(entry);
    case WarnedRole:
        return entry.Warned();
    case RankMoveRole:
        return m_feed.rankMove(m_board, std::size_t(index.row()));
    case AdvancingRole:
        return std::size_t(index.row()) < advancingRows();
    case CutRole:
        return m_cut && std::size_t(index.row()) + 1 == advancingRows();
    case TieBreakRole:
        return row.tieBreak && column == (overall ? int(Total) : int(SongPercent));
    case SourceRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(contest.Where(entry.Where()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column == Name ? Qt::AlignLeft | Qt::AlignVCenter
                                                  : Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant BoardTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(section == Name ? Qt::AlignLeft | Qt::AlignVCenter
                                                   : Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    static const char* const overall[] = {"順位", "名前", "合計", "1曲目", "2曲目", "3曲目"};
    static const char* const song[] = {"順位", "名前", "スコア", "達成率"};
    if (m_board == standings::Contest::kOverall) {
        return section >= 0 && section < OverallColumns ? QString::fromUtf8(overall[section])
                                                        : QVariant();
    }
    return section >= 0 && section < SongColumns ? QString::fromUtf8(song[section]) : QVariant();
}

void BoardTableModel::setShowWarned(bool shown) {
    if (shown != m_showWarned) {
        m_showWarned = shown;
        ranksChangedFrom(0);
    }
}

void BoardTableModel::setCut(std::optional<standings::Cut> cut) {
    m_cut = cut;
    ranksChangedFrom(0);
}

std::size_t BoardTableModel::advancingRows() const {
    return m_cut && m_board == standings::Contest::kOverall
               ? standings::AdvancingRows(m_feed.contest(), *m_cut)
               : 0;
}

void BoardTableModel::rowAboutToBeInserted(std::size_t position) {
    beginInsertRows({}, int(position), int(position));
}

void BoardTableModel::rowInserted(std::size_t position) {
    endInsertRows();
    ranksChangedFrom(position);
}

void BoardTableModel::rowAboutToBeRemoved(std::size_t position) {
    beginRemoveRows({}, int(position), int(position));
}

void BoardTableModel::rowRemoved(std::size_t position) {
    endRemoveRows();
    ranksChangedFrom(position);
}

void BoardTableModel::ranksChangedFrom(std::size_t position) {
    // Every row below has moved by one rank. The row before now has another
    // value next to it, so it may show its tie-break digits or lose them, and
    // so may the rows of its value above it, which decide that as one: those
    // are the rows of its rank.
    const standings::Contest& contest = m_feed.contest();
    std::size_t first = position > 0 ? position - 1 : 0;
    // A cut by percentage moves with the number of rows, above the change too.
    if (m_cut) {
        first = 0;
    }
    if (first < contest.RowCount(m_board)) {
        const std::uint32_t rank = contest.RowAt(first, m_board).rank;
        while (first > 0 && contest.RowAt(first - 1, m_board).rank == rank) {
            --first;
        }
    }
    const int last = rowCount() - 1;
    if (int(first) <= last) {
        Q_EMIT dataChanged(index(int(first), 0), index(last, columnCount() - 1));
    }
}

void BoardTableModel::rankMovesChangedFrom(int first) {
    const int last = rowCount() - 1;
    if (first <= last) {
        Q_EMIT dataChanged(index(first, Rank), index(last, Rank), {RankMoveRole});
    }
}

void BoardTableModel::refreshNewest() {
    const int last = rowCount() - 1;
    if (last >= 0) {
        Q_EMIT dataChanged(index(0, 0), index(last, columnCount() - 1), {NewestRole});
    }
}

} // namespace quelmar::board
