#include "web/server.h"

#include "contest/song_name.h"
#include "logic/song_table.h"
#include "page_files.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "system/text.h"
#else
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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
// sends nothing frees its worker soon.
constexpr std::chrono::seconds kIdle{2};
// Requests on one connection before it is closed: a page polling twice a second reconnects
// about once a minute, so no client holds a worker for ever.
constexpr std::size_t kKeepAliveRequests = 100;
// A request's line and header, all of it: a browser's are under 2 KiB, and cookies that other
// services on the same host set come along, so 32 KiB. The library limits each line to 8 KiB but
// not their number, so without this a header without end would grow without end.
constexpr std::size_t kMaxRequestBytes = 32 << 10;
// The time a request's line and header may take, from its first byte: far more than a phone on
// a busy Wi-Fi needs, and a client that sends a byte now and then cannot hold a worker longer.
constexpr std::chrono::seconds kRequestTime{10};
// The library's own timeout on each accepted socket, a backstop: reads here wait by poll, up to
// kRequestTime. And the time an answer may wait to be taken: a phone on a busy Wi-Fi stalls for a
// second or two; five lets it finish.
constexpr time_t kReadSeconds = 5;
constexpr std::chrono::seconds kWriteTime{5};
// No request carries a body here: none is read.
constexpr std::size_t kPayloadMax = 0;
// The longest a first request for a song's board waits while the follower's thread makes it.
constexpr std::chrono::seconds kSongWait{5};

// ---- connections

#ifdef _WIN32
using PollFd = WSAPOLLFD;
int PollOne(PollFd& p, int ms) {
    return ::WSAPoll(&p, 1, ms);
}
constexpr int kSendFlags = 0;
void CloseSocket(socket_t sock) {
    ::shutdown(sock, SD_BOTH);
    ::closesocket(sock);
}
// WSAPoll is not interrupted by signals: a failure is one.
bool Interrupted() {
    return false;
}
#else
using PollFd = pollfd;
int PollOne(PollFd& p, int ms) {
    return ::poll(&p, 1, ms);
}
constexpr int kSendFlags = MSG_NOSIGNAL; // a client gone is an error, not a SIGPIPE
void CloseSocket(socket_t sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}
bool Interrupted() {
    return errno == EINTR;
}
#endif

using Clock = std::chrono::steady_clock;

// Whether the socket is ready (POLLIN, POLLOUT) before `until`.
bool ReadyBy(socket_t sock, short events, Clock::time_point until) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        PollFd p{};
        p.fd = sock;
        p.events = events;
        const int ready = PollOne(p, static_cast<int>(std::max<long long>(left, 0)));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || !Interrupted()) {
            return false;
        }
    }
}

// A connection's bytes for the library, within the limits of one request at a time: no more
// than kMaxRequestBytes and kRequestTime for its line and header. Past either, reading fails,
// the library answers 400, and the connection is closed.
class RequestStream final : public httplib::Stream {
public:
    explicit RequestStream(socket_t sock) : sock_(sock) {}

    // Waits up to kIdle for a request (at once when one is read ahead already).
    bool AwaitRequest() { return start_ < end_ || ReadyBy(sock_, POLLIN, Clock::now() + kIdle); }
    void BeginRequest() {
        budget_ = kMaxRequestBytes;
        deadline_ = Clock::now() + kRequestTime;
    }
    // A limit was reached: the connection is not to be used again.
    bool Exceeded() const { return exceeded_; }

    bool is_readable() const override { return start_ < end_ || ReadyBy(sock_, POLLIN, deadline_); }
    bool is_writable() const override { return ReadyBy(sock_, POLLOUT, Clock::now() + kWriteTime); }
    ssize_t read(char* ptr, size_t size) override {
        if (start_ == end_) {
            if (budget_ == 0 || !ReadyBy(sock_, POLLIN, deadline_)) {
                exceeded_ = true;
                return -1;
            }
            const auto got =
                ::recv(sock_, buffer_, static_cast<int>(std::min(sizeof buffer_, budget_)), 0);
            if (got <= 0) {
                return got;
            }
            budget_ -= static_cast<std::size_t>(got);
            start_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t n = std::min(size, end_ - start_);
        std::memcpy(ptr, buffer_ + start_, n);
        start_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        return ::send(sock_, ptr, static_cast<int>(std::min<std::size_t>(size, 1 << 30)),
                      kSendFlags);
    }
    // No route looks at the client's address.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    socket_t socket() const override { return sock_; }

private:
    socket_t sock_;
    char buffer_[4096];
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::size_t budget_ = kMaxRequestBytes;
    Clock::time_point deadline_ = Clock::now() + kRequestTime;
    bool exceeded_ = false;
};

// Set while a request is answered on this worker when its connection must close after the
// answer: the request came with a body, which is never read, so what follows it on the
// connection is no request.
thread_local bool t_closeAfter = false;

// The library's server with each connection read through a RequestStream. Its own loop over a
// connection limits each header line but not the header, nor the time a request may take.
class LimitedServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override {
        bool ok = true;
        {
            RequestStream stream(sock);
            for (std::size_t left = kKeepAliveRequests; left > 0; --left) {
                if (svr_sock_ == INVALID_SOCKET || !stream.AwaitRequest()) {
                    break; // stopping, or idle for kIdle
                }
                stream.BeginRequest();
                t_closeAfter = false;
                bool closed = false;
                ok = process_request(stream, left == 1, closed, [](httplib::Request&) {});
                if (!ok || closed || stream.Exceeded() || t_closeAfter) {
                    break;
                }
            }
        }
        CloseSocket(sock);
        return ok;
    }
};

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
// change shows at the next poll. The body is written from the shared document itself, not a
// copy: 200 clients fetching a 1,000-entry contest's 0.5 MB after a change held a copy each,
// and the server's memory grew 121 MiB (bench/web); from the document, 7.9 MiB.
void Answer(const httplib::Request& req, httplib::Response& res, const DocumentPtr& d) {
    res.set_header("ETag", d->etag);
    res.set_header("Cache-Control", "no-cache");
    if (!d->newest.empty()) {
        res.set_header("Quelmar-Newest", d->newest);
    }
    if (req.has_header("If-None-Match") &&
        NoneMatchHits(req.get_header_value("If-None-Match"), d->etag)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    res.set_content_provider(d->body.size(), d->contentType,
                             [d](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(d->body.data() + offset, length);
                             });
}

} // namespace

