#include "web/server.h"

#include "contest/song_name.h"
#include "logic/song_table.h"
#include "page_files.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "system/text.h"
#else
#include <sys/resource.h>
#endif

namespace quelmar::web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// ---- limits

// Connections held at once, and from one client address. A phone's browser opens at most six to
// one server, a page and its overlay beside it a dozen; 64 leaves room for a few browsers behind
// one address, and keeps one client from taking the hall's share. An open connection costs a few
// KiB here and a descriptor, so 10,000 fit any machine a contest runs on.
constexpr std::size_t kMaxConnections = 10000;
constexpr std::size_t kMaxPerAddress = 64;
// Descriptors kept for the program's own files when the system allows fewer connections.
constexpr std::size_t kSpareDescriptors = 64;
// A connection waiting for a request, a new one too: far longer than a page waits between the
// fetches of a busy contest, so it keeps its connection; when connections run short the one idle
// longest is closed first, at once.
constexpr std::chrono::seconds kIdle{15};
// The time a request's line and header may take, from its first byte: far more than a phone on
// a busy Wi-Fi needs, and a client that sends a byte now and then cannot hold a connection longer.
constexpr std::chrono::seconds kRequestTime{10};
// The time an answer (an event too) may wait to be taken: a phone on a busy Wi-Fi stalls for a
// second or two; five lets it finish.
constexpr std::chrono::seconds kWriteTime{5};
// A request's line and header, all of it: a browser's are under 2 KiB, and cookies that other
// services on the same host set come along, so 32 KiB; the target and each header line at most
// 8 KiB, as before.
constexpr std::uint32_t kMaxHeaderBytes = 32 << 10;
constexpr std::size_t kMaxLineBytes = 8 << 10;
// The body of a request to a route that takes one (the desk's actions): a form's worth, and
// far more than one record needs.
constexpr std::uint64_t kMaxBodyBytes = 16 << 10;
// The longest a desk request waits for the follower's thread, which answers between its looks
// (a look at a large contest read again takes a second or two).
constexpr std::chrono::seconds kDeskWait{10};
// The first read of a request: a browser's header in one.
constexpr std::size_t kFirstRead = 2048;
// The longest a first request for a song's board waits while the follower's thread makes it,
// looking again this often.
constexpr std::chrono::seconds kSongWait{5};
constexpr std::chrono::milliseconds kSongRetry{10};
// A comment on every event stream this often, so that proxies and phones keep it open.
constexpr std::chrono::seconds kHeartbeat{15};
// After a refusal, what the client sent meanwhile is read and dropped for this long (or this
// much) before the connection closes: closed with unread bytes, the system would reset it, and
// the client could lose the answer.
constexpr std::chrono::seconds kLinger{1};
constexpr std::size_t kLingerBytes = 64 << 10;
// Threads running the connections: the cores, up to four (one answer takes microseconds; the JSON
// is made on the follower's thread).
constexpr unsigned kMaxThreads = 4;
// When accepting fails for want of descriptors or memory, the next try waits this long.
constexpr std::chrono::milliseconds kAcceptPause{100};

// ---- answers

// What a browser may do with what is served: its own scripts, styles and requests, nothing
// inline, nothing from elsewhere. Framing is allowed: a streaming tool may frame the overlay,
// and the pages have nothing to click.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSafetyHeaders{{
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "img-src 'self'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
}};

std::string TypeOf(std::string_view name) {
    const auto dot = name.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
    if (ext == ".html") {
        return "text/html; charset=utf-8";
    }
    if (ext == ".js") {
        return "text/javascript; charset=utf-8";
    }
    if (ext == ".css") {
        return "text/css; charset=utf-8";
    }
    return "application/octet-stream";
}

