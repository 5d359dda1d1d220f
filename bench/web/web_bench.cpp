// quelmar-web under its audience, on loopback, in one run:
// - append to change seen: a client polling as the page does (every 0.5 s, If-None-Match) sees
//   each appended line; the median and the longest, against the 1 s the page promises;
// - 200 clients polling so, with a line appended every second: whether every client saw every
//   change, and how much the server's memory grew meanwhile (against 50 MiB);
// - /standings.json of a 3,000-entry contest, against quelmar-standings --format json on the
//   same file (a process each time, as a script would run it), as a ratio.
//
//   web_bench QUELMAR_WEB QUELMAR_STANDINGS WORK_DIR
#include "bench/board/contest_data.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPagePoll{500};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// quelmar-web on a free port, for as long as the object lives.
class WebServer {
public:
    WebServer(const std::string& program, const std::string& file) {
        int out[2];
        if (::pipe(out) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{program, "--listen", "127.0.0.1:0", file};
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            std::perror(program.c_str());
            std::exit(2);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        const auto colon = line.find("127.0.0.1:");
        port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 10);
        if (port_ == 0) {
            std::fprintf(stderr, "web_bench: no port in \"%s\"\n", line.c_str());
            std::exit(2);
        }
    }
    ~WebServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    int Port() const { return port_; }
    // Resident memory now, in KiB.
    long RssKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string word;
        while (status >> word) {
            if (word == "VmRSS:") {
                long kb = 0;
                status >> kb;
                return kb;
            }
        }
        return 0;
    }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

// A client that polls as the page does and notes each new ETag with the time it saw it.
class Poller {
public:
    explicit Poller(int port) : client_("127.0.0.1", port) {
        client_.set_keep_alive(true);
        client_.set_read_timeout(10, 0);
    }

    void Run(const std::atomic<bool>& stop) {
        while (!stop.load()) {
            httplib::Headers headers;
            if (!etag_.empty()) {
                headers.emplace("If-None-Match", etag_);
            }
            const auto res = client_.Get("/standings.json", headers);
            if (res && res->status == 200) {
                etag_ = res->get_header_value("ETag");
                const std::lock_guard lock(mutex_);
                seen_.emplace_back(etag_, Clock::now());
            } else if (!res || res->status != 304) {
                ++failures_;
            }
            std::this_thread::sleep_for(kPagePoll);
        }
    }

    std::vector<std::pair<std::string, Clock::time_point>> Seen() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }
    int Failures() const { return failures_; }

private:
    httplib::Client client_;
    std::string etag_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, Clock::time_point>> seen_;
    int failures_ = 0;
};

void Append(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::binary | std::ios::app) << line;
}

// The ETag the server serves now, asked by a client of its own.
std::string EtagNow(int port) {
    httplib::Client client("127.0.0.1", port);
    const auto res = client.Head("/standings.json");
    return res ? res->get_header_value("ETag") : std::string();
}

void AppendToSeen(const std::string& web, const std::string& dir) {
    const std::string path = dir + "/latency.txt";
    quelmar::bench::ContestLines lines(7);
    lines.Write(path, 43);
    WebServer server(web, path);
    Poller poller(server.Port());
    std::atomic<bool> stop{false};
    std::thread polling([&] { poller.Run(stop); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::mt19937 random(1);
    std::vector<Clock::time_point> appended;
    for (int i = 0; i < 20; ++i) {
        // At any phase of the poll and of the server's look.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200 + random() % 700));
        appended.push_back(Clock::now());
        Append(path, lines.Next());
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    polling.join();
    const auto seen = poller.Seen();
    std::vector<double> delays;
    for (const Clock::time_point t : appended) {
        const auto after =
            std::find_if(seen.begin(), seen.end(), [t](const auto& s) { return s.second >= t; });
        if (after != seen.end()) {
            delays.push_back(Ms(after->second - t));
        }
    }
    const double median = Median(delays);
    const double longest = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    std::printf("append to change seen, polling every %lld ms: %zu of %zu appends seen, median "
                "%.0f ms (%.2f of the 1 s allowed), longest %.0f ms\n",
                static_cast<long long>(kPagePoll.count()), delays.size(), appended.size(), median,
                median / 1000, longest);
}

void ManyClients(const std::string& web, const std::string& dir) {
    constexpr int kClients = 200;
    constexpr int kAppends = 10;
    const std::string path = dir + "/clients.txt";
    quelmar::bench::ContestLines lines(11);
    lines.Write(path, 43);
    WebServer server(web, path);
    const long before = server.RssKb();
    std::vector<std::unique_ptr<Poller>> pollers;
    pollers.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        pollers.push_back(std::make_unique<Poller>(server.Port()));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.reserve(pollers.size());
    for (auto& p : pollers) {
        threads.emplace_back([&p, &stop] { p->Run(stop); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // not all in one instant
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::set<std::string> states{EtagNow(server.Port())};
    long peak = server.RssKb();
    for (int i = 0; i < kAppends; ++i) {
        Append(path, lines.Next());
        for (int k = 0; k < 10; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peak = std::max(peak, server.RssKb());
        }
        states.insert(EtagNow(server.Port()));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    int sawAll = 0;
    int failures = 0;
    for (auto& p : pollers) {
        std::set<std::string> seen;
        for (const auto& s : p->Seen()) {
            seen.insert(s.first);
        }
        sawAll += std::includes(seen.begin(), seen.end(), states.begin(), states.end()) ? 1 : 0;
        failures += p->Failures();
    }
    std::printf("%d clients, a line appended every second (%zu states): %d saw every one, %d "
                "requests failed; the server's memory grew %.1f MiB (%.2f of the 50 MiB allowed)\n",
                kClients, states.size(), sawAll, failures, double(peak - before) / 1024,
                double(peak - before) / 1024 / 50);
}

void JsonAgainstCommand(const std::string& web, const std::string& command,
                        const std::string& dir) {
    constexpr int kRuns = 30;
    const std::string path = dir + "/contest-3000.txt";
    quelmar::bench::ContestLines lines(3);
    lines.Write(path, 3000);
    WebServer server(web, path);
    httplib::Client client("127.0.0.1", server.Port());
    client.set_keep_alive(true);
    std::vector<double> served;
    std::size_t bytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        const auto res = client.Get("/standings.json");
        served.push_back(Ms(Clock::now() - start));
        bytes = res ? res->body.size() : 0;
    }
    std::vector<double> ran;
    const std::string line = "'" + command + "' --format json '" + path + "' > /dev/null";
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        if (std::system(line.c_str()) != 0) {
            std::fprintf(stderr, "web_bench: %s failed\n", line.c_str());
        }
        ran.push_back(Ms(Clock::now() - start));
    }
    const double viaWeb = Median(served);
    const double viaCommand = Median(ran);
    std::printf("/standings.json of 3000 entries (%zu bytes): %.2f ms, quelmar-standings --format "
                "json %.2f ms: %.2fx its time (2x allowed)\n",
                bytes, viaWeb, viaCommand, viaWeb / viaCommand);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: web_bench QUELMAR_WEB QUELMAR_STANDINGS WORK_DIR\n");
        return 2;
    }
    const std::string web = argv[1];
    const std::string dir = argv[3];
    std::filesystem::create_directories(dir);
    JsonAgainstCommand(web, argv[2], dir);
    AppendToSeen(web, dir);
    ManyClients(web, dir);
    return 0;
}
