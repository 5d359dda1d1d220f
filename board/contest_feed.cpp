#include "board/contest_feed.h"

#include <QFile>

#include <algorithm>
#include <tuple>

namespace quelmar::board {

namespace {

// More lines than this in one piece are ranked once at the end rather than
// one by one.
constexpr std::size_t kBatchLines = 64;

bool SameSource(const standings::Source& a, const standings::Source& b) {
    return a.file == b.file && a.line == b.line && a.part == b.part;
}

} // namespace

ContestFeed::ContestFeed(const std::vector<std::string>& files, standings::Options options,
                         FollowOptions follow, QObject* parent)
    : QObject(parent), m_contest(options) {
    m_contest.SetObserver(this);
    m_newestTimer.setObjectName("newestTimer");
    m_newestTimer.setSingleShot(true);
    m_newestTimer.setInterval(kNewestMs);
    connect(&m_newestTimer, &QTimer::timeout, this, [this] {
        m_newest.reset();
        Q_EMIT newestChanged();
    });
    m_movesTimer.setObjectName("rankMovesTimer");
    m_movesTimer.setSingleShot(true);
    connect(&m_movesTimer, &QTimer::timeout, this, [this] {
        Q_EMIT rankMovesEnded();
        startMovesTimer();
    });
    for (const std::string& name : files) {
        const standings::FileId id = m_contest.AddFile(name);
        auto follower = std::make_unique<FileFollower>(
            QFile::decodeName(QByteArray::fromStdString(name)), follow);
        connect(follower.get(), &FileFollower::linesRead, this,
                [this, id](std::uint64_t first, const std::vector<std::string_view>& lines) {
                    onLines(id, first, lines);
                });
        connect(
            follower.get(), &FileFollower::overlongLine, this,
            [this, id](std::uint64_t line, std::uint64_t bytes) { onOverlong(id, line, bytes); });
        connect(follower.get(), &FileFollower::restarted, this, [this, id] { onRestart(id); });
        connect(follower.get(), &FileFollower::checked, this, [this, id] { onChecked(id); });
        connect(follower.get(), &FileFollower::stateChanged, this, &ContestFeed::statusChanged);
        m_followers.push_back(std::move(follower));
    }
    m_rereading.assign(m_followers.size(), false);
}

ContestFeed::~ContestFeed() {
    m_contest.SetObserver(nullptr);
}

void ContestFeed::start() {
    // The first reading of every file is one batch: ranked once, no news.
    m_contest.BeginBatch();
    m_batching = true;
    for (auto& follower : m_followers) {
        follower->start();
    }
    m_batching = false;
    m_contest.EndBatch();
    settleMoves(); // where moves count from: what was there is no move
    m_started = true;
    Q_EMIT statusChanged();
}

void ContestFeed::onLines(standings::FileId file, std::uint64_t firstLine,
                          const std::vector<std::string_view>& lines) {
    const bool news = m_started && !m_rereading[file];
    m_fedSinceCheck = true;
    if (!m_batching && (!news || lines.size() > kBatchLines)) {
        m_moves.beforeReset();
        m_contest.BeginBatch();
        m_batching = true;
    }
    if (m_batching && news && !lines.empty()) {
        // Ranked once when this look at the file ends; the news is found then.
        m_batchNews.push_back({file, static_cast<std::uint32_t>(firstLine),
                               static_cast<std::uint32_t>(firstLine + lines.size() - 1)});
    }
    bool arrived = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = static_cast<std::uint32_t>(firstLine + i);
        const std::vector<const standings::Entry*> entries = m_contest.Feed(file, line, lines[i]);
        if (m_batching) {
            continue;
        }
        // Into the list at once, so the rows of the lines after move it.
        std::vector<LatestEntry> fresh;
        fresh.reserve(entries.size());
        for (const standings::Entry* entry : entries) {
            fresh.push_back(latestOf(*entry));
        }
        arrived = addLatest(std::move(fresh)) || arrived;
    }
    if (!m_batching) {
        settleMoves();
    }
    if (arrived) {
        announce();
    }
}