DocumentPtr PageFile(std::string_view name) {
    for (const page::File& f : page::kFiles) {
        if (f.name == name) {
            return MakeDocument(std::string(f.bytes), TypeOf(name));
        }
    }
    throw std::logic_error("no page file " + std::string(name));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A query's key or value as a form writes it: %XX and + decoded; a % without two hex digits stays.
std::string DecodeQueryPart(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The values of a query's parameter, in order.
std::vector<std::string> QueryValues(std::string_view query, std::string_view key) {
    std::vector<std::string> values;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (DecodeQueryPart(pair.substr(0, eq)) == key) {
            values.push_back(eq == std::string_view::npos ? std::string()
                                                          : DecodeQueryPart(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return values;
}

// A client's address as the limits count it; an IPv4 client of an IPv6 socket as itself.
using AddressKey = std::array<unsigned char, 16>;
AddressKey KeyOf(const asio::ip::address& address) {
    if (address.is_v4()) {
        return asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes();
    }
    return address.to_v6().to_bytes();
}

// One body chunk of a chunked answer.
void AppendChunk(std::string& out, std::string_view payload) {
    char size[20];
    const auto [end, error] = std::to_chars(size, size + sizeof size, payload.size(), 16);
    (void)error;
    out.append(size, end);
    out += "\r\n";
    out += payload;
    out += "\r\n";
}

class Session;

// What every connection shares: the documents, the counts the limits keep, the event streams.
struct Hub {
    Hub(Standings& s, Desk* d) : standings(s), desk(d) {}

    // Whether a new connection from `key` may stay; when all are taken, the one idle longest is
    // closed to make room.
    bool Admit(const AddressKey& key);
    // A connection waits for a request (the first to close when connections run short), or no
    // longer does; false when it was closed to make room meanwhile.
    bool SetIdle(Session& s, bool idle);
    void AddStream(Session& s);
    // A connection is done: it counts no more. Once only, whatever calls it.
    void Release(Session& s);

    // The overall standings' tag as last told to the streams, and the streams to tell.
    void Changed();
    void Heartbeat();

    Standings& standings;
    Desk* desk; // nullptr without --desk
    // The desk's page: no data in it, so served without the token (which it reads from its
    // fragment); only with a desk.
    const std::map<std::string, DocumentPtr, std::less<>> deskFiles{
        {"/desk", PageFile("desk.html")},
        {"/desk.js", PageFile("desk.js")},
        {"/desk.css", PageFile("desk.css")},
    };
    const std::map<std::string, DocumentPtr, std::less<>> files{
        {"/", PageFile("index.html")},
        {"/overlay", PageFile("overlay.html")},
        {"/live.js", PageFile("live.js")},
        {"/app.js", PageFile("app.js")},
        {"/style.css", PageFile("style.css")},
        {"/overlay.css", PageFile("overlay.css")},
        // The projector's board, and the standings and certificates on paper.
        {"/board", PageFile("board.html")},
        {"/board.js", PageFile("board.js")},
        {"/board_rules.js", PageFile("board_rules.js")},
        {"/board.css", PageFile("board.css")},
        {"/print", PageFile("print.html")},
        {"/print/certificates", PageFile("certificates.html")},
        {"/print.js", PageFile("print.js")},
        {"/print.css", PageFile("print.css")},
    };
    std::size_t maxConnections = kMaxConnections;

    std::mutex mutex; // the rest
    std::map<AddressKey, std::size_t> perAddress;
    std::size_t total = 0;
    std::list<std::weak_ptr<Session>> idle; // the longest idle first
    std::list<std::weak_ptr<Session>> streams;
    std::string toldTag;
};

// One connection, from its accepting to its close; everything of it runs on its strand. Its one
// timer is its deadline, whatever it waits for: a request (kIdle), the rest of it (kRequestTime),
// the client taking an answer (kWriteTime), a song's board (kSongRetry).
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Hub& hub, const AddressKey& key)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), hub_(hub), key_(key),
          buffer_(kMaxHeaderBytes + kMaxBodyBytes) {}
    ~Session() { hub_.Release(*this); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Start() {
        asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->Idle(); });
    }
    // From any thread.
    void CloseSoon() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Close(); });
    }
    void TellSoon(std::string tag) {
        asio::post(socket_.get_executor(),
                   [self = shared_from_this(), tag = std::move(tag)] { self->Tell(tag, false); });
    }
    void CommentSoon() {
        asio::post(socket_.get_executor(),
                   [self = shared_from_this()] { self->Tell(std::string(), true); });
    }

    const AddressKey& Key() const { return key_; }

    // The Hub's, under its mutex.
    bool counted = true;
    bool evicted = false;
    std::optional<std::list<std::weak_ptr<Session>>::iterator> idleAt;
    std::optional<std::list<std::weak_ptr<Session>>::iterator> streamAt;