struct Server::Impl {
    explicit Impl(Standings& s) : standings(s) {}

    void Route(const httplib::Request& req, httplib::Response& res) const;
    void ServeStandings(const httplib::Request& req, httplib::Response& res) const;

    Standings& standings;
    LimitedServer http;
    int port = 0;
    std::map<std::string, DocumentPtr, std::less<>> files{
        {"/", PageFile("index.html")},
        {"/overlay", PageFile("overlay.html")},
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
};

void Server::Impl::Route(const httplib::Request& req, httplib::Response& res) const {
    // A body is never read: the request is answered without it, and its connection closed.
    const std::string length = req.get_header_value("Content-Length");
    const bool body = (!length.empty() && length != "0") || req.has_header("Transfer-Encoding");
    if (body) {
        t_closeAfter = true;
        res.set_header("Connection", "close");
    }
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
    if (body) {
        Plain(res, 413, "No request here takes a body.");
        return;
    }
    if (req.path == "/standings.json") {
        ServeStandings(req, res);
        return;
    }
    const auto file = files.find(req.path);
    if (file == files.end()) {
        Plain(res, 404, "Not found. Served here: /, /board, /overlay, /print and /standings.json.");
        return;
    }
    Answer(req, res, file->second);
}

void Server::Impl::ServeStandings(const httplib::Request& req, httplib::Response& res) const {
    int board = Standings::kOverall;
    if (req.has_param("song")) {
        // A number or a title, as quelmar-standings --song takes it.
        std::string why;
        const std::optional<int> song = standings::FindSong(req.get_param_value("song"), why);
        if (req.get_param_value_count("song") > 1 || !song) {
            Plain(res, 400,
                  "song: a song's number in the table (0 to " + std::to_string(SONG_COUNT - 1) +
                      ") or its title, once" + (song ? "" : ": " + why) + ".");
            return;
        }
        board = *song;
    }
    const DocumentPtr d = standings.Get(board, kSongWait);
    if (!d) {
        res.set_header("Retry-After", "1");
        Plain(res, 503, "The song's board is not ready yet.");
        return;
    }
    Answer(req, res, d);
}

Server::Server(Standings& standings) : impl_(std::make_unique<Impl>(standings)) {
    httplib::Server& http = impl_->http;
    http.new_task_queue = [] { return new BoundedPool; };
    http.set_socket_options(SocketOptions);
    http.set_tcp_nodelay(true); // a small response is not held back for the client's ACK
    // Told in the responses' Keep-Alive header; LimitedServer keeps to them.
    http.set_keep_alive_timeout(kIdle.count());
    http.set_keep_alive_max_count(kKeepAliveRequests);
    http.set_read_timeout(kReadSeconds);
    http.set_write_timeout(kWriteTime.count());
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
#ifdef _WIN32
    ::WSASetLastError(0);
#else
    errno = 0;
#endif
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
    const std::string where = "cannot listen on " + address.Shown() + ": ";
    // The system's reason for the bind: Winsock's own codes on Windows, which leave errno as it
    // was.
#ifdef _WIN32
    const int error = ::WSAGetLastError();
    if (error == WSAEADDRINUSE) {
        why = where + "the port is taken (another program listens on it)";
    } else if (error == WSAEACCES) {
        // Windows' answer for a port another program holds exclusively, or one the system keeps
        // for itself (its excluded port ranges).
        why = where + "the port is taken (another program holds it, or the system reserves it)";
    } else if (error == WSAEADDRNOTAVAIL || error == 0) {
        why = where + address.host + " is not an address of this machine";
    } else {
        why = where + quelmar::sys::SystemReason(static_cast<unsigned long>(error));
    }
#else
    const int error = errno;
    if (error == EADDRINUSE) {
        why = where + "the port is taken (another program listens on it)";
    } else if (error == EADDRNOTAVAIL || error == 0) {
        why = where + address.host + " is not an address of this machine";
    } else if (error == EACCES) {
        why = where + "permission denied (ports below 1024 need privileges)";
    } else {
        why = where + std::strerror(error); // NOLINT(concurrency-mt-unsafe): one thread yet
    }
#endif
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
