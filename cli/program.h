// The command line every program shares: its name and description, -h/--help and --version
// worded alike, usage errors answered in one form with exit status 2, and the outcome of reading
// a command line.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quelmar::cli {

// What to print and the exit status, when a program answers its command line instead of running:
// --help and --version on standard output with 0, a usage error on standard error with 2.
struct Answer {
    int exitStatus = 0;
    std::string out;
    std::string err;
};

// The outcome of reading a command line: options to run with, or an answer (made from either,
// so that a parser returns what it has).
template <class Options>
struct ParsedCommandLine {
    ParsedCommandLine(Options o) : options(std::move(o)) {}
    ParsedCommandLine(Answer a)
        : exitStatus(a.exitStatus), out(std::move(a.out)), err(std::move(a.err)) {}

    std::optional<Options> options;
    int exitStatus = 0;
    std::string out;
    std::string err;
};

// One program's CLI11 app, with what every program has: -h/--help, --version ("NAME VERSION"),
// and no "/name" options (CLI11 takes those on Windows, where one is a path from the drive's
// root). The program adds its own options to App().
class Program {
public:
    Program(std::string name, const std::string& description, const std::string& version);

    CLI::App& App() { return app_; }

    // Reads the command line, then runs `check`, which may throw a CLI::ParseError as CLI11's own
    // checks do: nullopt when the program is to run, else its answer.
    std::optional<Answer> Parse(int argc, const char* const* argv,
                                const std::function<void()>& check = {});

    // A usage error: who speaks, what was wrong and where to look, exit status 2.
    Answer Usage(const std::string& what) const;

private:
    std::string name_;
    CLI::App app_;
};

} // namespace quelmar::cli
