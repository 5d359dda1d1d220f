#include "web/documents.h"

#include "report/output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quelmar::web {

std::string StrongEtag(std::string_view body, std::string_view newest) {
    // FNV-1a over 64 bits: stable across builds and systems, and a change of one byte always
    // changes it; collisions between two states of one contest are no concern at this size.
    std::uint64_t hash = 0xcbf29ce484222325;
    const auto add = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3;
        }
    };
    add(body);
    add(std::string_view("\0", 1));
    add(newest);
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

DocumentPtr MakeDocument(std::string body, std::string contentType) {
    auto d = std::make_shared<Document>();
    d->etag = StrongEtag(body);
    d->body = std::move(body);
    d->contentType = std::move(contentType);
    return d;
}

std::string NewestPointer(const follow::LiveContest& live) {
    const std::optional<standings::Source>& newest = live.Newest();
    if (!newest) {
        return {};
    }
    const standings::Contest& contest = live.Contest();
    const std::size_t rows = contest.RowCount();
    for (std::size_t row = 0; row < rows; ++row) {
        if (contest.RowAt(row).entry->Where() == *newest) {
            return "/standings/" + std::to_string(row);
        }
    }
    const std::vector<const standings::Entry*> superseded = contest.Superseded();
    const auto found =
        std::find_if(superseded.begin(), superseded.end(),
                     [&newest](const standings::Entry* e) { return e->Where() == *newest; });
    if (found != superseded.end()) {
        return "/superseded/" + std::to_string(found - superseded.begin());
    }
    return {};
}

DocumentPtr MakeStandings(const follow::LiveContest& live, const std::string& newest, int song,
                          const standings::Stage& stage) {
    standings::OutputOptions options;
    options.format = standings::Format::Json;
    options.stage = stage;
    if (song >= 0) {
        options.songs.push_back(song);
    }
    auto d = std::make_shared<Document>();
    standings::WriteStandings(live.Contest(), options,
                              [&d](std::string_view bytes) { d->body += bytes; });
    d->newest = newest;
    d->etag = StrongEtag(d->body, d->newest);
    // The charset named: JSON is always UTF-8, and no reader need guess.
    d->contentType = "application/json; charset=utf-8";
    return d;
}

namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool NoneMatchHits(std::string_view ifNoneMatch, std::string_view etag) {
    if (Trim(ifNoneMatch) == "*") {
        return true;
    }
    while (!ifNoneMatch.empty()) {
        const auto comma = ifNoneMatch.find(',');
        std::string_view tag = Trim(ifNoneMatch.substr(0, comma));
        if (tag.substr(0, 2) == "W/") {
            tag.remove_prefix(2);
        }
        if (tag == etag) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        ifNoneMatch.remove_prefix(comma + 1);
    }
    return false;
}

DocumentPtr Standings::Get(int board, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (board == kOverall) {
        return overall_;
    }
    const auto song = static_cast<std::size_t>(board);
    lastAsked_[song] = std::chrono::steady_clock::now();
    if (!asked_[song]) {
        asked_[song] = true;
        newlyAsked_ = true;
        wanted_.notify_one();
    }
    made_.wait_for(lock, wait, [&] { return songs_[song] != nullptr || stopped_; });
    return songs_[song];
}

bool Standings::Wait(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    wanted_.wait_for(lock, interval, [this] { return newlyAsked_ || nudged_ || stopped_; });
    nudged_ = false; // a nudge from now on is for the next look
    return !stopped_;
}

void Standings::Nudge() {
    {
        const std::lock_guard lock(mutex_);
        nudged_ = true;
    }
    wanted_.notify_one();
}

void Standings::Publish(const follow::LiveContest& live, bool changed) {
    std::bitset<SONG_COUNT> asked;
    std::bitset<SONG_COUNT> missing;
    {
        const std::lock_guard lock(mutex_);
        newlyAsked_ = false;
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t s = 0; s < songs_.size(); ++s) {
            if (asked_[s] && now - lastAsked_[s] > kSongKept) {
                asked_[s] = false;
                songs_[s] = nullptr;
            }
        }
        asked = asked_;
        for (std::size_t s = 0; s < songs_.size(); ++s) {
            missing[s] = asked_[s] && songs_[s] == nullptr;
        }
        if (!changed && missing.none()) {
            return;
        }
    }
    // Made without the lock, so requests go on being answered meanwhile.
    const std::string newest = NewestPointer(live);
    DocumentPtr overall = changed ? MakeStandings(live, newest, -1, stage_) : nullptr;
    std::array<DocumentPtr, SONG_COUNT> songs{};
    for (std::size_t s = 0; s < songs.size(); ++s) {
        if (changed ? asked[s] : missing[s]) {
            songs[s] = MakeStandings(live, newest, static_cast<int>(s), stage_);
        }
    }
    {
        const std::lock_guard lock(mutex_);
        if (overall) {
            overall_ = std::move(overall);
        }
        for (std::size_t s = 0; s < songs.size(); ++s) {
            if (songs[s]) {
                songs_[s] = std::move(songs[s]);
            }
        }
    }
    made_.notify_all();
}

void Standings::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    made_.notify_all();
    wanted_.notify_all();
}

} // namespace quelmar::web
