// The ranking policies' options (--ties, --entries) and the stage's (--advance, --title) of every
// program that takes them, on CLI11: the same words, help and errors in quelmar-standings,
// quelmar-board and quelmar-web.
#pragma once

#include "contest/contest.h"
#include "contest/policies.h"
#include "contest/stage.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace standings {

// A check that takes one of `words` in any case, as parse(word) does (nullopt for any other);
// its text and its error list the words.
template <class Parse>
CLI::Validator WordCheck(const std::vector<std::string>& words, Parse parse) {
    std::string set;
    for (const std::string& word : words) {
        set += (set.empty() ? "{" : ",") + word;
    }
    set += "}";
    return CLI::Validator(
        [parse, set](std::string& word) {
            return parse(word) ? std::string() : word + " not in " + set;
        },
        set);
}

// An option that takes one of a few words and sets `target` to parse(word); the help shows the
// words and `byDefault`.
template <class T, class Parse>
CLI::Option* AddWordOption(CLI::App& app, const std::string& name, T& target,
                           const std::vector<std::string>& words, Parse parse,
                           const std::string& help, const std::string& byDefault) {
    return app
        .add_option_function<std::string>(
            name, [&target, parse](const std::string& word) { target = *parse(word); }, help)
        ->check(WordCheck(words, parse))
        ->type_name("WORD")
        ->default_str(byDefault);
}

// --ties and --entries, which set `ties` and `entries`; what they hold now is the default.
inline void AddPolicyOptions(CLI::App& app, Ties& ties, Entries& entries) {
    AddWordOption(app, "--ties", ties, TiesWordList(), ParseTies,
                  "Ranks of equal totals: competition gives 1, 2, 2, 4; dense gives 1, 2, 2, 3. "
                  "Tied rows keep the order of entry.",
                  std::string(TiesWord(ties)));
    AddWordOption(app, "--entries", entries, EntriesWordList(), ParseEntries,
                  "The same name (the same bytes) entered more than once: latest (a re-entry "
                  "corrects the earlier one), best (the highest total; of equal ones the first), "
                  "first, or all (every line ranks on its own). The entries left out are listed "
                  "as superseded.",
                  std::string(EntriesWord(entries)));
}

// --advance and --title, which set `stage`.
inline void AddStageOptions(CLI::App& app, Stage& stage) {
    app.add_option_function<std::string>(
           "--advance",
           [&stage](const std::string& text) {
               std::string why;
               stage.cut = ParseCut(text, why);
           },
           "A cut for the next round: the top N entries of the standings go on, or the top N "
           "percent of them (rounded up); entries tied with the last of them go on too. The "
           "board and the pages draw a line below the last row that goes on; CSV, JSON and xlsx "
           "mark every such row (\"advancing\").")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::string why;
                return ParseCut(text, why) ? std::string() : why;
            },
            "N|N%"))
        ->type_name("N|N%");
    app.add_option_function<std::string>(
           "--title",
           [&stage](const std::string& text) {
               std::string why;
               stage.title = CheckTitle(text, why).value_or("");
           },
           "The contest's title (such as the round's name), shown on the board, the web pages, "
           "the print view and the workbook")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::string why;
                return CheckTitle(text, why) ? std::string() : why;
            },
            "TEXT"))
        ->type_name("TEXT");
}

} // namespace standings
