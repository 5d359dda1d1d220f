#include "web/desk.h"

#include "contest/journal.h"
#include "follow/journal_append.h"
#include "logic/cp932.h"
#include "logic/song_table.h"
#include "system/append_file.h"
#include "system/random.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace quelmar::web {

namespace {

using nlohmann::json;
using standings::Action;
using standings::Contest;
using standings::Entry;
using standings::EntryState;
using standings::FileId;
using standings::Source;

// What the id carries of its line's hash: enough that a line edited since the page was loaded is
// told apart (a chance of 2^-64 to miss it), short enough to read.
constexpr std::size_t kIdHashDigits = 16;

std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

DeskAnswer Refused(unsigned status, const std::string& why) {
    return {status, Dump(json{{"error", why}})};
}

std::string_view StateWord(EntryState state) {
    switch (state) {
    case EntryState::Standing:
        return "standing";
    case EntryState::Superseded:
        return "superseded";
    case EntryState::Withdrawn:
        return "withdrawn";
    }
    return "standing";
}

std::string_view StatusWord(standings::RecordStatus status) {
    switch (status) {
    case standings::RecordStatus::Applied:
        return "applied";
    case standings::RecordStatus::Undone:
        return "undone";
    case standings::RecordStatus::Pending:
        return "pending";
    case standings::RecordStatus::LeftOut:
        return "left_out";
    }
    return "left_out";
}

std::string LineHashText(const Contest& contest, Source where) {
    const std::optional<standings::LineHash> hash = contest.LineHashOf(where.file, where.line);
    return hash ? standings::HashText(*hash) : std::string();
}

// "FILE:LINE:PART:HASH": the file as given on the command line, and the first digits of its line's
// hash. The same across restarts while the line holds the same bytes.
std::string IdOf(const Contest& contest, Source where) {
    return contest.FileName(where.file) + ":" + std::to_string(where.line) + ":" +
           std::to_string(where.part) + ":" + LineHashText(contest, where).substr(0, kIdHashDigits);
}

template <class Number>
bool ReadNumber(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

struct Found {
    const Entry* entry = nullptr;
    unsigned status = 200; // 404: no such entry; 409: its line changed
};

Found FindEntry(const Contest& contest, std::string_view id) {
    std::array<std::string_view, 3> tail; // line, part, hash
    for (int k = 2; k >= 0; --k) {
        const auto colon = id.rfind(':');
        if (colon == std::string_view::npos) {
            return {nullptr, 404};
        }
        tail[static_cast<std::size_t>(k)] = id.substr(colon + 1);
        id = id.substr(0, colon);
    }
    Source where;
    if (!ReadNumber(tail[0], where.line) || !ReadNumber(tail[1], where.part)) {
        return {nullptr, 404};
    }
    bool known = false;
    for (FileId f = 0; f < contest.FileCount(); ++f) {
        if (contest.FileName(f) == id) {
            where.file = f;
            known = true;
            break;
        }
    }
    if (!known) {
        return {nullptr, 404};
    }
    const Entry* entry = contest.EntryAt(where);
    if (entry == nullptr) {
        // A line there that holds no entry now (it was edited into one that does not read): it
        // changed. No such line at all: unknown.
        return {nullptr, contest.LineHashOf(where.file, where.line) ? 409U : 404U};
    }
    if (LineHashText(contest, where).substr(0, kIdHashDigits) != tail[2]) {
        return {nullptr, 409};
    }
    return {entry, 200};
}

json SlotsOf(const Entry& e) {
    json slots = json::array();
    for (int k = 0; k < 3; ++k) {
        const int song = e.Song(k);
        slots.push_back(
            {{"slot", k + 1},
             {"song", song >= 0 ? json(song) : json(nullptr)},
             {"title", Cp932ToUtf8(song >= 0 ? standings::TableTitle(song) : e.Title(k))},
             {"score", e.Score(k)},
             {"max", e.Max(k)},
             {"percent", e.PercentText(k)}});
    }
    return slots;
}

json RecordJson(const standings::Record& r) {
    json out = json::parse(standings::FormatRecord(r), nullptr, false);
    return out.is_discarded() ? json::object() : out;
}

json RecordsJson(const Contest& contest, const Entry& e) {
    json records = json::array();
    for (const standings::JournalRecord* r : contest.RecordsOf(e)) {
        json item = RecordJson(r->record);
        item["status"] = StatusWord(r->status);
        if (!r->problem.empty()) {
            item["problem"] = r->problem;
        }
        records.push_back(std::move(item));
    }
    return records;
}

std::string_view KindText(standings::Problem::Kind kind) {
    return kind == standings::Problem::Kind::Skipped ? "読めない行（順位に入りません）"
                                                     : "警告（順位には入ります）";
}

json EntryJson(const Contest& contest, const Entry& e, const std::vector<json>& problems) {
    const Source where = e.Where();
    return {{"id", IdOf(contest, where)},
            {"file", contest.FileName(where.file)},
            {"line", where.line},
            {"part", where.part},
            {"where", contest.Where(where)},
            {"hash", LineHashText(contest, where)},
            {"name", Cp932ToUtf8(e.Name())},
            {"read_name", Cp932ToUtf8(contest.AsRead(e).Name())},
            {"slots", SlotsOf(e)},
            {"total", e.TotalText()},
            {"state", StateWord(contest.StateOf(e))},
            {"corrected", e.Corrected()},
            {"verified", e.Verified()},
            {"warned", e.Warned()},
            {"problems", problems},
            {"records", RecordsJson(contest, e)}};
}

DeskAnswer Entries(const Contest& contest) {
    // The problems of each line, for its entries; every problem line for the counts.
    std::vector<std::pair<Source, json>> lineProblems;
    json problems = json::array();
    std::set<std::pair<FileId, std::uint32_t>> problemLines;
    for (const standings::Problem& p : contest.Problems()) {
        json item{{"where", contest.Where(p.where)},
                  {"kind", p.kind == standings::Problem::Kind::Skipped ? "skipped" : "warning"},
                  {"reason", KindText(p.kind)},
                  {"message", p.message}};
        lineProblems.emplace_back(p.where, item);
        problems.push_back(std::move(item));
        problemLines.emplace(p.where.file, p.where.line);
    }
    for (const standings::JournalProblem& p : contest.JournalProblems()) {
        problems.push_back({{"where", contest.JournalWhere(p.file, p.line)},
                            {"kind", "journal"},
                            {"reason", "日誌の記録が適用されていません"},
                            {"message", p.message}});
    }
    json entries = json::array();
    std::size_t notVerified = 0;
    std::size_t withdrawn = 0;
    std::size_t corrected = 0;
    for (const Entry* e : contest.AllEntries()) {
        std::vector<json> mine;
        for (const auto& [where, item] : lineProblems) {
            if (where.file == e->Where().file && where.line == e->Where().line) {
                mine.push_back(item);
            }
        }
        notVerified += e->Verified() ? 0 : 1;
        withdrawn += contest.StateOf(*e) == EntryState::Withdrawn ? 1 : 0;
        corrected += e->Corrected() ? 1 : 0;
        entries.push_back(EntryJson(contest, *e, mine));
    }
    json titles = json::array();
    for (int s = 0; s < SONG_COUNT; ++s) {
        titles.push_back({{"song", s},
                          {"title", Cp932ToUtf8(standings::TableTitle(s))},
                          {"max", g_songTable[s].nMaxScore}});
    }
    json counts{{"entries", entries.size()},
                {"not_verified", notVerified},
                {"withdrawn", withdrawn},
                {"corrected", corrected},
                {"problem_lines", problemLines.size() + contest.JournalProblems().size()}};
    return {200, Dump(json{{"entries", std::move(entries)},
                           {"counts", std::move(counts)},
                           {"problems", std::move(problems)},
                           {"titles", std::move(titles)}})};
}

DeskAnswer History(const Contest& contest, const std::optional<std::string>& name) {
    if (!name) {
        return Refused(400, "name= に名前を指定してください。");
    }
    json entries = json::array();
    for (const Entry* e : contest.AllEntries()) {
        if (Cp932ToUtf8(e->Name()) == *name || Cp932ToUtf8(contest.AsRead(*e).Name()) == *name) {
            entries.push_back(EntryJson(contest, *e, {}));
        }
    }
    return {200, Dump(json{{"name", *name}, {"entries", std::move(entries)}})};
}

// The fields each action takes; any other is refused, so that a misspelt one is not ignored.
bool Allowed(std::string_view action, std::string_view key) {
    static const std::set<std::string, std::less<>> kCommon{"action", "reason", "who"};
    if (kCommon.count(key)) {
        return true;
    }
    if (action == "undo") {
        return key == "record";
    }
    if (action == "correct" || action == "preview") {
        return key == "entry" || key == "name" || key == "slots";
    }
    return key == "entry";
}

bool HasControl(std::string_view utf8) {
    return std::any_of(utf8.begin(), utf8.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7f;
    });
}

// A name as the sheet could hold it, or why not in Japanese.
std::string NameRefusal(const std::string& name) {
    if (name.empty()) {
        return "名前が空です。";
    }
    const std::string why = standings::NameProblem(name);
    if (why.empty()) {
        return {};
    }
    if (why.find("control") != std::string::npos) {
        return "名前に制御文字があります。";
    }
    if (why.find("932") != std::string::npos) {
        return "名前にシフトJIS（コードページ932）にない文字があります。";
    }
    if (why.find("255") != std::string::npos) {
        return "名前が長すぎます（シフトJISで255バイトまで）。";
    }
    return "この名前は使えません（" + why + "）。";
}

// Reads the request's JSON into the record's fields; "" or why not in Japanese.
std::string ReadAction(const json& body, std::string_view action, standings::Record& r,
                       std::string& entryId) {
    for (const auto& [key, value] : body.items()) {
        if (!Allowed(action, key)) {
            return "「" + key + "」はこの操作では受け付けません。";
        }
        if (key == "action") {
            continue;
        }
        if (key == "entry" || key == "record" || key == "reason" || key == "who" || key == "name") {
            if (!value.is_string()) {
                return "「" + key + "」は文字列で指定してください。";
            }
            const std::string text = value.get<std::string>();
            if (key == "entry") {
                entryId = text;
            } else if (key == "record") {
                r.undoes = text;
            } else if (key == "name") {
                r.name = text;
            } else if (HasControl(text)) {
                return "「" + key + "」に制御文字があります。";
            } else {
                (key == "reason" ? r.reason : r.who) = text;
            }
            continue;
        }
        // "slots"
        if (!value.is_array() || value.empty() || value.size() > 3) {
            return "「slots」は1から3個の枠の配列で指定してください。";
        }
        for (const json& s : value) {
            if (!s.is_object()) {
                return "「slots」の各要素はオブジェクトで指定してください。";
            }
            standings::SlotChange change;
            for (const auto& [k, v] : s.items()) {
                if (k != "slot" && k != "song" && k != "score") {
                    return "「slots」の「" + k + "」は受け付けません。";
                }
                if (!v.is_number_integer()) {
                    return "「" + k + "」は整数で指定してください。";
                }
                const auto n = v.get<std::int64_t>();
                if (k == "slot") {
                    if (n < 1 || n > 3) {
                        return "枠（slot）は1から3です。";
                    }
                    change.slot = static_cast<int>(n - 1);
                } else if (k == "song") {
                    if (n < 0 || n >= SONG_COUNT) {
                        return "曲（song）は0から" + std::to_string(SONG_COUNT - 1) +
                               "の番号です。";
                    }
                    change.song = static_cast<int>(n);
                } else {
                    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) {
                        return "スコア（score）は0から4294967295です。";
                    }
                    change.score = static_cast<std::uint32_t>(n);
                }
            }
            if (!s.contains("slot") || (!change.song && !change.score)) {
                return "各枠には「slot」と、「song」か「score」が要ります。";
            }
            r.slotChanges.push_back(change);
        }
        std::sort(r.slotChanges.begin(), r.slotChanges.end(),
                  [](const auto& a, const auto& b) { return a.slot < b.slot; });
        for (std::size_t i = 1; i < r.slotChanges.size(); ++i) {
            if (r.slotChanges[i].slot == r.slotChanges[i - 1].slot) {
                return "同じ枠が二度指定されています。";
            }
        }
    }
    if (r.name) {
        if (std::string why = NameRefusal(*r.name); !why.empty()) {
            return why;
        }
    }
    if ((action == "correct" || action == "preview") && !r.name && r.slotChanges.empty()) {
        return "訂正には「name」か「slots」が要ります。";
    }
    if (action == "withdraw" && r.reason.find_first_not_of(" \t") == std::string::npos) {
        return "取り消し（withdraw）には理由が要ります。";
    }
    if (action == "undo" ? r.undoes.empty() : entryId.empty()) {
        return action == "undo" ? "元に戻す記録（record）を指定してください。"
                                : "対象のエントリー（entry）を指定してください。";
    }
    return {};
}

