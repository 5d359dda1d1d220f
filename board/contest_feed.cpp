#include "board/contest_feed.h"

#include <algorithm>
#include <utility>

namespace quelmar::board {

ContestFeed::ContestFeed(const std::vector<std::string>& files, standings::Options options,
                         FollowOptions follow, QObject* parent)
    : QObject(parent), m_live(files, options) {
    m_live.SetObserver(this);
    m_live.SetListener(this);
    m_newestTimer.setObjectName("newestTimer");
    m_newestTimer.setSingleShot(true);
    m_newestTimer.setInterval(kNewestMs);
    connect(&m_newestTimer, &QTimer::timeout, this, [this] {
        m_newestLit = false;
        Q_EMIT newestChanged();
    });
    m_movesTimer.setObjectName("rankMovesTimer");
    m_movesTimer.setSingleShot(true);
    connect(&m_movesTimer, &QTimer::timeout, this, [this] {
        Q_EMIT rankMovesEnded();
        startMovesTimer();
    });
    using Part = follow::LiveContest::Part;
    const auto driver = [&](const standings::FileFollower& followed, standings::FileId id,
                            Part part) {
        auto follower = std::make_unique<FileFollower>(
            followed,
            [this, id, part](FileFollower::Compare compare) { m_live.Look(id, compare, part); },
            follow);
        connect(follower.get(), &FileFollower::stateChanged, this, &ContestFeed::statusChanged);
        return follower;
    };
    for (std::size_t i = 0; i < m_live.Followers().size(); ++i) {
        const auto id = static_cast<standings::FileId>(i);
        m_followers.push_back(driver(m_live.Followers()[i], id, Part::File));
        m_journalFollowers.push_back(driver(m_live.JournalFollowers()[i], id, Part::Journal));
    }
}

ContestFeed::~ContestFeed() {
    m_live.SetObserver(nullptr);
    m_live.SetListener(nullptr);
}

void ContestFeed::start() {
    // The first reading of every file, as one batch (and no news), then the
    // watches and polls.
    m_live.Start();
    for (auto& follower : m_followers) {
        follower->watch();
    }
    for (auto& follower : m_journalFollowers) {
        follower->watch();
    }
    Q_EMIT statusChanged();
}

void ContestFeed::AboutToRankAfresh() {
    m_moves.beforeReset();
}

void ContestFeed::News(const std::vector<const standings::Entry*>& entries) {
    // Into the list at once, so the rows of the lines after move it; of a
    // batch only what the list keeps.
    const std::size_t from = entries.size() > kLatestCount ? entries.size() - kLatestCount : 0;
    std::vector<LatestEntry> fresh;
    fresh.reserve(entries.size() - from);
    for (std::size_t i = from; i < entries.size(); ++i) {
        fresh.push_back(latestOf(*entries[i]));
    }
    m_latest.insert(m_latest.begin(), fresh.rbegin(), fresh.rend());
    if (m_latest.size() > kLatestCount) {
        m_latest.resize(kLatestCount);
    }
}

void ContestFeed::Settled() {
    settleMoves();
    if (std::exchange(m_journalRead, false)) {
        // A correction moved its entry's row out and in again, and a withdrawal out: the
        // latest entries are found where they stand now, with the names and totals they show.
        findLatestRows();
        Q_EMIT latestChanged();
    }
}

void ContestFeed::JournalRead(standings::FileId /*file*/) {
    m_journalRead = true;
}

void ContestFeed::NewestCame() {
    m_newestLit = true;
    m_newestTimer.start();
    Q_EMIT entryArrived();
    Q_EMIT newestChanged();
    Q_EMIT latestChanged();
}

void ContestFeed::Restarted(standings::FileId file, bool newestWent) {
    // Its entries leave the list; what it holds now is no news.
    const auto fromFile = [file](const LatestEntry& e) { return e.source.file == file; };
    m_latest.erase(std::remove_if(m_latest.begin(), m_latest.end(), fromFile), m_latest.end());
    if (newestWent && m_newestLit) {
        Q_EMIT newestChanged();
    }
    Q_EMIT latestChanged();
}

void ContestFeed::Checked(standings::FileId /*file*/, bool fed) {
    if (fed) {
        Q_EMIT statusChanged(); // the counts of lines read
    }
}

LatestEntry ContestFeed::latestOf(const standings::Entry& entry) const {
    return {entry.Where(), m_live.Contest().RowOf(entry), std::string(entry.Name()),
            entry.TotalText()};
}

void ContestFeed::settleMoves() {
    for (const auto& [board, first] : m_moves.settle()) {
        Q_EMIT rankMovesMarked(board, first);
    }
    if (!m_movesTimer.isActive()) {
        startMovesTimer();
    }
}

void ContestFeed::startMovesTimer() {
    const std::optional<std::chrono::milliseconds> end = m_moves.nextEnd();
    if (end) {
        m_movesTimer.start(std::max(std::chrono::milliseconds(0), *end - m_moves.now()));
    }
}

bool ContestFeed::isNewest(const standings::Entry& entry) const {
    const std::optional<standings::Source>& newest = m_live.Newest();
    return m_newestLit && newest && entry.Where() == *newest;
}

std::optional<std::size_t> ContestFeed::newestRow() const {
    const std::optional<standings::Source>& newest = m_live.Newest();
    for (const LatestEntry& e : m_latest) {
        if (m_newestLit && newest && e.source == *newest) {
            return e.row;
        }
    }
    return std::nullopt;
}

void ContestFeed::findLatestRows() {
    std::size_t missing = 0;
    for (LatestEntry& e : m_latest) {
        e.row.reset();
        ++missing;
    }
    const std::size_t count = m_live.Contest().RowCount();
    for (std::size_t row = 0; row < count && missing > 0; ++row) {
        const standings::Entry& entry = *m_live.Contest().RowAt(row).entry;
        for (LatestEntry& e : m_latest) {
            if (!e.row && e.source == entry.Where()) {
                e.row = row;
                e.name = entry.Name();
                e.total = entry.TotalText();
                --missing;
            }
        }
    }
}

// Rows of the overall board move by one below an insertion or a removal; the
// entries the board tracks move with them.
namespace {

void Shift(std::optional<std::size_t>& row, std::size_t position, bool inserted) {
    if (!row) {
        return;
    }
    if (inserted) {
        *row += *row >= position ? 1 : 0;
    } else if (*row == position) {
        row.reset();
    } else if (*row > position) {
        --*row;
    }
}

} // namespace

void ContestFeed::RowAboutToBeInserted(int board, std::size_t position) {
    Q_EMIT rowAboutToBeInserted(board, position);
}

void ContestFeed::RowInserted(int board, std::size_t position) {
    m_moves.rowInserted(board, position);
    if (board == standings::Contest::kOverall) {
        for (LatestEntry& e : m_latest) {
            Shift(e.row, position, true);
        }
    }
    Q_EMIT rowInserted(board, position);
}

void ContestFeed::RowAboutToBeRemoved(int board, std::size_t position) {
    m_moves.rowAboutToBeRemoved(board, position);
    Q_EMIT rowAboutToBeRemoved(board, position);
}

void ContestFeed::RowRemoved(int board, std::size_t position) {
    m_moves.rowRemoved(board, position);
    if (board == standings::Contest::kOverall) {
        for (LatestEntry& e : m_latest) {
            Shift(e.row, position, false);
        }
    }
    Q_EMIT rowRemoved(board, position);
}

void ContestFeed::AboutToReset(int board) {
    Q_EMIT boardAboutToReset(board);
}

void ContestFeed::Reset(int board) {
    m_moves.reset(board);
    if (board == standings::Contest::kOverall) {
        findLatestRows();
    }
    Q_EMIT boardReset(board);
    if (board == standings::Contest::kOverall) {
        Q_EMIT latestChanged();
    }
}

void ContestFeed::ProblemsChanged() {
    Q_EMIT statusChanged();
}

} // namespace quelmar::board