private:
    enum class State { Idle, Request, Song, Desk, Writing, Events, Lingering, Closed };
    using Response = http::response<http::span_body<const char>>;

    // ---- the deadline

    void Deadline(Clock::duration after) {
        ++deadline_;
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this(), mine = deadline_](const error_code& ec) {
            if (!ec && mine == self->deadline_) {
                self->Expired();
            }
        });
    }
    void NoDeadline() {
        ++deadline_;
        timer_.cancel();
    }
    void Expired() {
        if (state_ == State::Song) {
            LookForSong();
        } else {
            Close();
        }
    }

    // ---- reading a request

    void Idle() {
        state_ = State::Idle;
        parser_.reset();
        bodyParser_.reset();
        if (buffer_.size() > 0) {
            Request(); // the next request came with the last
            return;
        }
        buffer_.shrink_to_fit(); // an idle connection keeps no buffer
        if (!hub_.SetIdle(*this, true)) {
            Close();
            return;
        }
        Deadline(kIdle);
        socket_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                    self->FirstBytes(ec, n);
                                });
    }

    void FirstBytes(const error_code& ec, std::size_t n) {
        if (ec || state_ == State::Closed || !hub_.SetIdle(*this, false)) {
            Close();
            return;
        }
        buffer_.commit(n);
        Request();
    }

    void Request() {
        state_ = State::Request;
        Deadline(kRequestTime);
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        http::async_read_header(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](const error_code& ec, std::size_t) { self->Header(ec); });
    }

    void Header(const error_code& ec) {
        if (state_ == State::Closed) {
            return;
        }
        if (!ec) {
            Route();
        } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            Refuse(http::status::request_header_fields_too_large,
                   "The request's header is over 32 KiB.");
        } else if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
                   ec.category() != http::make_error_code(http::error::bad_target).category()) {
            Close(); // the client went, or the deadline passed
        } else {
            Refuse(http::status::bad_request,
                   "A request this server cannot read (" + ec.message() + ").");
        }
    }

    // ---- answering

    void Route() {
        const auto& req = parser_->get();
        request_ = Asked{req.method(), req.version(), req.keep_alive()};
        const std::string_view target = req.target();
        const auto question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? "" : target.substr(question + 1);

        // Framing the parser lets through but no request here has: each refused, and the
        // connection closed, as what follows on it is not known to be a request.
        if (target.size() > kMaxLineBytes) {
            Refuse(http::status::uri_too_long, "The request's target is over 8 KiB.");
            return;
        }
        std::size_t lengths = 0;
        for (const auto& field : req) {
            if (field.name_string().size() + field.value().size() + 2 > kMaxLineBytes) {
                Refuse(http::status::request_header_fields_too_large,
                       "A line of the request's header is over 8 KiB.");
                return;
            }
            lengths += field.name() == http::field::content_length ? 1 : 0;
        }
        if (lengths > 1) {
            Refuse(http::status::bad_request, "The request has more than one Content-Length.");
            return;
        }
        const auto length = parser_->content_length();
        const bool body = req.count(http::field::transfer_encoding) > 0 || (length && *length > 0);
        if (path.substr(0, 10) == "/desk/api/") {
            DeskApi(path.substr(10), query, body);
            return;
        }
        const auto deskFile = hub_.desk ? hub_.deskFiles.find(path) : hub_.deskFiles.end();
        const bool known = path == "/standings.json" || path == "/events" ||
                           hub_.files.count(path) || deskFile != hub_.deskFiles.end();
        const http::verb method = req.method();
        if (method == http::verb::unknown) {
            NotAllowed(true);
            return;
        }
        // No route takes a body yet. One that does reads it here, as a string_body parser made
        // from parser_, with body_limit(kMaxBodyBytes), before answering.
        if (method != http::verb::get && method != http::verb::head) {
            if (known) {
                NotAllowed(body);
            } else {
                closeAfter_ = body;
                Plain(http::status::not_found, "Not found.");
            }
            return;
        }
        if (body) {
            Refuse(http::status::payload_too_large, "No request here takes a body.");
            return;
        }
        if (path == "/standings.json") {
            ServeStandings(query);
        } else if (path == "/events") {
            Events();
        } else if (const auto file = hub_.files.find(path); file != hub_.files.end()) {
            Document(file->second);
        } else if (deskFile != hub_.deskFiles.end()) {
            Document(deskFile->second);
        } else {
            Plain(http::status::not_found, "Not found. Served here: /, /board, /overlay, /print, "
                                           "/standings.json and /events.");
        }
    }

    // ---- the desk (desk.h)

    // Every answer here is the desk's own: never stored, and with no CORS header, so no page of
    // another site may read it. The token comes only in the Authorization header: a cookie would
    // be sent along with another site's requests, and a query is kept in logs and histories.
    void DeskApi(std::string_view route, std::string_view query, bool body) {
        const auto& req = parser_->get();
        if (hub_.desk == nullptr) {
            closeAfter_ = body;
            Plain(http::status::not_found, "Not found.");
            return;
        }
        const auto auth = req.find(http::field::authorization);
        if (auth == req.end() || !hub_.desk->Admits(auth->value())) {
            closeAfter_ = body;
            DeskRefuse(http::status::forbidden,
                       "デスクの鍵が違います。起動時に表示されたアドレスで開いてください。");
            return;
        }
        // A browser sends Origin with a request of another site's page; the desk's own page
        // sends its own, or none. Beside the token, which such a page cannot have.
        const auto origin = req.find(http::field::origin);
        const auto host = req.find(http::field::host);
        if (origin != req.end() &&
            (host == req.end() || origin->value() != "http://" + std::string(host->value()))) {
            closeAfter_ = body;
            DeskRefuse(http::status::forbidden, "ほかのサイトのページからは操作できません。");
            return;
        }
        const bool post = route == "preview" || route == "actions";
        const bool get = route == "entries" || route == "history";
        if (!post && !get) {
            closeAfter_ = body;
            DeskRefuse(http::status::not_found, "そのAPIはありません。");
            return;
        }
        const http::verb method = req.method();
        if (get ? method != http::verb::get && method != http::verb::head
                : method != http::verb::post) {
            closeAfter_ = body;
            Begin(http::status::method_not_allowed);
            response_.set(http::field::allow, get ? "GET, HEAD" : "POST");
            DeskJson(http::status::method_not_allowed,
                     R"({"error": "このAPIはその方法では呼べません。"})", false);
            return;
        }
        DeskRequest asked{std::string(route), std::nullopt, {}};
        if (const std::vector<std::string> names = QueryValues(query, "name"); !names.empty()) {
            asked.name = names.front();
        }
        if (get) {
            if (body) {
                Refuse(http::status::payload_too_large, "No request here takes a body.");
                return;
            }
            AskDesk(std::move(asked));
            return;
        }
        const auto type = req.find(http::field::content_type);
        if (type == req.end() || type->value().substr(0, 16) != "application/json") {
            closeAfter_ = body;
            DeskRefuse(http::status::unsupported_media_type,
                       "本文は application/json で送ってください。");
            return;
        }
        const auto length = parser_->content_length();
        if (length && *length > kMaxBodyBytes) {
            Refuse(http::status::payload_too_large, "The request's body is over 16 KiB.");
            return;
        }
        bodyParser_.emplace(std::move(*parser_));
        bodyParser_->body_limit(kMaxBodyBytes);
        http::async_read(socket_, buffer_, *bodyParser_,
                         [self = shared_from_this(),
                          asked = std::move(asked)](const error_code& ec, std::size_t) mutable {
                             self->DeskBody(ec, std::move(asked));
                         });
    }

    void DeskBody(const error_code& ec, DeskRequest asked) {
        if (state_ == State::Closed) {
            return;
        }
        if (ec == http::error::body_limit) {
            Refuse(http::status::payload_too_large, "The request's body is over 16 KiB.");
            return;
        }
        if (ec) {
            Close();
            return;
        }
        asked.body = std::move(bodyParser_->get().body());
        AskDesk(std::move(asked));
    }

    void AskDesk(DeskRequest asked) {
        state_ = State::Desk;
        Deadline(kDeskWait);
        hub_.desk->Ask(std::move(asked), [self = shared_from_this()](DeskAnswer answer) {
            asio::post(self->socket_.get_executor(), [self, answer = std::move(answer)]() mutable {
                if (self->state_ == State::Desk) {
                    self->DeskJson(static_cast<http::status>(answer.status),
                                   std::move(answer.body));
                }
            });
        });
    }

    void DeskRefuse(http::status status, std::string_view why) {
        DeskJson(status, R"({"error": ")" + std::string(why) + R"("})");
    }

    void DeskJson(http::status status, std::string body, bool begin = true) {
        if (begin) {
            Begin(status);
        }
        response_.set(http::field::cache_control, "no-store");
        text_ = std::move(body);
        text_ += '\n';
        response_.set(http::field::content_type, "application/json; charset=utf-8");
        response_.content_length(text_.size());
        if (request_.method != http::verb::head) {
            response_.body() = {text_.data(), text_.size()};
        }
        Write();
    }

    void NotAllowed(bool close) {
        closeAfter_ = close;
        Begin(http::status::method_not_allowed);
        response_.set(http::field::allow, "GET, HEAD");
        Text("Only GET and HEAD are answered here.");
    }

    void ServeStandings(std::string_view query) {
        board_ = Standings::kOverall;
        const std::vector<std::string> songs = QueryValues(query, "song");
        if (!songs.empty()) {
            // A number or a title, as quelmar-standings --song takes it.
            std::string why;
            const std::optional<int> song = standings::FindSong(songs.front(), why);
            if (songs.size() > 1 || !song) {
                Plain(http::status::bad_request,
                      "song: a song's number in the table (0 to " + std::to_string(SONG_COUNT - 1) +
                          ") or its title, once" + (song ? "" : ": " + why) + ".");
                return;
            }
            board_ = *song;
        }
        songUntil_ = Clock::now() + kSongWait;
        LookForSong();
    }

    // A song's board is made on the follower's thread once asked for: looked for again until it
    // is there, without holding a thread meanwhile.
    void LookForSong() {
        if (DocumentPtr d = hub_.standings.Get(board_, std::chrono::milliseconds(0))) {
            Document(d);
        } else if (Clock::now() >= songUntil_) {
            Begin(http::status::service_unavailable);
            response_.set(http::field::retry_after, "1");
            Text("The song's board is not ready yet.");
        } else {
            state_ = State::Song;
            Deadline(kSongRetry);
        }
    }

    // A document, or 304 when the client holds it already. no-cache: always asked again, so a
    // change shows at once. The body is written from the shared document itself, not a copy:
    // 200 clients fetching a 1,000-entry contest's 0.5 MB after a change held a copy each, and
    // the server's memory grew 121 MiB (bench/web); from the document, 4.5 MiB. A Range is not
    // looked at: the whole document, always.
    void Document(DocumentPtr d) {
        const auto& req = parser_->get();
        const auto ifNoneMatch = req.find(http::field::if_none_match);
        const bool held = ifNoneMatch != req.end() && NoneMatchHits(ifNoneMatch->value(), d->etag);
        Begin(held ? http::status::not_modified : http::status::ok);
        response_.set(http::field::etag, d->etag);
        response_.set(http::field::cache_control, "no-cache");
        if (!d->newest.empty()) {
            response_.set("Quelmar-Newest", d->newest);
        }
        if (!held) {
            response_.set(http::field::content_type, d->contentType);
            response_.content_length(d->body.size());
            if (request_.method != http::verb::head) {
                response_.body() = {d->body.data(), d->body.size()};
            }
        }
        document_ = std::move(d);
        Write();
    }

    void Plain(http::status status, std::string text) {
        Begin(status);
        Text(std::move(text));
    }

    void Refuse(http::status status, std::string text) {
        closeAfter_ = true;
        Plain(status, std::move(text));
    }

    void Begin(http::status status) {
        response_ = Response(status, 11);
        for (const auto& [name, value] : kSafetyHeaders) {
            response_.set(name, value);
        }
    }

    void Text(std::string text) {
        text_ = std::move(text) + "\n";
        response_.set(http::field::content_type, "text/plain; charset=utf-8");
        response_.content_length(text_.size());
        if (request_.method != http::verb::head) {
            response_.body() = {text_.data(), text_.size()};
        }
        Write();
    }

    void Write() {
        response_.keep_alive(!closeAfter_ && request_.keepAlive);
        state_ = State::Writing;
        Deadline(kWriteTime);
        http::async_write(
            socket_, response_,
            [self = shared_from_this()](const error_code& ec, std::size_t) { self->Written(ec); });
    }

    void Written(const error_code& ec) {
        if (ec || state_ == State::Closed) {
            Close();
            return;
        }
        document_.reset();
        text_.clear();
        response_ = {};
        if (closeAfter_ || !request_.keepAlive) {
            Linger();
        } else {
            Idle();
        }
    }

    // ---- the event stream

    // Server-sent events: the overall standings' tag at once and at every change, a comment
    // every kHeartbeat. Chunked (HTTP/1.1), or until the close (HTTP/1.0).
    void Events() {
        http::response<http::empty_body> head(http::status::ok, 11);
        for (const auto& [name, value] : kSafetyHeaders) {
            head.set(name, value);
        }
        head.set(http::field::content_type, "text/event-stream");
        head.set(http::field::cache_control, "no-cache");
        chunked_ = request_.version >= 11;
        if (chunked_) {
            head.chunked(true);
        } else {
            head.keep_alive(false);
        }
        if (request_.method == http::verb::head) {
            closeAfter_ = true;
            head.keep_alive(false);
        }
        std::ostringstream text;
        text << head.base();
        next_ = text.str();
        if (request_.method == http::verb::head) {
            Flush();
            return;
        }
        state_ = State::Events;
        parser_.reset();
        buffer_.clear();
        buffer_.shrink_to_fit();
        hub_.AddStream(*this);
        const DocumentPtr now = hub_.standings.Get(Standings::kOverall);
        Tell(now ? now->etag : std::string(), false);
        // Nothing more comes from an event stream's client: anything read, or its close, ends it.
        socket_.async_read_some(
            asio::buffer(sink_),
            [self = shared_from_this()](const error_code&, std::size_t) { self->Close(); });
    }

    // Only the newest tag is sent: a client slow to take its events is not sent every one of
    // them, nor does what waits for it grow.
    void Tell(const std::string& tag, bool comment) {
        if (state_ != State::Events) {
            return;
        }
        if (!tag.empty()) {
            pendingTag_ = tag;
        }
        pendingComment_ = pendingComment_ || comment;
        Flush();
    }

    void Flush() {
        if (writing_) {
            return;
        }
        std::string payload;
        if (!pendingTag_.empty()) {
            payload = (first_ ? "retry: 2000\ndata: " : "data: ") + pendingTag_ + "\n\n";
            first_ = false;
        } else if (pendingComment_) {
            payload = ":\n\n";
        }
        pendingTag_.clear();
        pendingComment_ = false;
        if (payload.empty()) {
            // none: an empty chunk would end the stream
        } else if (chunked_) {
            AppendChunk(next_, payload);
        } else {
            next_ += payload;
        }
        if (next_.empty()) {
            return;
        }
        writing_ = true;
        out_.swap(next_);
        next_.clear();
        Deadline(kWriteTime);
        asio::async_write(
            socket_, asio::buffer(out_),
            [self = shared_from_this()](const error_code& ec, std::size_t) { self->Flushed(ec); });
    }

    void Flushed(const error_code& ec) {
        writing_ = false;
        out_.clear();
        if (ec || state_ == State::Closed) {
            Close();
        } else if (closeAfter_) {
            Linger();
        } else {
            Flush();
            if (!writing_) {
                NoDeadline();
            }
        }
    }

    // ---- closing

    void Linger() {
        state_ = State::Lingering;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        Deadline(kLinger);
        lingered_ = 0;
        Drain();
    }

    void Drain() {
        socket_.async_read_some(asio::buffer(sink_),
                                [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                    self->lingered_ += n;
                                    if (ec || self->lingered_ > kLingerBytes) {
                                        self->Close();
                                    } else {
                                        self->Drain();
                                    }
                                });
    }

    void Close() {
        if (state_ == State::Closed) {
            return;
        }
        state_ = State::Closed;
        error_code ignored;
        socket_.close(ignored);
        NoDeadline();
        hub_.Release(*this);
    }

    struct Asked {
        http::verb method = http::verb::get;
        unsigned version = 11;
        bool keepAlive = false;
    };

    tcp::socket socket_;
    asio::steady_timer timer_;
    std::uint64_t deadline_ = 0;
    Hub& hub_;
    AddressKey key_;
    State state_ = State::Idle;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::optional<http::request_parser<http::string_body>> bodyParser_; // a desk action's
    Asked request_;
    bool closeAfter_ = false;
    Response response_;
    DocumentPtr document_; // what response_'s body points into
    std::string text_;     // likewise
    int board_ = Standings::kOverall;
    Clock::time_point songUntil_;
    // The event stream's bytes being written, those to write next, and what to tell next.
    std::string out_;
    std::string next_;
    std::string pendingTag_;
    bool pendingComment_ = false;
    bool writing_ = false;
    bool chunked_ = true;
    bool first_ = true;
    std::array<char, 512> sink_{}; // what is read only to be dropped
    std::size_t lingered_ = 0;
};