// The entry as the correction would make it, by the contest's own arithmetic.
json Preview(const Entry& entry, const standings::Record& r) {
    Entry copy(entry);
    const std::string name = r.name ? Utf8ToCp932(*r.name) : std::string();
    copy.Correct(r.name ? &name : nullptr, r.slotChanges);
    return {
        {"name", Cp932ToUtf8(copy.Name())}, {"slots", SlotsOf(copy)}, {"total", copy.TotalText()}};
}

DeskAnswer Act(const Contest& contest, const std::string& text, bool preview,
               std::map<std::string, std::string>& written) {
    const json body = json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return Refused(400, "JSONのオブジェクトとして読めません。");
    }
    std::string action = "preview";
    if (!preview) {
        const auto a = body.find("action");
        if (a == body.end() || !a->is_string()) {
            return Refused(400, "「action」がありません。");
        }
        action = a->get<std::string>();
        static const std::set<std::string, std::less<>> kActions{"correct", "withdraw", "reinstate",
                                                                 "verify", "undo"};
        if (!kActions.count(action)) {
            return Refused(400, "「action」は correct, withdraw, reinstate, verify, undo "
                                "のどれかです。");
        }
    } else if (body.contains("action")) {
        return Refused(400, "プレビューに「action」は要りません。");
    }
    standings::Record r;
    std::string entryId;
    if (std::string why = ReadAction(body, action, r, entryId); !why.empty()) {
        return Refused(400, why);
    }
    std::string journal;
    if (action == "undo") {
        r.action = Action::Undo;
        for (FileId f = 0; f < contest.FileCount() && journal.empty(); ++f) {
            for (const standings::JournalRecord& j : contest.JournalRecords(f)) {
                if (j.read && j.record.id == r.undoes) {
                    journal = contest.JournalName(f);
                    break;
                }
            }
        }
        // One this desk wrote that the contest has not read back yet.
        if (const auto mine = written.find(r.undoes); journal.empty() && mine != written.end()) {
            journal = mine->second;
        }
        if (journal.empty()) {
            return Refused(404, "その記録（" + r.undoes + "）は日誌にありません。");
        }
    } else {
        const Found found = FindEntry(contest, entryId);
        if (found.status == 404) {
            return Refused(404, "そのエントリー（" + entryId + "）はありません。");
        }
        if (found.status == 409) {
            return Refused(409, "この行は読み込み後に書き換えられました。一覧を読み込み直して"
                                "から操作してください。");
        }
        if (preview) {
            return {200, Dump(Preview(*found.entry, r))};
        }
        const Source where = found.entry->Where();
        static const std::map<std::string, Action, std::less<>> kWords{
            {"correct", Action::Correct},
            {"withdraw", Action::Withdraw},
            {"reinstate", Action::Reinstate},
            {"verify", Action::Verify}};
        r.action = kWords.at(action);
        r.file = std::string(standings::BaseName(contest.FileName(where.file)));
        r.line = where.line;
        r.part = where.part;
        r.hash = LineHashText(contest, where);
        journal = contest.JournalName(where.file);
    }
    try {
        r.id = standings::NewRecordId();
    } catch (const std::runtime_error&) {
        return Refused(503, "記録のIDを作れませんでした（システムの乱数が得られません）。何も"
                            "書き込まれていません。");
    }
    r.time = quelmar::sys::LocalTimeNow();
    if (std::string why = standings::RecordProblem(r); !why.empty()) {
        return Refused(400, "この記録は書けません（" + why + "）。");
    }
    if (std::string why = standings::AppendRecord(journal, r); !why.empty()) {
        return Refused(503, "日誌（" + journal + "）に書き込めませんでした: " + why +
                                "。何も書き込まれていません。");
    }
    written.emplace(r.id, journal);
    return {200, Dump(json{{"record", RecordJson(r)}})};
}

} // namespace

