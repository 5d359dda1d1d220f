#include "web/server.h"

#include "logic/song_table.h"
#include "page_files.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quelmar::web {

namespace {

// ---- limits

// Workers that answer connections, each holding one connection for its life (the library's
// model): a polling page keeps its connection open between polls, so 200 viewers hold 200;
// the rest are for pages loading their files meanwhile. Started as needed.
constexpr std::size_t kMaxWorkers = 256;
// Accepted connections waiting for a worker; beyond this the accepting waits, and further
// connections wait in the system's listen queue instead of in memory here.
constexpr std::size_t kMaxWaiting = 256;
// Idle time before a connection is closed, a new one before its first request too: longer than
// the page's poll (0.5 s), so a page keeps its connection; short, so a client that connects and
// sends nothing frees its worker soon. The library counts it in whole seconds.
constexpr time_t kKeepAliveSeconds = 2;
// Requests on one connection before it is closed: a page polling twice a second reconnects
// about once a minute, so no client holds a worker for ever.
constexpr std::size_t kKeepAliveRequests = 100;
// Silence allowed inside a request (between two reads of its header), and while a response
// waits to be taken: a phone on a busy Wi-Fi stalls for a second or two; five lets it finish.
constexpr time_t kReadSeconds = 5;
constexpr time_t kWriteSeconds = 5;
// No request carries a body here: none is read. (The header is limited by the library: 8 KiB
// a line, 8 KiB for the request's target.)
constexpr std::size_t kPayloadMax = 0;
// The longest a first request for a song's board waits while the follower's thread makes it.
constexpr std::chrono::seconds kSongWait{5};

// Connections for the workers: a worker is started when none is free, up to kMaxWorkers, and at
// most kMaxWaiting connections wait for one; then the accepting thread waits.
class BoundedPool : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> job) override {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return jobs_.size() < kMaxWaiting || closing_; });
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && workers_.size() < kMaxWorkers) {
            workers_.emplace_back([this] { Work(); });
        }
        work_.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        work_.notify_all();
        room_.notify_all();
        for (std::thread& t : workers_) {
            t.join();
        }
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                work_.wait(lock, [this] { return !jobs_.empty() || closing_; });
                --idle_;
                if (jobs_.empty()) {
                    return; // closing
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            room_.notify_one();
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_; // a connection waits, or closing
    std::condition_variable room_; // a waiting connection was taken, or closing
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool closing_ = false;
};

// SO_REUSEADDR only: a restart is not kept from its port by the last run's closed connections.
// Not the library's SO_REUSEPORT, with which a second server on the same port would share its
// connections instead of being refused.
void SocketOptions(socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    // Windows' SO_REUSEADDR would let another program take the port over.
    ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                 sizeof yes);
#else
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