LatestEntry ContestFeed::latestOf(const standings::Entry& entry) const {
    return {entry.Where(), m_contest.RowOf(entry), std::string(entry.Name()), entry.TotalText()};
}

void ContestFeed::onOverlong(standings::FileId file, std::uint64_t line, std::uint64_t bytes) {
    m_fedSinceCheck = true;
    m_contest.SkipOverlong(file, static_cast<std::uint32_t>(line), bytes);
}

bool ContestFeed::addLatest(std::vector<LatestEntry> fresh) {
    if (fresh.empty()) {
        return false;
    }
    m_newest = fresh.back().source;
    m_latest.insert(m_latest.begin(), fresh.rbegin(), fresh.rend());
    if (m_latest.size() > kLatestCount) {
        m_latest.resize(kLatestCount);
    }
    return true;
}

void ContestFeed::announce() {
    m_newestTimer.start();
    Q_EMIT entryArrived();
    Q_EMIT newestChanged();
    Q_EMIT latestChanged();
}

void ContestFeed::announceBatchNews() {
    const auto inNews = [this](const standings::Source& where) {
        return std::any_of(m_batchNews.begin(), m_batchNews.end(), [&](const LineRange& r) {
            return where.file == r.file && where.line >= r.first && where.line <= r.last;
        });
    };
    std::vector<LatestEntry> fresh;
    const std::size_t count = m_contest.RowCount();
    for (std::size_t row = 0; row < count; ++row) {
        const standings::Entry& entry = *m_contest.RowAt(row).entry;
        if (inNews(entry.Where())) {
            fresh.push_back(latestOf(entry));
        }
    }
    for (const standings::Entry* entry : m_contest.Superseded()) {
        if (inNews(entry->Where())) {
            fresh.push_back(latestOf(*entry));
        }
    }
    m_batchNews.clear();
    std::sort(fresh.begin(), fresh.end(), [](const LatestEntry& a, const LatestEntry& b) {
        return std::tie(a.source.file, a.source.line, a.source.part) <
               std::tie(b.source.file, b.source.line, b.source.part);
    });
    if (fresh.size() > kLatestCount) {
        fresh.erase(fresh.begin(), fresh.end() - kLatestCount);
    }
    if (addLatest(std::move(fresh))) {
        announce();
    }
}

void ContestFeed::onRestart(standings::FileId file) {
    // The file's entries go now, with the rows that held them.
    m_moves.beforeReset();
    if (!m_batching) {
        m_contest.BeginBatch();
        m_batching = true;
    }
    m_rereading[file] = true;
    m_contest.ResetFile(file);
    const auto fromFile = [file](const LatestEntry& e) { return e.source.file == file; };
    m_latest.erase(std::remove_if(m_latest.begin(), m_latest.end(), fromFile), m_latest.end());
    if (m_newest && m_newest->file == file) {
        m_newest.reset();
        Q_EMIT newestChanged();
    }
    Q_EMIT latestChanged();
}

void ContestFeed::onChecked(standings::FileId file) {
    m_rereading[file] = false;
    if (m_fedSinceCheck) {
        m_fedSinceCheck = false;
        Q_EMIT statusChanged(); // the counts of lines read
    }
    // The first reading ends in start(), for all files at once.
    if (m_batching && m_started) {
        m_batching = false;
        m_contest.EndBatch();
        settleMoves();
        if (!m_batchNews.empty()) {
            announceBatchNews();
        }
    }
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
    return m_newest && SameSource(entry.Where(), *m_newest);
}

std::optional<std::size_t> ContestFeed::newestRow() const {
    for (const LatestEntry& e : m_latest) {
        if (m_newest && SameSource(e.source, *m_newest)) {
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
    const std::size_t count = m_contest.RowCount();
    for (std::size_t row = 0; row < count && missing > 0; ++row) {
        const standings::Entry& entry = *m_contest.RowAt(row).entry;
        for (LatestEntry& e : m_latest) {
            if (!e.row && SameSource(e.source, entry.Where())) {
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
