#include "web/options.h"

#include "cli/policy_options.h"
#include "cli/program.h"

#include <CLI/CLI.hpp>

#include <charconv>

namespace quelmar::web {

namespace {

bool IsIpv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || error != std::errc() ||
            end != part.data() + part.size() || value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        text.remove_prefix(dot + 1);
    }
}

// The system's parser has the last word on an IPv6 address; this only keeps names out.
bool LooksIpv6(std::string_view text) {
    return !text.empty() && text.find(':') != std::string_view::npos &&
           text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
}

bool ParsePort(std::string_view text, int& port) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && port >= 0 &&
           port <= 65535;
}

} // namespace

std::string ListenAddress::Shown() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) +
           (last > port ? "-" + std::to_string(last) : "");
}

std::optional<ListenAddress> ParseListen(std::string_view text, std::string& why) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        why = "\"" + std::string(text) + "\" is not ADDRESS:PORT";
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view ports = text.substr(colon + 1);
    const auto dash = ports.find('-');
    ListenAddress listen;
    if (!ParsePort(ports.substr(0, dash), listen.port)) {
        why = "\"" + std::string(ports) + "\" is not a port (0 to 65535) or a range (such as " +
              "8080-8099)";
        return std::nullopt;
    }
    if (dash != std::string_view::npos) {
        // Port 0 in a range would stand for any port, which the range is there to narrow.
        if (!ParsePort(ports.substr(dash + 1), listen.last) || listen.port == 0 ||
            listen.last < listen.port) {
            why = "\"" + std::string(ports) + "\" is not a range of ports (FIRST-LAST, from 1 " +
                  "to 65535, FIRST not above LAST)";
            return std::nullopt;
        }
        if (listen.last == listen.port) {
            listen.last = 0;
        }
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (!LooksIpv6(host)) {
            why = "\"" + std::string(host) + "\" is not an IPv6 address";
            return std::nullopt;
        }
    } else if (host == "localhost") {
        host = "127.0.0.1";
    } else if (!IsIpv4(host)) {
        why = "\"" + std::string(host) +
              "\" is not a numeric address (such as 127.0.0.1, 0.0.0.0 or [::1])";
        return std::nullopt;
    }
    listen.host = host;
    return listen;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    WebOptions o;
    cli::Program program("quelmar-web",
                         "Serves the standings of a contest read-only over HTTP while the score "
                         "sheets append to its result files: a page for phones and projectors "
                         "at /, an overlay for streaming software at /overlay, and the JSON of "
                         "quelmar-standings --format json at /standings.json.",
                         QUELMAR_VERSION_TEXT);
    CLI::App& app = program.App();
    app.footer("Exit status: 2 on a usage error, or when it cannot listen (the port is taken, "
               "every port of the range is, the address is not this machine's); otherwise it "
               "serves until it is stopped.\n\n"
               "Example:\n  quelmar-web --listen 0.0.0.0:8080 station1.txt station2.txt\n"
               "  then open http://ADDRESS-OF-THIS-MACHINE:8080/ on a phone on the same network, "
               "or http://127.0.0.1:8080/overlay?rows=10 as a browser source.");

    app.add_option("FILE", o.files,
                   "Result files of the contest (one per entry station), ranked as one; a file "
                   "that is missing yet is followed until it appears")
        ->required();
    std::string listen = o.listen.Shown();
    app.add_option("--listen", listen,
                   "The address and port to serve on: 127.0.0.1:8080 (the default) serves this "
                   "machine only; 0.0.0.0:8080 every network it is on (the hall's Wi-Fi), or "
                   "one of its addresses; [::1]:8080 for IPv6; port 0 takes a free one, and a "
                   "range such as 127.0.0.1:8080-8099 the first free port in it")
        ->option_text("ADDRESS:PORT")
        ->capture_default_str();
    app.add_flag("--desk", o.desk,
                 "Serves the organiser's desk too, at /desk: correcting, withdrawing, reinstating "
                 "and verifying entries in each result file's journal, from a browser. Its "
                 "address, with a key new at each start, is printed as one line \"desk: URL\" on "
                 "standard output; only a browser given that address may act");
    standings::AddPolicyOptions(app, o.standings.ties, o.standings.entries);
    standings::AddStageOptions(app, o.stage);

    if (std::optional<cli::Answer> answer = program.Parse(argc, argv)) {
        return *std::move(answer);
    }
    std::string why;
    const std::optional<ListenAddress> address = ParseListen(listen, why);
    if (!address) {
        return program.Usage("--listen: " + why);
    }
    o.listen = *address;
    return o;
}

} // namespace quelmar::web