std::string NewDeskToken(std::string& why) {
    std::array<unsigned char, 32> bytes{};
    why = sys::RandomBytes(bytes.data(), bytes.size());
    if (!why.empty()) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += kDigits[b >> 4];
        token += kDigits[b & 15];
    }
    return token;
}

Desk::Desk(std::string token, std::function<void()> wake)
    : expected_("Bearer " + std::move(token)), wake_(std::move(wake)) {}

bool Desk::Admits(std::string_view authorization) const {
    unsigned char differs = authorization.size() == expected_.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected_.size(); ++i) {
        const char given = i < authorization.size() ? authorization[i] : '\0';
        differs |= static_cast<unsigned char>(given ^ expected_[i]);
    }
    return differs == 0;
}

void Desk::Ask(DeskRequest request, std::function<void(DeskAnswer)> done) {
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        waiting_.push_back({std::move(request), std::move(done)});
    }
    wake_();
}

bool Desk::AnswerWaiting(const follow::LiveContest& live) {
    std::deque<Waiting> now;
    {
        const std::lock_guard lock(mutex_);
        now.swap(waiting_);
    }
    const std::size_t before = written_.size();
    for (Waiting& w : now) {
        w.done(Answer(live, w.request, written_));
    }
    const bool wrote = written_.size() > before;
    if (wrote) {
        wake_();
    }
    return wrote;
}

void Desk::Stop() {
    std::deque<Waiting> dropped;
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(waiting_);
}

DeskAnswer Desk::Answer(const follow::LiveContest& live, const DeskRequest& request,
                        std::map<std::string, std::string>& written) {
    const Contest& contest = live.Contest();
    if (request.route == "entries") {
        return Entries(contest);
    }
    if (request.route == "history") {
        return History(contest, request.name);
    }
    return Act(contest, request.body, request.route == "preview", written);
}

} // namespace quelmar::web
