// The board's pages and boards against the table of cases the projector page is checked
// against too (tests/common/board_cycle_cases.json): both boards page alike.
#include "board/board_rules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>

using namespace quelmar::board;
using nlohmann::json;

namespace {

// A file that can't be opened reads as empty input, on which json::parse throws, so a missing
// table fails the test.
json Cases() {
    std::ifstream in(QUELMAR_BOARD_CASES);
    return json::parse(in);
}

// Every word but "standings" and "songs" gives the cycle.
View ViewOf(const std::string& word) {
    return word == "standings" ? View::Standings : word == "songs" ? View::Songs : View::Cycle;
}

TEST(BoardRules, PageAndTurnAsTheTableOfCasesHasIt) {
    const json cases = Cases();
    ASSERT_FALSE(cases["scenarios"].empty());
    for (const json& c : cases["scenarios"]) {
        SCOPED_TRACE(c["what"].get<std::string>());
        const View view = ViewOf(c["view"]);
        const int perPage = c["perPage"];
        const double pace = c["pace"];
        std::map<int, int> rows;
        std::vector<int> played;
        for (const auto& [board, count] : c["rows"].items()) {
            const int id = board == "standings" ? rules::kOverall : std::stoi(board);
            rows[id] = count;
            if (id != rules::kOverall) {
                played.push_back(id);
            }
        }
        // The JSON object yields its keys in string order, "10" before "2"; sorting puts the songs
        // in numeric order.
        std::sort(played.begin(), played.end());
        // Every scenario needs a "standings" count, even for the songs view: check asks for
        // kOverall each time, and at() throws on a board without one.
        const auto rowsOf = [&rows](int board) { return rows.at(board); };
        rules::Shown shown{c["start"][0], c["start"][1]};
        // Declared outside the step loop, so one variable serves all turns of a scenario and the
        // next scenario starts again at -1.
        int cycleSong = -1;
        const auto check = [&](std::size_t at) {
            const json& expected = c["shown"][at];
            const long long ms = rules::pageMs(view, shown.board, shown.page, rowsOf(shown.board),
                                               rowsOf(rules::kOverall), perPage, pace);
            EXPECT_EQ(json::array({shown.board, shown.page, ms}), expected) << "after step " << at;
        };
        // The start is checked before any turn, so "shown" holds one entry more than "steps": two
        // steps need three.
        check(0);
        for (std::size_t i = 0; i < c["steps"].size(); ++i) {
            shown = rules::turnPage(view, played, rowsOf, shown, c["steps"][i], perPage, cycleSong);
            check(i + 1);
        }
    }
    // Each entry is a triple: the two arguments, then the page expected.
    for (const json& n : cases["newestPage"]) {
        EXPECT_EQ(rules::pageOfRow(n[0].get<std::size_t>(), n[1]), n[2].get<int>()) << n.dump();
    }
}

} // namespace
