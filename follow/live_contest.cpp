#include "follow/live_contest.h"

#include <algorithm>

namespace quelmar::follow {

namespace {

// More lines than this in one piece are ranked once at the end rather than one by one.
constexpr std::size_t kBatchLines = 64;

// Whoever is told of nothing.
LiveContest::Listener g_noListener;

} // namespace

// What one follower hands on, fed into the contest: a result file's lines, or its journal's
// records.
class LiveContest::Feed : public standings::FileFollower::Listener {
public:
    Feed(LiveContest& owner, standings::FileId file, bool journal)
        : owner_(owner), file_(file), journal_(journal) {}

    void Lines(std::uint64_t firstLine, const std::vector<std::string_view>& lines) override {
        journal_ ? owner_.OnJournalLines(file_, firstLine, lines)
                 : owner_.OnLines(file_, firstLine, lines);
    }
    void Overlong(std::uint64_t line, std::uint64_t bytesSoFar) override {
        journal_ ? owner_.OnJournalOverlong(file_, line, bytesSoFar)
                 : owner_.OnOverlong(file_, line, bytesSoFar);
    }
    void Restarted() override {
        journal_ ? owner_.OnJournalRestart(file_) : owner_.OnRestart(file_);
    }

private:
    LiveContest& owner_;
    standings::FileId file_;
    bool journal_;
};

LiveContest::LiveContest(const std::vector<std::string>& files, standings::Options options)
    : contest_(options), listener_(&g_noListener) {
    followers_.reserve(files.size());
    feeds_.reserve(files.size());
    journals_.reserve(files.size());
    journalFeeds_.reserve(files.size());
    for (const std::string& name : files) {
        const standings::FileId id = contest_.AddFile(name);
        followers_.emplace_back(name);
        feeds_.emplace_back(*this, id, false);
        journals_.emplace_back(standings::JournalPathFor(name));
        journalFeeds_.emplace_back(*this, id, true);
    }
    rereading_.assign(files.size(), false);
}

LiveContest::~LiveContest() {
    contest_.SetObserver(nullptr);
}

void LiveContest::SetListener(Listener* listener) {
    listener_ = listener != nullptr ? listener : &g_noListener;
}

void LiveContest::SetObserver(standings::Observer* observer) {
    contest_.SetObserver(observer);
}

void LiveContest::Start() {
    if (started_ || looking_) {
        return;
    }
    // The first reading of every file is one batch: ranked once, no news.
    looking_ = true;
    contest_.BeginBatch();
    batching_ = true;
    for (std::size_t i = 0; i < followers_.size(); ++i) {
        fed_ = false;
        followers_[i].Check(feeds_[i]);
        journals_[i].Check(journalFeeds_[i]);
        OnChecked(static_cast<standings::FileId>(i));
    }
    batching_ = false;
    contest_.EndBatch();
    listener_->Settled(); // where moves count from: what was there is no move
    started_ = true;
    looking_ = false;
}

bool LiveContest::Look(standings::FileId file, standings::FileFollower::Compare compare,
                       Part part) {
    // A listener may spin an event loop that looks again: one look at a time.
    if (!started_ || looking_ || file >= followers_.size()) {
        return false;
    }
    looking_ = true;
    fed_ = false;
    restarted_ = false;
    if (part != Part::Journal) {
        followers_[file].Check(feeds_[file], compare);
    }
    // After the file's lines: a record about a line appended with it finds its line.
    if (part != Part::File) {
        journals_[file].Check(journalFeeds_[file], compare);
    }
    const bool changed = fed_ || restarted_;
    OnChecked(file);
    looking_ = false;
    return changed;
}

bool LiveContest::LookAll() {
    bool changed = false;
    for (std::size_t i = 0; i < followers_.size(); ++i) {
        changed = Look(static_cast<standings::FileId>(i)) || changed;
    }
    return changed;
}

void LiveContest::OnLines(standings::FileId file, std::uint64_t firstLine,
                          const std::vector<std::string_view>& lines) {
    const bool news = started_ && !rereading_[file];
    fed_ = true;
    if (!batching_ && (!news || lines.size() > kBatchLines)) {
        listener_->AboutToRankAfresh();
        BeginBatch();
    }
    if (batching_ && news && !lines.empty()) {
        // Ranked once when this look at the file ends; the news is found then.
        batchNews_.push_back({file, static_cast<std::uint32_t>(firstLine),
                              static_cast<std::uint32_t>(firstLine + lines.size() - 1)});
    }
    bool arrived = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = static_cast<std::uint32_t>(firstLine + i);
        const std::vector<const standings::Entry*> entries = contest_.Feed(file, line, lines[i]);
        if (batching_ || entries.empty()) {
            continue;
        }
        // Told at once, so that the rows of the lines after move what the listener keeps.
        newest_ = entries.back()->Where();
        listener_->News(entries);
        arrived = true;
    }
    if (!batching_) {
        listener_->Settled();
    }
    if (arrived) {
        listener_->NewestCame();
    }
}

