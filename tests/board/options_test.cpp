// The board's command line: what each option sets, words in any case, and
// the usage errors that exit 2.
#include "board/options.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quelmar::board;

namespace {

// Puts the program name at index 0, as in main()'s argv, so the tests list only what a user types.
// The vector is taken by value, so the insert leaves the caller's list alone. No null pointer
// follows the last argument: the parser has to go by the count.
ParsedCommandLine Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quelmar-board");
    return ParseCommandLine(int(args.size()), args.data());
}

TEST(BoardOptions, DefaultsAndEveryOption) {
    const ParsedCommandLine plain = Parse({"a.txt"});
    ASSERT_TRUE(plain.options);
    EXPECT_EQ(plain.options->files, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(plain.options->rows, 10);
    EXPECT_EQ(plain.options->theme, Theme::Dark);
    EXPECT_EQ(plain.options->view, View::Cycle);
    EXPECT_EQ(plain.options->pageSeconds, 8.0);
    // 0 stands for no --screen given; typing 0 is a usage error, as UsageErrors checks.
    EXPECT_EQ(plain.options->screen, 0);
    EXPECT_FALSE(plain.options->fullScreen);

    // Values differ from the defaults checked above (25 against 10 rows, 2.5 against 8 seconds),
    // so an ignored option shows. After "--", "-b.txt" is a file despite its dash.
    const ParsedCommandLine all = Parse(
        {"--rows", "25", "--theme", "LIGHT", "--view", "songs", "--pace", "2.5", "--screen", "2",
         "--full-screen", "--ties", "Dense", "--entries", "BEST", "a.txt", "--", "-b.txt"});
    ASSERT_TRUE(all.options) << all.err;
    const BoardOptions& o = *all.options;
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.txt", "-b.txt"}));
    EXPECT_EQ(o.rows, 25);
    EXPECT_EQ(o.theme, Theme::Light);
    EXPECT_EQ(o.view, View::Songs);
    EXPECT_EQ(o.pageSeconds, 2.5);
    EXPECT_EQ(o.screen, 2);
    EXPECT_TRUE(o.fullScreen);
    EXPECT_EQ(o.standings.ties, standings::Ties::Dense);
    EXPECT_EQ(o.standings.entries, standings::Entries::Best);
}

TEST(BoardOptions, UsageErrors) {
    // One fault per row: the empty row lacks a file, the others name one and fail on their
    // option's value.
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"--rows", "0", "a.txt"},
        {"--rows", "101", "a.txt"},
        {"--theme", "pink", "a.txt"},
        {"--screen", "0", "a.txt"},
        {"--pace", "0.5", "a.txt"},
        {"--entries", "none", "a.txt"},
        {"--ties", "", "a.txt"},
    };
    for (const auto& args : bad) {
        const ParsedCommandLine p = Parse(args);
        EXPECT_FALSE(p.options) << (args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(p.exitStatus, 2) << (args.empty() ? "(none)" : args[0]);
        // Who speaks, what was wrong, and where to look, as quelmar-standings says it.
        EXPECT_EQ(p.err.rfind("quelmar-board: ", 0), 0u) << p.err;
        EXPECT_NE(p.err.find("\nTry 'quelmar-board --help' for more information.\n"),
                  std::string::npos)
            << p.err;
    }
    // The expected text stops before the upper bound, so the check doesn't depend on it.
    EXPECT_NE(Parse({"--screen", "0", "a.txt"}).err.find("not in range 1 to"), std::string::npos);
}

} // namespace