bool Hub::Admit(const AddressKey& key) {
    std::shared_ptr<Session> evict;
    {
        const std::lock_guard lock(mutex);
        std::size_t& mine = perAddress[key];
        if (mine >= kMaxPerAddress) {
            return false;
        }
        while (total >= maxConnections && !idle.empty() && !evict) {
            evict = idle.front().lock();
            idle.pop_front();
            if (evict) {
                evict->idleAt.reset();
                evict->evicted = true;
                if (evict->counted) {
                    evict->counted = false;
                    --total;
                    if (--perAddress[evict->Key()] == 0 && evict->Key() != key) {
                        perAddress.erase(evict->Key());
                    }
                }
            }
        }
        if (total >= maxConnections) {
            if (mine == 0) {
                perAddress.erase(key);
            }
            return false;
        }
        ++mine;
        ++total;
    }
    if (evict) {
        evict->CloseSoon();
    }
    return true;
}

bool Hub::SetIdle(Session& s, bool isIdle) {
    const std::lock_guard lock(mutex);
    if (s.evicted) {
        return false;
    }
    if (isIdle && !s.idleAt) {
        s.idleAt = idle.insert(idle.end(), s.weak_from_this());
    } else if (!isIdle && s.idleAt) {
        idle.erase(*s.idleAt);
        s.idleAt.reset();
    }
    return true;
}