void LiveContest::OnOverlong(standings::FileId file, std::uint64_t line, std::uint64_t bytes) {
    fed_ = true;
    contest_.SkipOverlong(file, static_cast<std::uint32_t>(line), bytes);
}

void LiveContest::BeginBatch() {
    if (!batching_) {
        contest_.BeginBatch();
        batching_ = true;
    }
}

void LiveContest::OnRestart(standings::FileId file) {
    // The file's entries go now, with the rows that held them.
    restarted_ = true;
    listener_->AboutToRankAfresh();
    BeginBatch();
    rereading_[file] = true;
    contest_.ResetFile(file);
    const bool newestWent = newest_ && newest_->file == file;
    if (newestWent) {
        newest_.reset();
    }
    listener_->Restarted(file, newestWent);
}

void LiveContest::OnJournalLines(standings::FileId file, std::uint64_t firstLine,
                                 const std::vector<std::string_view>& lines) {
    fed_ = true;
    // One piece of records is one change of the contest: its rows moved once, not line by line.
    journalText_.clear();
    for (const std::string_view line : lines) {
        journalText_ += line;
        journalText_ += '\n';
    }
    auto next = static_cast<std::uint32_t>(firstLine);
    contest_.FeedJournalText(file, journalText_, next);
    if (journalText_.capacity() > (std::size_t{1} << 20)) {
        std::string().swap(journalText_); // a journal read whole at the start keeps no copy
    }
    listener_->JournalRead(file);
    if (!batching_) {
        listener_->Settled();
    }
}

void LiveContest::OnJournalOverlong(standings::FileId file, std::uint64_t line,
                                    std::uint64_t bytes) {
    fed_ = true;
    contest_.SkipOverlongRecord(file, static_cast<std::uint32_t>(line), bytes);
}

void LiveContest::OnJournalRestart(standings::FileId file) {
    // Its records go, and come again as the journal is read: the rows they move are ranked once,
    // at the end of the look, and move from where they were before.
    restarted_ = true;
    listener_->AboutToRankAfresh();
    BeginBatch();
    contest_.ResetJournal(file);
    listener_->JournalRead(file);
}

void LiveContest::OnChecked(standings::FileId file) {
    rereading_[file] = false;
    listener_->Checked(file, fed_);
    // The first reading ends in Start, for all files at once.
    if (batching_ && started_) {
        batching_ = false;
        contest_.EndBatch();
        listener_->Settled();
        if (!batchNews_.empty()) {
            AnnounceBatchNews();
        }
    }
}

void LiveContest::AnnounceBatchNews() {
    const auto inNews = [this](const standings::Source& where) {
        return std::any_of(batchNews_.begin(), batchNews_.end(), [&](const LineRange& r) {
            return where.file == r.file && where.line >= r.first && where.line <= r.last;
        });
    };
    std::vector<const standings::Entry*> news;
    const std::size_t count = contest_.RowCount();
    for (std::size_t row = 0; row < count; ++row) {
        const standings::Entry& entry = *contest_.RowAt(row).entry;
        if (inNews(entry.Where())) {
            news.push_back(&entry);
        }
    }
    for (const standings::Entry* entry : contest_.Superseded()) {
        if (inNews(entry->Where())) {
            news.push_back(entry);
        }
    }
    batchNews_.clear();
    std::sort(news.begin(), news.end(), [](const standings::Entry* a, const standings::Entry* b) {
        return a->Where() < b->Where();
    });
    if (news.empty()) {
        return;
    }
    newest_ = news.back()->Where();
    listener_->News(news);
    listener_->NewestCame();
}

} // namespace quelmar::follow