// What a browser may do with what is served: its own scripts, styles and requests, nothing
// inline, nothing from elsewhere. Framing is allowed: a streaming tool may frame the overlay,
// and the pages have nothing to click.
const httplib::Headers kSafetyHeaders{
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "img-src 'self'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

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

void Plain(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// A document, or 304 when the client holds it already. no-cache: always asked again, so a
// change shows at the next poll.
void Answer(const httplib::Request& req, httplib::Response& res, const Document& d) {
    res.set_header("ETag", d.etag);
    res.set_header("Cache-Control", "no-cache");
    if (!d.newest.empty()) {
        res.set_header("Quelmar-Newest", d.newest);
    }
    if (req.has_header("If-None-Match") &&
        NoneMatchHits(req.get_header_value("If-None-Match"), d.etag)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    res.set_content(d.body, d.contentType);
}

} // namespace

struct Server::Impl {
    explicit Impl(Standings& s) : standings(s) {}

    void Route(const httplib::Request& req, httplib::Response& res) const;
    void ServeStandings(const httplib::Request& req, httplib::Response& res) const;

    Standings& standings;
    httplib::Server http;
    int port = 0;
    std::map<std::string, DocumentPtr, std::less<>> files{
        {"/", PageFile("index.html")},
        {"/overlay", PageFile("overlay.html")},
        {"/app.js", PageFile("app.js")},
        {"/style.css", PageFile("style.css")},
        {"/overlay.css", PageFile("overlay.css")},
    };
};

void Server::Impl::Route(const httplib::Request& req, httplib::Response& res) const {
    const bool known = req.path == "/standings.json" || files.count(req.path) > 0;
    if (req.method != "GET" && req.method != "HEAD") {
        if (known) {
            res.set_header("Allow", "GET, HEAD");
            Plain(res, 405, "Only GET and HEAD are answered here.");
        } else {
            Plain(res, 404, "Not found.");
        }
        return;
    }
    // A body is never read: the request is refused before it would be.
    const std::string length = req.get_header_value("Content-Length");
    if ((!length.empty() && length != "0") || req.has_header("Transfer-Encoding")) {
        Plain(res, 413, "No request here takes a body.");
        return;
    }
    if (req.path == "/standings.json") {
        ServeStandings(req, res);
        return;
    }
    const auto file = files.find(req.path);
    if (file == files.end()) {
        Plain(res, 404, "Not found. Served here: /, /overlay and /standings.json.");
        return;
    }
    Answer(req, res, *file->second);
}

void Server::Impl::ServeStandings(const httplib::Request& req, httplib::Response& res) const {
    int board = Standings::kOverall;
    if (req.has_param("song")) {
        const std::string text = req.get_param_value("song");
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), board);
        if (req.get_param_value_count("song") > 1 || text.empty() || error != std::errc() ||
            end != text.data() + text.size() || board < 0 || board >= SONG_COUNT) {
            Plain(res, 400,
                  "song: a song's number in the table, 0 to " + std::to_string(SONG_COUNT - 1) +
                      ", once.");
            return;
        }
    }
    const DocumentPtr d = standings.Get(board, kSongWait);
    if (!d) {
        res.set_header("Retry-After", "1");
        Plain(res, 503, "The song's board is not ready yet.");
        return;
    }
    Answer(req, res, *d);
}

Server::Server(Standings& standings) : impl_(std::make_unique<Impl>(standings)) {
    httplib::Server& http = impl_->http;
    http.new_task_queue = [] { return new BoundedPool; };
    http.set_socket_options(SocketOptions);
    http.set_tcp_nodelay(true); // a small response is not held back for the client's ACK
    http.set_keep_alive_timeout(kKeepAliveSeconds);
    http.set_keep_alive_max_count(kKeepAliveRequests);
    http.set_read_timeout(kReadSeconds);
    http.set_write_timeout(kWriteSeconds);
    http.set_payload_max_length(kPayloadMax);
    http.set_default_headers(kSafetyHeaders);
    // Every request is answered here, before the library's own routing (which would read a
    // body): fixed paths only, never a file named by the client.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        impl_->Route(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    // The library's own refusals (a header too long, a request it cannot read) say so in words.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            res.set_content("Refused (" + std::to_string(res.status) +
                                "): a request this server "
                                "cannot read, or a header line over 8 KiB.\n",
                            "text/plain; charset=utf-8");
        }
    });
}

Server::~Server() = default;

bool Server::Listen(const ListenAddress& address, std::string& why) {
    // Numeric only: a name would ask a name server, and could resolve to another machine.
    const int flags = AI_NUMERICHOST;
    errno = 0;
    bool bound = false;
    if (address.port == 0) {
        impl_->port = impl_->http.bind_to_any_port(address.host, flags);
        bound = impl_->port > 0;
    } else {
        impl_->port = address.port;
        bound = impl_->http.bind_to_port(address.host, address.port, flags);
    }
    if (bound) {
        return true;
    }
    // The system's reason for the bind (on Windows, WSAGetLastError's).
    const int error = errno;
    const std::string where = "cannot listen on " + address.Shown() + ": ";
    if (error == EADDRINUSE) {
        why = where + "the port is taken (another program listens on it)";
    } else if (error == EADDRNOTAVAIL || error == 0) {
        why = where + address.host + " is not an address of this machine";
    } else if (error == EACCES) {
        why = where + "permission denied (ports below 1024 need privileges)";
    } else {
        why = where + std::strerror(error); // NOLINT(concurrency-mt-unsafe): one thread yet
    }
    return false;
}

int Server::Port() const {
    return impl_->port;
}

bool Server::Serve() {
    return impl_->http.listen_after_bind();
}

void Server::Stop() {
    impl_->http.stop();
}

} // namespace quelmar::web