void Hub::AddStream(Session& s) {
    const std::lock_guard lock(mutex);
    if (!s.streamAt) {
        s.streamAt = streams.insert(streams.end(), s.weak_from_this());
    }
}

void Hub::Release(Session& s) {
    const std::lock_guard lock(mutex);
    if (s.idleAt) {
        idle.erase(*s.idleAt);
        s.idleAt.reset();
    }
    if (s.streamAt) {
        streams.erase(*s.streamAt);
        s.streamAt.reset();
    }
    if (s.counted) {
        s.counted = false;
        --total;
        const auto it = perAddress.find(s.Key());
        if (it != perAddress.end() && --it->second == 0) {
            perAddress.erase(it);
        }
    }
}

void Hub::Changed() {
    const DocumentPtr now = standings.Get(Standings::kOverall);
    if (!now) {
        return;
    }
    std::vector<std::shared_ptr<Session>> tell;
    {
        const std::lock_guard lock(mutex);
        if (now->etag == toldTag) {
            return;
        }
        toldTag = now->etag;
        tell.reserve(streams.size());
        for (const auto& weak : streams) {
            if (auto s = weak.lock()) {
                tell.push_back(std::move(s));
            }
        }
    }
    for (const auto& s : tell) {
        s->TellSoon(now->etag);
    }
}

