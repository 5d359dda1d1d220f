#include "platform/command_line.h"

#include "res/version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quelmar::platform {

const char* ProgramName(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') {
        return g_szExecutableName;
    }
    const char* slash = std::strrchr(argv[0], '/');
#ifdef _WIN32
    if (const char* backslash = std::strrchr(argv[0], '\\');
        backslash != nullptr && (slash == nullptr || backslash > slash)) {
        slash = backslash;
    }
    // The name without ".exe", as the program is typed at a command prompt.
    static std::string name;
    name = slash != nullptr ? slash + 1 : argv[0];
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) {
        name.resize(name.size() - 4);
    }
    return name.c_str();
#else
    return slash != nullptr ? slash + 1 : argv[0];
#endif
}

namespace {

// Writes `text` to stdout whole; a full disk or a closed pipe is an error,
// not a silent success.
int Print(const char* program, const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const int error = errno != 0 ? errno : EIO;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): before the application object, on one thread
        const char* reason = std::strerror(error);
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, reason);
        return 1;
    }
    return 0;
}

int UsageError(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", program, what.c_str(), program);
    return 2;
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, char** argv) {
    const char* program = ProgramName(argc, argv);
    if (argc <= 1) {
        return std::nullopt;
    }
    CLI::App cli(g_szFileDescription, program);
    cli.set_help_flag("-h,--help", "print this help and exit");
    bool version = false;
    cli.add_flag("--version", version, "print the version and exit");
    cli.footer(std::string("Without options the program opens its window on the desktop's "
                           "display.\nThe manual: man ") +
               g_szExecutableName);
    // Arguments CLI11 does not know are reported here, in one line each.
    cli.allow_extras();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return Print(program, cli.help());
    } catch (const CLI::ParseError& e) {
        return UsageError(program, e.what());
    }
    if (const std::vector<std::string> extras = cli.remaining(); !extras.empty()) {
        const std::string& first = extras.front();
        return UsageError(program, first.size() > 1 && first[0] == '-'
                                       ? "unknown option '" + first + "'"
                                       : "unexpected argument '" + first + "'");
    }
    if (version) {
        return Print(program, std::string(program) + " (" + g_szProductName + ") " +
                                  g_szProductVersion + "\n" + g_szLegalCopyright + "\n");
    }
    return std::nullopt;
}

} // namespace quelmar::platform
