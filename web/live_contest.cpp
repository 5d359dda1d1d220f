#include "web/live_contest.h"

#include <algorithm>

namespace quelmar::web {

namespace {

// More lines than this in one look at a file are ranked once at the end rather than one by one:
// the board's threshold, for the same contest.
constexpr std::size_t kBatchLines = 64;

bool SameSource(const standings::Source& a, const standings::Source& b) {
    return a.file == b.file && a.line == b.line && a.part == b.part;
}

} // namespace

// What one file's follower hands on, fed into the contest.
class LiveContest::Feed : public standings::FileFollower::Listener {
public:
    Feed(LiveContest& owner, standings::FileId file) : owner_(owner), file_(file) {}

    void Lines(std::uint64_t firstLine, const std::vector<std::string_view>& lines) override {
        owner_.changed_ = true;
        if (!owner_.batching_ && lines.size() > kBatchLines) {
            owner_.contest_.BeginBatch();
            owner_.batching_ = true;
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto entries =
                owner_.contest_.Feed(file_, static_cast<std::uint32_t>(firstLine + i), lines[i]);
            if (!entries.empty()) {
                owner_.newest_ = entries.back()->Where();
            }
        }
    }

    void Overlong(std::uint64_t line, std::uint64_t bytesSoFar) override {
        owner_.changed_ = true;
        owner_.contest_.SkipOverlong(file_, static_cast<std::uint32_t>(line), bytesSoFar);
    }

    void Restarted() override {
        owner_.changed_ = true;
        if (!owner_.batching_) {
            owner_.contest_.BeginBatch();
            owner_.batching_ = true;
        }
        owner_.contest_.ResetFile(file_);
        if (owner_.newest_ && owner_.newest_->file == file_) {
            owner_.newest_.reset();
        }
    }

private:
    LiveContest& owner_;
    standings::FileId file_;
};

LiveContest::LiveContest(const std::vector<std::string>& files, standings::Options options)
    : contest_(options) {
    followers_.reserve(files.size());
    feeds_.reserve(files.size());
    for (const std::string& name : files) {
        const standings::FileId id = contest_.AddFile(name);
        followers_.emplace_back(name);
        feeds_.push_back(std::make_unique<Feed>(*this, id));
    }
    // The first reading is one batch, ranked once.
    contest_.BeginBatch();
    batching_ = true;
    Look();
}

LiveContest::~LiveContest() = default;

bool LiveContest::Look() {
    changed_ = false;
    for (std::size_t i = 0; i < followers_.size(); ++i) {
        followers_[i].Check(*feeds_[i]);
    }
    if (batching_) {
        batching_ = false;
        contest_.EndBatch();
    }
    if (changed_) {
        FindNewest();
    }
    return changed_;
}

void LiveContest::FindNewest() {
    newestPointer_.clear();
    if (!newest_) {
        return;
    }
    const std::size_t rows = contest_.RowCount();
    for (std::size_t row = 0; row < rows; ++row) {
        if (SameSource(contest_.RowAt(row).entry->Where(), *newest_)) {
            newestPointer_ = "/standings/" + std::to_string(row);
            return;
        }
    }
    const std::vector<const standings::Entry*> superseded = contest_.Superseded();
    const auto found =
        std::find_if(superseded.begin(), superseded.end(), [this](const standings::Entry* e) {
            return SameSource(e->Where(), *newest_);
        });
    if (found != superseded.end()) {
        newestPointer_ = "/superseded/" + std::to_string(found - superseded.begin());
    }
}

} // namespace quelmar::web