void Hub::Heartbeat() {
    std::vector<std::shared_ptr<Session>> tell;
    {
        const std::lock_guard lock(mutex);
        for (const auto& weak : streams) {
            if (auto s = weak.lock()) {
                tell.push_back(std::move(s));
            }
        }
    }
    for (const auto& s : tell) {
        s->CommentSoon();
    }
}

// The system's most file descriptors: each connection takes one.
std::size_t RaiseDescriptorLimit() {
#ifdef _WIN32
    return std::numeric_limits<std::size_t>::max();
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::numeric_limits<std::size_t>::max();
    }
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::getrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::size_t>::max()
                                           : static_cast<std::size_t>(limit.rlim_cur);
#endif
}

} // namespace

struct Server::Impl {
    Impl(Standings& s, Desk* d) : hub(s, d) {}

    void Accept();
    void Accepted(const error_code& ec, tcp::socket socket);
    void Beat();

    Hub hub;
    // Declared after the hub: destroyed first, with the connections it still holds.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer pause{io};
    asio::steady_timer heartbeat{io};
    bool failed = false;
    int port = 0;
};

void Server::Impl::Accept() {
    acceptor.async_accept(asio::make_strand(io), [this](const error_code& ec, tcp::socket s) {
        Accepted(ec, std::move(s));
    });
}

