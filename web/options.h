// The command line of quelmar-web.
#pragma once

#include "cli/program.h"
#include "contest/contest.h"
#include "contest/stage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmar::web {

// Where to listen: a numeric IPv4 or IPv6 address of this machine (or "localhost"), and a port;
// port 0 takes any free one, and a range FIRST-LAST the first of its ports that is free.
struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 8080;
    int last = 0; // a range's last port (above port); 0 for the port alone
    // As a URL shows it: [::1]:8080, 127.0.0.1:8080 (127.0.0.1:8080-8099 for a range).
    std::string Shown() const;
};

// "ADDRESS:PORT", "[IPV6]:PORT", "ADDRESS:FIRST-LAST"; nullopt with why for anything else (a host
// name too: it would need a name server, and a listening address is this machine's own).
std::optional<ListenAddress> ParseListen(std::string_view text, std::string& why);

struct WebOptions {
    std::vector<std::string> files;
    ListenAddress listen;
    standings::Options standings; // ties and re-entries, as quelmar-standings takes them
    standings::Stage stage;       // the title and the cut, as quelmar-standings takes them
    bool desk = false;            // the organiser's desk (web/desk.h) at /desk
};

// Options to run with, or an exit status with what to print (--help and --version on stdout
// with 0, a usage error on stderr with 2).
using ParsedCommandLine = cli::ParsedCommandLine<WebOptions>;

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace quelmar::web