void Server::Impl::Accepted(const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) {
        return; // stopping
    }
    if (ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument ||
        ec == asio::error::not_socket) {
        failed = true;
        io.stop();
        return;
    }
    if (ec) {
        // Out of descriptors or memory, or a client gone before it was taken: not a reason to
        // stop, nor to try again at once.
        pause.expires_after(kAcceptPause);
        pause.async_wait([this](const error_code& e) {
            if (!e) {
                Accept();
            }
        });
        return;
    }
    error_code peer;
    const tcp::endpoint from = socket.remote_endpoint(peer);
    if (!peer && hub.Admit(KeyOf(from.address()))) {
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored); // a small answer is not held back
        std::make_shared<Session>(std::move(socket), hub, KeyOf(from.address()))->Start();
    } else {
        error_code ignored;
        socket.close(ignored); // over the limits: closed at once, nothing read
    }
    Accept();
}

void Server::Impl::Beat() {
    heartbeat.expires_after(kHeartbeat);
    heartbeat.async_wait([this](const error_code& ec) {
        if (!ec) {
            hub.Heartbeat();
            Beat();
        }
    });
}

Server::Server(Standings& standings, Desk* desk) : impl_(std::make_unique<Impl>(standings, desk)) {}

Server::~Server() = default;

bool Server::Listen(const ListenAddress& address, std::string& why) {
    const std::size_t descriptors = RaiseDescriptorLimit();
    if (descriptors < kMaxConnections + kSpareDescriptors) {
        impl_->hub.maxConnections =
            descriptors > 2 * kSpareDescriptors ? descriptors - kSpareDescriptors : 16;
    }
    const std::string where = "cannot listen on " + address.Shown() + ": ";
    error_code ec;
    // Numeric only: a name would ask a name server, and could resolve to another machine.
    const asio::ip::address ip = asio::ip::make_address(address.host, ec);
    if (ec) {
        why = where + address.host + " is not an address of this machine";
        return false;
    }
    tcp::acceptor& acceptor = impl_->acceptor;
    // A range: its ports in turn, until one is not taken.
    const int last = std::max(address.port, address.last);
    for (int port = address.port; port <= last; ++port) {
        const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) {
#ifdef _WIN32
            // Windows' SO_REUSEADDR would let another program take the port over.
            using exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
            acceptor.set_option(exclusive(true), ec);
#else
            // A restart is not kept from its port by the last run's closed connections. Not
            // SO_REUSEPORT, with which a second server on the same port would share its
            // connections instead of being refused.
            acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
        }
        if (!ec) {
            acceptor.bind(endpoint, ec);
        }
        if (!ec) {
            // The system's longest queue: connections that come while all are busy wait there.
            acceptor.listen(std::numeric_limits<int>::max(), ec);
        }
        if (!ec) {
            impl_->port = acceptor.local_endpoint().port();
            return true;
        }
        error_code ignored;
        acceptor.close(ignored);
        const bool taken = ec == asio::error::address_in_use
#ifdef _WIN32
                           || ec == asio::error::access_denied
#endif
            ;
        if (!taken) {
            break;
        }
        if (port == last && address.last > address.port) {
            why = where + "every port of the range is taken (other programs listen on them)";
            return false;
        }
    }
    if (ec == asio::error::address_in_use) {
        why = where + "the port is taken (another program listens on it)";
    } else if (ec == boost::system::errc::address_not_available) {
        why = where + address.host + " is not an address of this machine";
#ifdef _WIN32
    } else if (ec == asio::error::access_denied) {
        // Windows' answer for a port another program holds exclusively, or one the system keeps
        // for itself (its excluded port ranges).
        why = where + "the port is taken (another program holds it, or the system reserves it)";
    } else {
        why = where + quelmar::sys::SystemReason(static_cast<unsigned long>(ec.value()));
    }
#else
    } else if (ec == asio::error::access_denied) {
        why = where + "permission denied (ports below 1024 need privileges)";
    } else {
        why = where + ec.message();
    }
#endif
    return false;
}

int Server::Port() const {
    return impl_->port;
}

bool Server::Serve() {
    impl_->Accept();
    impl_->Beat();
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, kMaxThreads);
    std::vector<std::thread> others;
    others.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) {
        others.emplace_back([this] { impl_->io.run(); });
    }
    impl_->io.run();
    for (std::thread& t : others) {
        t.join();
    }
    return !impl_->failed;
}

void Server::Stop() {
    impl_->io.stop();
}

void Server::Changed() {
    impl_->hub.Changed();
}

} // namespace quelmar::web
