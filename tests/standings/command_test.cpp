// quelmar-standings run as a process on real files: exit statuses, messages, and its output read
// back by a real JSON parser.

#include "contest/contest.h"
#include "contest/journal.h"
#include "follow/journal_append.h"
#include "logic/cp932.h"
#include "report/output.h"
#include "report/xlsx_library.h"
#include "tests/common/sheet_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using quelmar::test::LineOf;
using quelmar::test::Play;

struct Result {
    int status = -1; // the exit status; -1 when a signal ended it
    int signal = 0;  // the signal that ended it
    long maxRssKb = 0;
    std::string out;
    std::string err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string_view TrimLeft(std::string_view text) {
    return text.substr(text.find_first_not_of(' '));
}

// How the command is started, beyond its arguments.
struct Launch {
    std::string input;       // standard input's bytes, from a file
    int stdinFd = -1;        // else standard input from this descriptor (a pipe)
    std::string stdoutPath;  // standard output into this file, else kept in Result::out
    rlim_t addressSpace = 0; // a limit on the address space, as prlimit --as sets it; 0: none
};

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space: no limit on it leaves
// room to start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

class Command : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "standings-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    pid_t Start(const std::vector<std::string>& args, const Launch& launch) const {
        const std::string in = Path(".in");
        const std::string out = launch.stdoutPath.empty() ? Path(".out") : launch.stdoutPath;
        const std::string err = Path(".err");
        if (launch.stdinFd < 0) {
            Spit(in, launch.input);
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            const bool input = launch.stdinFd >= 0
                                   ? ::dup2(launch.stdinFd, STDIN_FILENO) == STDIN_FILENO
                                   : std::freopen(in.c_str(), "rb", stdin) != nullptr;
            if (!input || std::freopen(out.c_str(), "wb", stdout) == nullptr ||
                std::freopen(err.c_str(), "wb", stderr) == nullptr) {
                std::_Exit(126);
            }
            if (launch.addressSpace != 0) {
                const rlimit limit{launch.addressSpace, launch.addressSpace};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            std::vector<char*> argv = {const_cast<char*>(QUELMAR_STANDINGS)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(QUELMAR_STANDINGS, argv.data());
            std::_Exit(127);
        }
        return pid;
    }

    Result Finish(pid_t pid, const Launch& launch) const {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        Result r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.maxRssKb = usage.ru_maxrss;
        r.out = launch.stdoutPath.empty() ? Slurp(Path(".out")) : "";
        r.err = Slurp(Path(".err"));
        return r;
    }

    Result Run(const std::vector<std::string>& args, const Launch& launch) const {
        return Finish(Start(args, launch), launch);
    }

    // Runs the command with args; stdout goes to `stdoutPath` when given.
    Result Run(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& stdoutPath = "") const {
        return Run(args, Launch{input, -1, stdoutPath});
    }

    // The names in the folder that begin with `prefix`: an output and any temporary file of it.
    std::vector<std::string> NamesFrom(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            if (e.path().filename().string().rfind(prefix, 0) == 0) {
                names.push_back(e.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

const std::string kGood = LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}}) +
                          "\n" + LineOf("Taro", {Play{3, 100}, Play{4, 200}, Play{5, 300}}) + "\n";

TEST_F(Command, FilesThatCannotBeReadFailWithTheFileAndTheReason) {
    Spit(Path("good.txt"), kGood);
    std::filesystem::create_directory(Path("folder"));
    std::string unreadable = "/proc/self/mem"; // root reads any file; this one fails to all
    if (::geteuid() != 0) {
        unreadable = Path("locked.txt");
        Spit(unreadable, kGood);
        ::chmod(unreadable.c_str(), 0);
    }
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {{Path("missing.txt"), "No such file or directory"},
                          {Path("folder"), "Is a directory"},
                          {unreadable, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result r = Run({Path("good.txt"), c.path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::string prefix = "quelmar-standings: " + c.path + ": ";
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
        EXPECT_NE(r.err.find(c.reason + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(Command, UsageErrorsSayWhatAndExitTwo) {
    Spit(Path("good.txt"), kGood);
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--format", "xml"},
        {"--ties", "olympic"},
        {"--entries", "most"},
        {"--song", "62"},
        {"--song", "No Such Song"},
        {"--song", "1", "--by-song"},
        {"--format", "json", "--encoding", "cp932"},
        {"--format", "xlsx", "--encoding", "cp932"},
        {"--threads", "0"},
        {"--threads", "1025"},
        {"--threads", "two"},
    };
    for (std::vector<std::string> args : cases) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        args.push_back(Path("good.txt"));
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("quelmar-standings: ", 0), 0u) << r.err;
    }
}

TEST_F(Command, HelpDocumentsEveryOptionAndVersionSaysWhichOne) {
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--format", "--encoding", "--ties", "--entries", "--song", "--by-song", "--output",
          "--threads", "--help", "--version", "FILE", "Exit status"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("quelmar-standings 1.", 0), 0u) << version.out;
    // An answer lost to a full disk is no success.
    for (const char* option : {"--help", "--version"}) {
        const Result full = Run({option}, "", "/dev/full");
        EXPECT_EQ(full.status, 2) << option;
        EXPECT_EQ(full.err, "quelmar-standings: standard output: No space left on device\n");
    }
}

TEST_F(Command, WarningsGoToStandardErrorAndExitOneWithTheOutputComplete) {
    Spit(Path("a.txt"), kGood + "not a result line\n");
    const Result r = Run({"--format", "json", Path("a.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Path("a.txt") + ":3: skipped: slot 3: no \")\" where the percentage ends\n");
    // A title the table does not know is quoted without its control characters.
    std::string edited = LineOf("Taro", {Play{3, 100}, Play{4, 200}, Play{5, 300}});
    edited.replace(edited.rfind("\x81\x40"), 2, "\x81\x40\x1B[2J");
    Spit(Path("b.txt"), edited + "\n");
    const Result quoted = Run({Path("b.txt")});
    EXPECT_EQ(quoted.status, 1);
    EXPECT_NE(quoted.err.find(":1: warning: slot 3: title \"?[2J"), std::string::npos)
        << quoted.err;
    EXPECT_EQ(quoted.err.find('\x1B'), std::string::npos);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["standings"].size(), 2u);
    EXPECT_EQ(j["summary"]["skipped"], 1);
    EXPECT_EQ(j["problems"][0]["line"], 3);
    EXPECT_EQ(j["problems"][0]["kind"], "skipped");
}

// A total edited by hand ranks by what its scores give, in every format, and its row is marked.
TEST_F(Command, AHandEditedTotalRanksByItsScoresAndIsMarkedInEveryFormat) {
    const std::string honest = LineOf("Hanako", {Play{3, 60000}, Play{4, 60000}, Play{5, 60000}});
    std::string edited = LineOf("Taro", {Play{3, 1000}, Play{4, 1000}, Play{5, 1000}});
    const std::string sheetTotal = edited.substr(0, 8);
    edited.replace(0, 8, " 99.9999");
    Spit(Path("a.txt"), edited + "\n" + honest + "\n");

    const Result text = Run({Path("a.txt")});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find(":1: warning: total 99.9999 is not"), std::string::npos) << text.err;
    const std::size_t hanako = text.out.find("Hanako");
    const std::size_t taro = text.out.find("Taro");
    ASSERT_NE(taro, std::string::npos);
    EXPECT_LT(hanako, taro);
    const std::string taroRow = text.out.substr(text.out.rfind('\n', taro) + 1);
    EXPECT_EQ(taroRow.find("99.9999"), std::string::npos);
    EXPECT_NE(taroRow.find(std::string(TrimLeft(sheetTotal)) + "\u203B"), std::string::npos)
        << taroRow;

    const Result json = Run({"--format", "json", Path("a.txt")});
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["standings"][0]["name"], "Hanako");
    EXPECT_EQ(j["standings"][0]["warned"], false);
    EXPECT_EQ(j["standings"][1]["name"], "Taro");
    EXPECT_EQ(j["standings"][1]["warned"], true);
    EXPECT_EQ(j["standings"][1]["rank"], 2);
    EXPECT_EQ(j["standings"][1]["total"], std::string(TrimLeft(sheetTotal)));

    const Result csv = Run({"--format", "csv", Path("a.txt")});
    EXPECT_NE(csv.out.find(",warned,corrected,verified\r\n"), std::string::npos);
    EXPECT_NE(csv.out.find("1,Hanako,"), std::string::npos);
    EXPECT_NE(csv.out.find("2,Taro,"), std::string::npos);
    EXPECT_NE(csv.out.find(Path("a.txt") + ":1,yes,no,no\r\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(Path("a.txt") + ":2,no,no,no\r\n"), std::string::npos);
}

TEST_F(Command, JsonReadsBackWithRanksNamesAndSources) {
    // Standard input and a file as one contest; Hanako's re-entry in the file supersedes hers
    // from standard input.
    const std::string name = "\x89\xD4\x8E\x71"; // 花子
    Spit(Path("b.txt"), LineOf(name, {Play{0, 1}, Play{0, 1}, Play{0, 1}}) + "\n");
    const std::string in = LineOf(name, {Play{0, 60000}, Play{0, 60000}, Play{0, 60000}}) + "\n" +
                           LineOf("Ziro", {Play{32, 24590}, Play{0, 0}, Play{1, 0}}) + "\n";
    const Result r = Run({"--format", "json", "-", Path("b.txt")}, in);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["standings"].size(), 2u);
    const nlohmann::json& first = j["standings"][0];
    EXPECT_EQ(first["rank"], 1);
    EXPECT_EQ(first["name"], "Ziro");
    EXPECT_EQ(first["total"], "33.3333");
    EXPECT_EQ(first["where"], "(standard input):2");
    EXPECT_EQ(first["slots"][0]["title"], Cp932ToUtf8(g_songTable[32].szTitle));
    EXPECT_EQ(first["slots"][0]["score"], 24590);
    EXPECT_EQ(first["slots"][0]["percent"], "100.00");
    const nlohmann::json& second = j["standings"][1];
    EXPECT_EQ(second["name"], "花子");
    EXPECT_EQ(second["file"], Path("b.txt"));
    EXPECT_EQ(j["superseded"][0]["where"], "(standard input):1");
    EXPECT_EQ(j["summary"]["superseded"], 1);
    EXPECT_EQ(j["options"]["entries"], "latest");
}

TEST_F(Command, OutputFileIsReplacedWholeOrNotAtAll) {
    Spit(Path("a.txt"), kGood);
    Spit(Path("out.csv"), "old");
    // A failed run leaves the old output as it was, and no temporary file behind.
    EXPECT_EQ(Run({"--format", "csv", "-o", Path("out.csv"), Path("missing.txt")}).status, 2);
    EXPECT_EQ(Slurp(Path("out.csv")), "old");
    const Result ok = Run({"--format", "csv", "-o", Path("out.csv"), Path("a.txt")});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(Slurp(Path("out.csv")).substr(0, 8), "\xEF\xBB\xBFrank,");
    EXPECT_EQ(NamesFrom("out.csv"), std::vector<std::string>{"out.csv"});

    // A CSV is one table: the entries a re-entry superseded are named on standard error.
    Spit(Path("again.txt"), kGood);
    const Result again = Run({"--format", "csv", Path("a.txt"), Path("again.txt")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, Path("a.txt") +
                             ":1: superseded: the same name entered again (--entries "
                             "latest)\n" +
                             Path("a.txt") +
                             ":2: superseded: the same name entered again "
                             "(--entries latest)\n");

    const Result noFolder = Run({"-o", Path("no/such/folder.csv"), Path("a.txt")});
    EXPECT_EQ(noFolder.status, 2);
    EXPECT_NE(noFolder.err.find("No such file or directory"), std::string::npos);
    const Result full = Run({Path("a.txt")}, "", "/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "quelmar-standings: standard output: No space left on device\n");
}

// What is not a regular file is written into, never renamed over: as root a rename would
// replace even a device node such as /dev/full. A symbolic link stays a link.
TEST_F(Command, OutputIntoAPipeOrThroughALinkLeavesItInPlace) {
    Spit(Path("a.txt"), kGood);
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, so the command's open for writing does not wait.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Result piped = Run({"--format", "json", "-o", fifo, Path("a.txt")});
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::string got(1 << 16, '\0');
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const nlohmann::json j = nlohmann::json::parse(got, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << got;
    EXPECT_EQ(j["summary"]["ranked"], 2);

    Spit(Path("target.csv"), "old");
    std::filesystem::create_symlink("target.csv", Path("link.csv"));
    const Result linked = Run({"--format", "csv", "-o", Path("link.csv"), Path("a.txt")});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.csv")));
    EXPECT_EQ(Slurp(Path("target.csv")).substr(0, 8), "\xEF\xBB\xBFrank,");

    const Result folder = Run({"-o", dir_, Path("a.txt")});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "quelmar-standings: " + dir_ + ": Is a directory\n");

    // An empty name is no file, nor standard output.
    const Result empty = Run({"-o", "", Path("a.txt")});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err.rfind("quelmar-standings: --output: an empty name", 0), 0U) << empty.err;
}

TEST_F(Command, TextColumnsAlignByDisplayWidth) {
    const std::string wide = "\x89\xD4\x8E\x71"; // 花子: four columns
    Spit(Path("a.txt"), LineOf(wide, {Play{0, 3}, Play{0, 3}, Play{0, 3}}) + "\n" +
                            LineOf("abcd", {Play{0, 2}, Play{0, 2}, Play{0, 2}}) + "\n");
    const Result r = Run({Path("a.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < r.out.size()) {
        const std::size_t lf = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, lf - at));
        at = lf + 1;
    }
    ASSERT_GE(lines.size(), 3u);
    // The total's column starts at the same place on every row.
    const std::size_t a = lines[1].find("0.0043");
    const std::size_t b = lines[2].find("0.0029");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // 花子 is 6 bytes of UTF-8 in 4 columns, abcd 4 bytes in 4.
    EXPECT_EQ(a, b + 2);

    // Control characters of a hand-edited name reach no terminal: an escape sequence, a tab and
    // a carriage return each show as "?", and the columns stay in line.
    Spit(Path("b.txt"), LineOf("\x1B[2J\t\r", {Play{0, 3}, Play{0, 3}, Play{0, 3}}) + "\n" +
                            LineOf("abcd", {Play{0, 2}, Play{0, 2}, Play{0, 2}}) + "\n");
    const Result hostile = Run({Path("b.txt")});
    ASSERT_EQ(hostile.status, 0) << hostile.err;
    EXPECT_EQ(
        std::count_if(hostile.out.begin(), hostile.out.end(),
                      [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }),
        0);
    EXPECT_NE(hostile.out.find("   1  ?[2J??  0.0043"), std::string::npos) << hostile.out;
    EXPECT_NE(hostile.out.find("   2  abcd    0.0029"), std::string::npos) << hostile.out;
}

// What a command (a real reader, in Python) prints as JSON; an empty array when it prints nothing.
nlohmann::json JsonFrom(const std::string& command) {
    std::FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) {
        out.append(buf, n);
    }
    EXPECT_EQ(p == nullptr ? -1 : ::pclose(p), 0) << command;
    return nlohmann::json::parse(out.empty() ? "[]" : out);
}

// The rows of a CSV file as Python's csv module reads them, in the given encoding.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path, const char* encoding) {
    const std::string command =
        std::string("python3 -c 'import csv, json, sys; "
                    "f = open(sys.argv[1], encoding=sys.argv[2], newline=\"\"); "
                    "print(json.dumps(list(csv.reader(f))))' ") +
        path + " " + encoding;
    return JsonFrom(command).get<std::vector<std::vector<std::string>>>();
}

TEST_F(Command, CsvReadsBackInARealReaderInBothEncodingsWithNoFormulaLeftToRun) {
    const std::vector<std::pair<std::string, std::string>> names = {{"=1+2", "'=1+2"},
                                                                    {"+1", "'+1"},
                                                                    {"-1", "'-1"},
                                                                    {"@SUM(A1)", "'@SUM(A1)"},
                                                                    {"\tx", "?x"},
                                                                    {"\x1B[2Jx", "?[2Jx"},
                                                                    {"a,b", "a,b"},
                                                                    {"say \"hi\"", "say \"hi\""},
                                                                    {"\x89\xD4\x8E\x71", "花子"},
                                                                    {"x\r", "x?"}};
    std::string file;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto score = static_cast<std::uint32_t>(1000 * (names.size() - i));
        file += LineOf(names[i].first, {Play{0, score}, Play{0, score}, Play{0, score}}) + "\n";
    }
    Spit(Path("a.txt"), file);
    // A source whose file name needs quoting too, and holds a control character.
    const std::string station = Path("st,\"2\"\a.txt");
    Spit(station, LineOf("last", {Play{0, 1}, Play{0, 1}, Play{0, 1}}) + "\n");
    for (const char* encoding : {"utf-8", "cp932"}) {
        SCOPED_TRACE(encoding);
        const std::string csv = Path(std::string(encoding) + ".csv");
        const Result r =
            Run({"--format", "csv", "--encoding", encoding, "-o", csv, Path("a.txt"), station});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Slurp(csv).rfind("\xEF\xBB\xBF", 0) == 0, std::string(encoding) == "utf-8");
        const auto rows = ReadCsv(csv, std::string(encoding) == "utf-8" ? "utf-8-sig" : "cp932");
        ASSERT_EQ(rows.size(), names.size() + 2);
        ASSERT_EQ(rows.back().size(), 19u);
        EXPECT_EQ(rows.back()[15], Path("st,\"2\"?.txt:1"));
        EXPECT_EQ(rows[0][0], "rank");
        EXPECT_EQ(rows[0].size(), 19u);
        EXPECT_EQ(rows[0][16], "warned");
        EXPECT_EQ(rows[0][18], "verified");
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(rows[i + 1].size(), 19u);
            EXPECT_EQ(rows[i + 1][0], std::to_string(i + 1));
            EXPECT_EQ(rows[i + 1][1], names[i].second) << i;
            EXPECT_EQ(rows[i + 1][3], Cp932ToUtf8(g_songTable[0].szTitle));
            EXPECT_EQ(rows[i + 1][15], Path("a.txt") + ":" + std::to_string(i + 1));
        }
    }
}

// The workbook's library is loaded only when a workbook is written; one that cannot be had is
// named, whether it is missing or lacks a function.
TEST(XlsxLibrary, WhatCannotBeLoadedIsNamed) {
    const struct {
        const char* soname;
        const char* expected;
    } cases[] = {
        {"libquelmar-missing.so.0", "libquelmar-missing.so.0"},
        {"libc.so.6", "libxlsxwriter's workbook_new_opt, which libc.so.6 lacks"},
    };
    for (const auto& c : cases) {
        try {
            (void)standings::LoadXlsxLibrary(c.soname);
            ADD_FAILURE() << c.soname << " loaded";
        } catch (const standings::OutputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    EXPECT_NE(standings::LoadXlsxLibrary().workbook_new_opt, nullptr);
}

// A workbook as a real reader sees it: for each sheet its name, the cell below and right of
// the frozen panes, the column widths, and every cell as [value, type, number format]. The
// system's Python, where the distribution's openpyxl is installed.
nlohmann::json ReadXlsx(const std::string& path) {
    const std::string command =
        std::string("/usr/bin/python3 -c 'import json, sys, openpyxl\n"
                    "book = openpyxl.load_workbook(sys.argv[1])\n"
                    "print(json.dumps([{\"name\": s.title, \"frozen\": s.freeze_panes,\n"
                    "  \"widths\": [s.column_dimensions[c[0].column_letter].width\n"
                    "             for c in s.iter_cols(max_row=1)],\n"
                    "  \"rows\": [[[c.value, c.data_type, c.number_format] for c in r]\n"
                    "            for r in s.iter_rows()]} for s in book]))' ") +
        path;
    return JsonFrom(command);
}

TEST_F(Command, XlsxHoldsTypedCellsAndNamesAsTextInAFrozenSheetPerBoard) {
    // Names a spreadsheet could take for a formula or markup, Japanese text, a control character.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"=1+2", "=1+2"}, {"<b>", "<b>"}, {"\x89\xD4\x8E\x71", "花子"}, {"x\ty", "x?y"}};
    std::string file;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto score = static_cast<std::uint32_t>(1000 * (names.size() - i));
        file += LineOf(names[i].first, {Play{0, score}, Play{1, score}, Play{2, score}}) + "\n";
    }
    Spit(Path("a.txt"), file);
    const Result r = Run({"--format", "xlsx", "--by-song", "-o", Path("s.xlsx"), Path("a.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json book = ReadXlsx(Path("s.xlsx"));
    ASSERT_EQ(book.size(), 4u) << book.dump();
    const nlohmann::json& overall = book[0];
    EXPECT_EQ(overall["name"], "Standings");
    EXPECT_EQ(overall["frozen"], "A2");
    ASSERT_EQ(overall["rows"].size(), names.size() + 1);
    EXPECT_EQ(overall["rows"][0][0][0], "順位");
    EXPECT_EQ(overall["rows"][0][16][0], "警告");
    EXPECT_EQ(overall["rows"][0].back()[0], "確認");
    EXPECT_EQ(overall["rows"][0].size(), 19u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& row = overall["rows"][i + 1];
        EXPECT_EQ(row[0], nlohmann::json::array({i + 1, "n", "General"}));
        EXPECT_EQ(row[1], nlohmann::json::array({names[i].second, "s", "General"}));
        EXPECT_EQ(row[2][1], "n");
        EXPECT_EQ(row[2][2], "0.0000");
        EXPECT_EQ(row[3][0], Cp932ToUtf8(g_songTable[0].szTitle));
        EXPECT_EQ(row[4], nlohmann::json::array({1000 * (names.size() - i), "n", "General"}));
        EXPECT_EQ(row[5][0], g_songTable[0].nMaxScore);
        EXPECT_EQ(row[6][1], "n");
        EXPECT_EQ(row[6][2], "0.00");
        EXPECT_EQ(row[15][0], Path("a.txt") + ":" + std::to_string(i + 1));
        EXPECT_EQ(row[16][0], "no");
    }
    // The name column fits the widest name and the source column the longest source.
    EXPECT_GE(overall["widths"][15].get<double>(), static_cast<double>(Path("a.txt:1").size()));
    EXPECT_LT(overall["widths"][1].get<double>(), 10.0);
    // The totals are the values ranked: the first total is the highest.
    EXPECT_GT(overall["rows"][1][2][0].get<double>(), overall["rows"][2][2][0].get<double>());
    for (int song = 0; song < 3; ++song) {
        SCOPED_TRACE(song);
        const nlohmann::json& sheet = book[static_cast<std::size_t>(song) + 1];
        const std::string name = sheet["name"];
        EXPECT_EQ(name.rfind(std::to_string(song) + " ", 0), 0u) << name;
        EXPECT_EQ(name.find_first_of("[]:*?/\\"), std::string::npos) << name;
        EXPECT_EQ(sheet["frozen"], "A2");
        ASSERT_EQ(sheet["rows"].size(), names.size() + 1);
        EXPECT_EQ(sheet["rows"][0][4][0], "達成率");
        EXPECT_EQ(sheet["rows"][1][4][2], "0.00");
        EXPECT_EQ(sheet["rows"][1][7], nlohmann::json::array({song + 1, "n", "General"}));
    }
}

// How each sheet prints, as a spreadsheet reads it back: A4, one page wide, the header row and
// the rank and name columns on every page, landscape for the standings' many columns, a short
// song's board on one page and a long one on as many as it needs; the title in the page header
// and the column headers in Japanese.
TEST_F(Command, XlsxPrintsEachSheetOnePageWideWithItsHeadersOnEveryPage) {
    std::string file;
    for (int i = 0; i < 80; ++i) {
        const auto score = static_cast<std::uint32_t>(12000 - 100 * i);
        // Song 0 in every entry; song 1 + i in one each.
        file += LineOf("p" + std::to_string(i),
                       {Play{0, score}, Play{1 + i % 40, score}, Play{50, score}}) +
                "\n";
    }
    Spit(Path("a.txt"), file);
    const Result r = Run({"--format", "xlsx", "--song", "0", "--song", "1", "--title",
                          "春の大会 & 決勝", "-o", Path("p.xlsx"), Path("a.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json book = JsonFrom(
        "/usr/bin/python3 -c 'import json, sys, openpyxl\n"
        "book = openpyxl.load_workbook(sys.argv[1])\n"
        "print(json.dumps([{\"setup\": [s.page_setup.paperSize, s.page_setup.orientation,\n"
        "    s.page_setup.fitToWidth, s.page_setup.fitToHeight,\n"
        "    s.sheet_properties.pageSetUpPr.fitToPage],\n"
        "  \"titles\": [s.print_title_rows, s.print_title_cols],\n"
        "  \"header\": s.oddHeader.left.text, \"footer\": s.oddFooter.center.text,\n"
        "  \"columns\": [c.value for c in s[1]]} for s in book]))' " +
        Path("p.xlsx"));
    ASSERT_EQ(book.size(), 3u) << book.dump();
    // openpyxl reads a width or height of 1 page as none: 1 is the default.
    EXPECT_EQ(book[0]["setup"], nlohmann::json::parse(R"([9, "landscape", null, 0, true])"))
        << book[0]["setup"].dump();
    EXPECT_EQ(book[0]["titles"], nlohmann::json::parse(R"(["$1:$1", "$A:$B"])"));
    EXPECT_EQ(book[0]["header"], "春の大会 && 決勝");
    EXPECT_EQ(book[0]["footer"], "&P / &N");
    EXPECT_EQ(book[0]["columns"][0], "順位");
    EXPECT_EQ(book[0]["columns"][1], "名前");
    EXPECT_EQ(book[0]["columns"][2], "合計");
    EXPECT_EQ(book[0]["columns"][3], "1曲目");
    EXPECT_EQ(book[0]["columns"].size(), 19u); // no cut asked for: no column for it
    // Song 0: 80 plays, more than a page holds; song 1: two plays, one page. (Portrait or
    // landscape as the source column's long temporary paths call for.)
    EXPECT_EQ(book[1]["setup"][3], 0);
    EXPECT_EQ(book[2]["setup"][3], nullptr);
    for (std::size_t sheet = 1; sheet < 3; ++sheet) {
        EXPECT_EQ(book[sheet]["setup"][0], 9);
        EXPECT_EQ(book[sheet]["setup"][2], nullptr);
        EXPECT_EQ(book[sheet]["setup"][4], true);
    }
    for (std::size_t sheet = 1; sheet < 3; ++sheet) {
        EXPECT_EQ(book[sheet]["titles"], nlohmann::json::parse(R"(["$1:$1", "$C:$D"])"));
        EXPECT_EQ(book[sheet]["columns"][2], "順位");
        EXPECT_EQ(book[sheet]["columns"][3], "名前");
    }
}

// The cut for the next round in every output: the rows tied with the last that goes on go on
// too; a cut beyond the entries takes them all; a percentage is of the ranked entries, rounded
// up; an entry above the cut that leaves it (here a re-entry that corrects it far down) frees
// its place.
TEST_F(Command, AdvanceCutsTheStandingsInEveryOutput) {
    const auto line = [](const std::string& name, std::uint32_t score) {
        return LineOf(name, {Play{0, score}, Play{1, score}, Play{2, score}}) + "\n";
    };
    // Ann, then Bob and Cy tied, Dee, Eve.
    Spit(Path("a.txt"), line("Ann", 9000) + line("Bob", 8000) + line("Cy", 8000) +
                            line("Dee", 7000) + line("Eve", 6000));
    Spit(Path("again.txt"), line("Ann", 1000));
    const struct {
        std::string advance;
        std::vector<std::string> files;
        std::vector<std::string> advancing; // the names that go on, in order
    } cases[] = {
        {"1", {"a.txt"}, {"Ann"}},
        {"2", {"a.txt"}, {"Ann", "Bob", "Cy"}},
        {"3", {"a.txt"}, {"Ann", "Bob", "Cy"}},
        {"10", {"a.txt"}, {"Ann", "Bob", "Cy", "Dee", "Eve"}},
        {"20%", {"a.txt"}, {"Ann"}},
        {"21%", {"a.txt"}, {"Ann", "Bob", "Cy"}},
        {"100%", {"a.txt"}, {"Ann", "Bob", "Cy", "Dee", "Eve"}},
        {"2", {"a.txt", "again.txt"}, {"Bob", "Cy"}},
        {"3", {"a.txt", "again.txt"}, {"Bob", "Cy", "Dee"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("--advance " + c.advance + " with " + std::to_string(c.files.size()));
        std::vector<std::string> files;
        for (const std::string& f : c.files) {
            files.push_back(Path(f));
        }
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.end(), {"--advance", c.advance});
            args.insert(args.end(), files.begin(), files.end());
            const Result r = Run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            return r.out;
        };
        // JSON: the stage, and each row marked.
        const nlohmann::json j = nlohmann::json::parse(run({"--format", "json"}));
        EXPECT_EQ(j["stage"]["advance"], c.advance);
        EXPECT_EQ(j["stage"]["advancing"], c.advancing.size());
        std::vector<std::string> json;
        for (const nlohmann::json& row : j["standings"]) {
            if (row["advancing"].get<bool>()) {
                EXPECT_EQ(json.size(), &row - &j["standings"][0]) << "only the first rows";
                json.push_back(row["name"]);
            }
        }
        EXPECT_EQ(json, c.advancing);
        // CSV: a column after the others.
        Spit(Path("c.csv"), run({"--format", "csv"}));
        const auto csv = ReadCsv(Path("c.csv"), "utf-8-sig");
        ASSERT_EQ(csv[0].back(), "advancing");
        ASSERT_EQ(csv[0][csv[0].size() - 2], "verified");
        std::vector<std::string> csvNames;
        for (std::size_t i = 1; i < csv.size(); ++i) {
            if (csv[i].back() == "yes") {
                csvNames.push_back(csv[i][1]);
            }
        }
        EXPECT_EQ(csvNames, c.advancing);
        // Text: a line below the last that goes on.
        const std::string text = run({});
        const std::string cut = "-- " + std::to_string(c.advancing.size()) + " row" +
                                (c.advancing.size() == 1 ? "" : "s") + " above advance" +
                                (c.advancing.size() == 1 ? "s" : "") + " --\n";
        const std::size_t at = text.find(cut);
        ASSERT_NE(at, std::string::npos) << text;
        const std::string above = text.substr(0, at);
        EXPECT_NE(above.find(c.advancing.back()), std::string::npos) << text;
        // xlsx: the column, as CSV has it.
        ASSERT_EQ(run({"--format", "xlsx", "-o", Path("c.xlsx")}), "");
        const nlohmann::json sheet = ReadXlsx(Path("c.xlsx"))[0];
        EXPECT_EQ(sheet["rows"][0].back()[0], "通過");
        std::vector<std::string> xlsxNames;
        for (std::size_t i = 1; i < sheet["rows"].size(); ++i) {
            if (sheet["rows"][i].back()[0] == "yes") {
                xlsxNames.push_back(sheet["rows"][i][1][0]);
            }
        }
        EXPECT_EQ(xlsxNames, c.advancing);
    }
    // Without --advance nothing is said of it.
    const Result plain = Run({"--format", "json", Path("a.txt")});
    EXPECT_FALSE(nlohmann::json::parse(plain.out).contains("stage"));
}

// A file name that is not UTF-8 reaches JSON, which must be, with U+FFFD for what is not.
TEST_F(Command, JsonTakesAFileNameThatIsNotUtf8) {
    Spit(Path("\xff.txt"), kGood);
    const Result r = Run({"--format", "json", Path("\xff.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["standings"][0]["file"], Path("\xEF\xBF\xBD.txt"));
}

// --advance and --title take what they say and refuse the rest with a reason.
TEST_F(Command, AdvanceAndTitleRefuseWhatTheyCannotTake) {
    Spit(Path("a.txt"), kGood);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--advance", "0"},
                                               {"--advance", "101%"},
                                               {"--advance", "-2"},
                                               {"--advance", "2.5"},
                                               {"--advance", "%"},
                                               {"--advance", "top"},
                                               {"--title", "a\tb"},
                                               {"--title", "\xff\xfe"},
                                               {"--title", std::string(101, 'x')}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        std::vector<std::string> all = args;
        all.push_back(Path("a.txt"));
        const Result r = Run(all);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(args[0]), std::string::npos) << r.err;
    }
    const Result r = Run({"--format", "json", "--title", "春の大会 決勝", Path("a.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["stage"]["title"], "春の大会 決勝");
    EXPECT_EQ(j["stage"]["advance"], nullptr);
    EXPECT_FALSE(j["standings"][0].contains("advancing"));
}

// Every title of the table makes a sheet name a spreadsheet takes: short enough, none of the
// characters a name may not hold, distinct.
TEST_F(Command, XlsxNamesASheetForEverySongOfTheTable) {
    std::string file;
    for (int song = 0; song < SONG_COUNT; song += 3) {
        file += LineOf("p" + std::to_string(song),
                       {Play{song, 1}, Play{std::min(song + 1, SONG_COUNT - 1), 1},
                        Play{std::min(song + 2, SONG_COUNT - 1), 1}}) +
                "\n";
    }
    Spit(Path("all.txt"), file);
    const Result r =
        Run({"--format", "xlsx", "--by-song", "-o", Path("all.xlsx"), Path("all.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json book = ReadXlsx(Path("all.xlsx"));
    ASSERT_EQ(book.size(), static_cast<std::size_t>(SONG_COUNT) + 1);
    for (int song = 0; song < SONG_COUNT; ++song) {
        const std::string name = book[static_cast<std::size_t>(song) + 1]["name"];
        EXPECT_EQ(name.rfind(std::to_string(song) + " ", 0), 0u) << name;
        EXPECT_EQ(name.find_first_of("[]:*?/\\"), std::string::npos) << name;
        EXPECT_NE(name.back(), '\'') << name;
    }
}

TEST_F(Command, XlsxIsRefusedToATerminalAndGoesThroughAPipe) {
    Spit(Path("good.txt"), kGood);
    // Standard output a terminal: the slave side of a pseudo-terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const Result tty = Run({"--format", "xlsx", Path("good.txt")}, "", ::ptsname(master));
    ::close(master);
    EXPECT_EQ(tty.status, 2);
    EXPECT_EQ(tty.err, "quelmar-standings: --format xlsx is binary and standard output is a "
                       "terminal: give -o FILE\n");

    // A pipe or a full disk is no terminal: the workbook goes out, or the failure is said.
    const Result full = Run({"--format", "xlsx", Path("good.txt")}, "", "/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "quelmar-standings: standard output: No space left on device\n");

    const Result piped = Run({"--format", "xlsx", "--song", "0", Path("good.txt")});
    ASSERT_EQ(piped.status, 0) << piped.err;
    Spit(Path("piped.xlsx"), piped.out);
    const nlohmann::json book = ReadXlsx(Path("piped.xlsx"));
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[1]["rows"][1][3][0], "Hanako");
}

// The problems as lines, for looking one up by its "FILE:LINE: " start.
std::string NoteOf(const std::string& err, const std::string& start) {
    const std::size_t at = err.find(start);
    return at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
}

TEST_F(Command, OverlongLinesAreSkippedOnceWithTheirLength) {
    const std::string good1 = LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}});
    const std::string good2 = LineOf("Taro", {Play{3, 100}, Play{4, 200}, Play{5, 300}});
    // The command reads 16 MiB at a time. Where a piece ends, a line as long as any line is
    // allowed to be, before its carriage return, is still read as a line; one byte more is not.
    const std::size_t piece = 16 << 20;
    const std::string head = good1 + "\n";
    const auto filler = [&](std::size_t length) { return piece - head.size() - length - 1; };
    const auto atPieceEnd = [&](std::size_t length) {
        return head + std::string(filler(length), '\n') + std::string(length, 'x') + "\r\n" +
               good2 + "\n";
    };
    const auto lineAtPieceEnd = [&](std::size_t length) {
        return static_cast<std::uint32_t>(filler(length) + 2);
    };
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::pair<std::uint32_t, std::string>> notes; // line, how it was skipped
    };
    const std::string overlong = "skipped: the line is ";
    const Case cases[] = {
        {"longer than a piece, between good lines",
         good1 + "\n" + std::string(20 << 20, 'x') + "\n" + good2 + "\n",
         {{2, overlong + "20971520 bytes long"}}},
        {"ended by CRLF, then one that the file ends in",
         good1 + "\n" + std::string(20 << 20, 'x') + "\r\n" + good2 + "\n" +
             std::string(18 << 20, 'y'),
         {{2, overlong + "20971520 bytes long"}, {4, overlong + "18874368 bytes long"}}},
        {"the longest line, at a piece's end",
         atPieceEnd(standings::kMaxLineBytes),
         {{lineAtPieceEnd(standings::kMaxLineBytes), "skipped: slot 3"}}},
        {"one byte more, at a piece's end",
         atPieceEnd(standings::kMaxLineBytes + 1),
         {{lineAtPieceEnd(standings::kMaxLineBytes + 1),
           overlong + std::to_string(standings::kMaxLineBytes + 1) + " bytes long"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spit(Path("long.txt"), c.file);
        const Result r = Run({"--format", "json", Path("long.txt")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
                  static_cast<std::ptrdiff_t>(c.notes.size()))
            << r.err.substr(0, 400);
        for (const auto& [line, how] : c.notes) {
            const std::string start = Path("long.txt") + ":" + std::to_string(line) + ": ";
            EXPECT_EQ(NoteOf(r.err, start).rfind(start + how, 0), 0u) << r.err.substr(0, 400);
        }
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["summary"]["ranked"], 2);
        EXPECT_EQ(j["summary"]["skipped"], c.notes.size());
        // The good line after the long one keeps its own number.
        EXPECT_EQ(j["standings"][1]["line"], c.notes[0].first + 1);
    }
}

TEST_F(Command, ALineWithoutEndIsReadInBoundedMemory) {
    const std::string good = LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}});
    constexpr off_t kGiB = off_t{1} << 30;
    // A sparse file: a gigabyte of zeros (a hole) between two good lines.
    {
        Spit(Path("sparse.txt"), good + "\n");
        const int fd = ::open(Path("sparse.txt").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string tail = "\n" + good + "\n";
        ASSERT_EQ(
            ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(good.size() + 1) + kGiB),
            static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    const Result sparse = Run({Path("sparse.txt")});
    EXPECT_EQ(sparse.status, 1);
    EXPECT_EQ(sparse.err, Path("sparse.txt") + ":2: skipped: the line is 1073741824 bytes long; "
                                               "a result line is at most a few hundred\n");
    EXPECT_NE(sparse.out.find("3 lines: 2 read"), std::string::npos) << sparse.out;
    // Held whole, the line alone would take four times this.
    EXPECT_LT(sparse.maxRssKb, 256 << 10);

    // Zeros from a pipe, as /dev/zero gives them without end, under an address-space limit the
    // line would far exceed.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    Launch launch;
    launch.stdinFd = pipeFds[0];
    launch.addressSpace = kSanitized ? 0 : rlim_t{512} << 20;
    const pid_t pid = Start({"--threads", "1"}, launch);
    ::close(pipeFds[0]);
    // A command that ended early fails the writes below, rather than ending this test.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string zeros(1 << 20, '\0');
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(::write(pipeFds[1], zeros.data(), zeros.size()), 1 << 20);
    }
    ::close(pipeFds[1]);
    const Result endless = Finish(pid, launch);
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err, "(standard input):1: skipped: the line is 1073741824 bytes long; a "
                           "result line is at most a few hundred\n");
    EXPECT_LT(endless.maxRssKb, 256 << 10);
}

TEST_F(Command, MemoryRunOutSaysSoInOneLineAndLeavesTheOutputAsItWas) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
    }
    // Every entry is kept, with what its line gave it: 600,000 of them want about twice the
    // 64 MiB the command is given. (A file of lines that do not read would not do: a file keeps
    // only its first problems.)
    const std::string line =
        LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}}) + "\n";
    std::string many;
    many.reserve(line.size() * 600000);
    for (int i = 0; i < 600000; ++i) {
        many += line;
    }
    Spit(Path("many.txt"), many);
    Spit(Path("out.csv"), "old");
    Launch launch;
    launch.addressSpace = rlim_t{64} << 20;
    const Result r = Run({"--format", "csv", "-o", Path("out.csv"), Path("many.txt")}, launch);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("quelmar-standings: out of memory while ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Slurp(Path("out.csv")), "old");
    EXPECT_EQ(NamesFrom("out.csv"), std::vector<std::string>{"out.csv"});
}

// The command opens every input before it reads any. A FIFO given first holds it there, with
// the file behind it open, while the file is cut.
TEST_F(Command, AFileCutWhileReadIsSaidAndWhatWasReadRanks) {
    const std::string first = LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}});
    Spit(Path("a.txt"),
         first + "\n" + LineOf("Taro", {Play{3, 100}, Play{4, 200}, Play{5, 300}}) + "\n");
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Launch launch;
    const pid_t pid = Start({"--format", "json", fifo, Path("a.txt")}, launch);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // More than a pipe holds: written only as the command reads the FIFO, so both are open.
    const std::string empty(1 << 20, '\n');
    ASSERT_EQ(::write(writer, empty.data(), empty.size()), static_cast<ssize_t>(empty.size()));
    ASSERT_EQ(::truncate(Path("a.txt").c_str(), static_cast<off_t>(first.size() + 1)), 0);
    ::close(writer);
    const Result r = Finish(pid, launch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quelmar-standings: " + Path("a.txt") +
                         ": the file changed while it was read; the output has what was read\n");
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["standings"].size(), 1u);
    EXPECT_EQ(j["standings"][0]["name"], "Hanako");
}

TEST_F(Command, OutputOverAnInputIsRefusedAndTouchesNothing) {
    Spit(Path("a.txt"), kGood);
    Spit(Path("b.txt"), kGood);
    std::filesystem::create_symlink("a.txt", Path("link.txt"));
    std::filesystem::create_hard_link(Path("a.txt"), Path("hard.txt"));
    struct Case {
        std::string output;
        std::vector<std::string> inputs;
        std::string named; // the input the message names
    };
    const Case cases[] = {
        {Path("a.txt"), {Path("b.txt"), Path("a.txt")}, Path("a.txt")},
        {Path("link.txt"), {Path("a.txt")}, Path("a.txt")},
        {Path("hard.txt"), {Path("a.txt")}, Path("a.txt")},
        {Path("a.txt"), {"-"}, "(standard input)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " " + c.inputs.back());
        std::vector<std::string> args = {"-o", c.output};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        Launch launch;
        if (c.inputs.back() == "-") {
            launch.stdinFd = ::open(Path("a.txt").c_str(), O_RDONLY | O_CLOEXEC);
        }
        const Result r = Run(args, launch);
        if (launch.stdinFd >= 0) {
            ::close(launch.stdinFd);
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quelmar-standings: " + c.output +
                             ": the output would replace the input file " + c.named + "\n");
        EXPECT_EQ(Slurp(Path("a.txt")), kGood);
        EXPECT_EQ(NamesFrom("a.txt"), std::vector<std::string>{"a.txt"});
    }
}

TEST_F(Command, AnInterruptedOutputLeavesNoTemporaryFile) {
    Spit(Path("out.json"), "old");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // Stopped as soon as its temporary file appears, so the signal finds it writing. A
        // command that finished first (a fast build, a test held up on a busy machine) is run
        // again on a file twice as large.
        bool stopped = false;
        for (std::uint32_t lines = 5000; !stopped && lines <= 80000; lines *= 2) {
            std::string file;
            for (std::uint32_t i = 0; i < lines; ++i) {
                file +=
                    LineOf("N" + std::to_string(i), {Play{0, i}, Play{1, i}, Play{2, i}}) + "\n";
            }
            Spit(Path("a.txt"), file);
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
            const Launch launch;
            const pid_t pid =
                Start({"--format", "json", "-o", Path("out.json"), Path("a.txt")}, launch);
            bool created = false;
            while (!created) {
                pollfd ready{watch, POLLIN, 0};
                ASSERT_EQ(::poll(&ready, 1, 60000), 1) << "no temporary file appeared";
                alignas(inotify_event) char events[4096];
                const ssize_t n = ::read(watch, events, sizeof events);
                ASSERT_GT(n, 0);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    created =
                        created || (e->len > 0 && std::string(e->name).rfind("out.json.", 0) == 0);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            ::close(watch);
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
            if (!WIFSTOPPED(status)) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                Spit(Path("out.json"), "old");
                continue;
            }
            stopped = true;
            ASSERT_EQ(NamesFrom("out.json").size(), 2u);
            ::kill(pid, signal);
            ::kill(pid, SIGCONT);
            const Result r = Finish(pid, launch);
            EXPECT_EQ(r.signal, signal);
            EXPECT_EQ(Slurp(Path("out.json")), "old");
            EXPECT_EQ(NamesFrom("out.json"), std::vector<std::string>{"out.json"});
        }
        EXPECT_TRUE(stopped) << "the command always finished before it could be stopped";
    }
}

TEST_F(Command, OutputThroughALinkToNoFileYetMakesTheFileAndKeepsTheLink) {
    Spit(Path("a.txt"), kGood);
    std::filesystem::create_directory(Path("sub"));
    // Relative to the link's folder, as the system reads it.
    std::filesystem::create_symlink("made.csv", Path("sub/link.csv"));
    const Result made = Run({"--format", "csv", "-o", Path("sub/link.csv"), Path("a.txt")});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("sub/link.csv")));
    EXPECT_EQ(Slurp(Path("sub/made.csv")).substr(0, 8), "\xEF\xBB\xBFrank,");

    std::filesystem::create_symlink("loop.csv", Path("loop.csv"));
    std::filesystem::create_symlink("no/such/folder.csv", Path("nowhere.csv"));
    const std::pair<const char*, const char*> failing[] = {
        {"loop.csv", "Too many levels of symbolic links"},
        {"nowhere.csv", "No such file or directory"},
    };
    for (const auto& [link, reason] : failing) {
        const Result r = Run({"-o", Path(link), Path("a.txt")});
        EXPECT_EQ(r.status, 2) << link;
        EXPECT_EQ(r.err, "quelmar-standings: " + Path(link) + ": " + reason + "\n");
        EXPECT_TRUE(std::filesystem::is_symlink(Path(link))) << link;
    }
}

TEST_F(Command, FileNamesReachTheTerminalWithoutTheirControlCharacters) {
    const std::string name = Path("a\x1B[31mb.txt");
    const std::string shown = Path("a?[31mb.txt");
    Spit(name, kGood + "not a result line\n");
    const Result r = Run({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(shown + ":3: skipped: ", 0), 0u) << r.err;
    EXPECT_NE(r.out.find(shown + ":1"), std::string::npos) << r.out;
    const std::vector<std::pair<std::vector<std::string>, std::string>> failing = {
        {{name, Path("no\x1B]0;x\a.txt")},
         "quelmar-standings: " + Path("no?]0;x?.txt") + ": No such file or directory\n"},
        {{"-o", name, name},
         "quelmar-standings: " + shown + ": the output would replace the input file " + shown +
             "\n"},
    };
    for (const auto& [args, message] : failing) {
        const Result f = Run(args);
        EXPECT_EQ(f.status, 2);
        EXPECT_EQ(f.err, message);
    }
}

TEST_F(Command, PolicyWordsInAnyCaseAndOneThread) {
    Spit(Path("a.txt"), kGood);
    Spit(Path("again.txt"), kGood);
    const Result r = Run({"--ties", "DENSE", "--entries", "Best", "--format", "json", Path("a.txt"),
                          Path("again.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["options"]["ties"], "dense");
    EXPECT_EQ(j["options"]["entries"], "best");
    // The superseded entries are named with the policy's own word.
    const Result csv =
        Run({"--entries", "LATEST", "--format", "csv", Path("a.txt"), Path("again.txt")});
    EXPECT_NE(csv.err.find("(--entries latest)\n"), std::string::npos) << csv.err;
    const Result one = Run({"--threads", "1", Path("a.txt"), Path("again.txt")});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, Run({Path("a.txt"), Path("again.txt")}).out);
}

// ---- The journal beside each result file

// A contest with a journal beside its first file, written by the journal's own writer: a name
// corrected with a score, a withdrawal, a check, a record for a line edited since (left out) and
// one cut short at the end. The result files' bytes are hashed before, for every test to check
// after.
class Journal : public Command {
protected:
    void SetUp() override {
        Command::SetUp();
        lines_ = {LineOf("Hanako", {Play{0, 30000}, Play{1, 40000}, Play{2, 50000}}),
                  LineOf("Hanak", {Play{3, 100}, Play{4, 200}, Play{5, 300}}),
                  LineOf("Taro", {Play{6, 1000}, Play{7, 2000}, Play{8, 3000}})};
        Spit(Path("s.txt"), lines_[0] + "\n" + lines_[1] + "\r\n" + lines_[2] + "\n");
        Spit(Path("t.txt"), LineOf("Jiro", {Play{0, 1}, Play{1, 1}, Play{2, 1}}) + "\n");
        for (const char* file : {"s.txt", "t.txt"}) {
            before_.push_back(FileHash(file));
        }
        standings::Record fix = About(standings::Action::Correct, 2);
        fix.name = "Hanako";
        fix.slotChanges = {{0, std::nullopt, 60000}};
        fix.reason = "misspelt";
        fix.who = "佐藤";
        standings::Record out = About(standings::Action::Withdraw, 3);
        out.reason = "left early";
        standings::Record edited = About(standings::Action::Verify, 1);
        edited.hash = standings::HashText(standings::HashLine("another line"));
        for (standings::Record r : {fix, out, About(standings::Action::Verify, 2), edited}) {
            ASSERT_EQ(standings::AppendRecord(Path("s.journal"), r), "");
        }
        std::ofstream(Path("s.journal"), std::ios::binary | std::ios::app) << "{\"id\":\"cut";
    }
    void TearDown() override {
        EXPECT_EQ(FileHash("s.txt"), before_[0]) << "a result file's bytes changed";
        EXPECT_EQ(FileHash("t.txt"), before_[1]) << "a result file's bytes changed";
        Command::TearDown();
    }

    standings::Record About(standings::Action action, std::uint32_t line) const {
        standings::Record r;
        r.action = action;
        r.file = "s.txt";
        r.line = line;
        r.hash = standings::HashText(standings::HashLine(lines_[line - 1]));
        return r;
    }
    std::string FileHash(const std::string& name) const {
        return standings::HashText(standings::HashLine(Slurp(Path(name))));
    }
    // The values the sheet gives the corrected entry.
    std::string CorrectedTotal() const {
        standings::Contest c;
        c.Feed(c.AddFile("x"), 1, LineOf("Hanako", {Play{3, 60000}, Play{4, 200}, Play{5, 300}}));
        return c.RowAt(0).entry->TotalText();
    }

    std::vector<std::string> lines_;
    std::vector<std::string> before_;
};

TEST_F(Journal, EveryOutputShowsWhatTheJournalDid) {
    const std::string problems = Path("s.journal") +
                                 ":4: skipped: line 1 of s.txt is not the "
                                 "line this record was made for (its bytes "
                                 "changed): left out\n" +
                                 Path("s.journal") +
                                 ":5: skipped: the last record is cut short (no line feed at its "
                                 "end): left out\n";
    const Result json = Run({"--format", "json", Path("s.txt"), Path("t.txt")});
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_EQ(json.err, problems);
    const nlohmann::json j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j["standings"].size(), 2U) << j.dump();
    const nlohmann::json& hanako = j["standings"][0];
    EXPECT_EQ(hanako["name"], "Hanako");
    EXPECT_EQ(hanako["line"], 2);
    EXPECT_EQ(hanako["total"], CorrectedTotal());
    EXPECT_EQ(hanako["slots"][0]["score"], 60000);
    EXPECT_EQ(hanako["corrected"], true);
    EXPECT_EQ(hanako["verified"], true);
    EXPECT_EQ(hanako["withdrawn"], false);
    EXPECT_EQ(j["standings"][1]["corrected"], false);
    // The corrected name joined Hanako's entries: the earlier one is superseded.
    ASSERT_EQ(j["superseded"].size(), 1U);
    EXPECT_EQ(j["superseded"][0]["line"], 1);
    ASSERT_EQ(j["withdrawn"].size(), 1U);
    EXPECT_EQ(j["withdrawn"][0]["name"], "Taro");
    EXPECT_EQ(j["withdrawn"][0]["reason"], "left early");
    EXPECT_EQ(j["summary"]["withdrawn"], 1);
    EXPECT_EQ(j["summary"]["superseded"], 1);
    EXPECT_EQ(j["summary"]["journal_records"], 5);
    EXPECT_EQ(j["summary"]["journal_applied"], 3);
    ASSERT_EQ(j["problems"].size(), 2U);
    EXPECT_EQ(j["problems"][0]["where"], Path("s.journal") + ":4");
    EXPECT_EQ(j["problems"][0]["journal"], true);

    const std::string csv = Path("s.csv");
    const Result c = Run({"--format", "csv", "-o", csv, Path("s.txt"), Path("t.txt")});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find(Path("s.txt") + ":3: withdrawn: left early\n"), std::string::npos)
        << c.err;
    const auto rows = ReadCsv(csv, "utf-8-sig");
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 15, rows[0].end()),
              (std::vector<std::string>{"source", "warned", "corrected", "verified"}));
    EXPECT_EQ(rows[1][1], "Hanako");
    EXPECT_EQ(rows[1][2], CorrectedTotal());
    EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 16, rows[1].end()),
              (std::vector<std::string>{"no", "yes", "yes"}));
    EXPECT_EQ(std::vector<std::string>(rows[2].begin() + 16, rows[2].end()),
              (std::vector<std::string>{"no", "no", "no"}));

    const Result x = Run({"--format", "xlsx", "-o", Path("s.xlsx"), Path("s.txt"), Path("t.txt")});
    EXPECT_EQ(x.status, 1) << x.err;
    const nlohmann::json book = ReadXlsx(Path("s.xlsx"));
    const nlohmann::json& sheet = book[0]["rows"];
    ASSERT_EQ(sheet.size(), 3U);
    EXPECT_EQ(sheet[0][17][0], "訂正");
    EXPECT_EQ(sheet[0][18][0], "確認");
    EXPECT_EQ(sheet[1][1][0], "Hanako");
    EXPECT_EQ(sheet[1][4][0], 60000);
    EXPECT_EQ(sheet[1][17][0], "yes");
    EXPECT_EQ(sheet[2][17][0], "no");

    const Result text = Run({Path("s.txt"), Path("t.txt")});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("5 journal records: 3 in force, 2 pending or left out; 1 withdrawn.\n"
                            "Withdrawn: " +
                            Path("s.txt") + ":3\nCorrected: " + Path("s.txt") + ":2\n"),
              std::string::npos)
        << text.out;

    // Standard input has no journal: its lines rank as they are.
    const Result piped = Run({"--format", "json"}, Slurp(Path("s.txt")));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(nlohmann::json::parse(piped.out)["standings"].size(), 3U);
}

TEST_F(Journal, HistoryListsANamesLinesAndRecordsOldestFirst) {
    const Result r = Run({"--history=Hanako", Path("s.txt"), Path("t.txt")});
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> starts;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t lf = r.out.find('\n', at);
        starts.push_back(r.out.substr(at, r.out.find(' ', at) - at));
        at = lf + 1;
    }
    const std::string s = Path("s.txt");
    const std::string journal = Path("s.journal");
    EXPECT_EQ(starts, (std::vector<std::string>{"Where", s + ":1", journal + ":4", s + ":2",
                                                journal + ":1", journal + ":3"}))
        << r.out;
    EXPECT_NE(r.out.find("  佐藤  misspelt  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("slot 1 score 60000 (in force)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(its bytes changed): left out"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Hanako\""), std::string::npos);

    // Every name: Taro's withdrawal and the record cut short too. Without a name, --history goes
    // after the files, or before "--".
    const Result all = Run({Path("s.txt"), "--history"});
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.out.find(journal + ":2"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(journal + ":5"), std::string::npos) << all.out;
    EXPECT_EQ(all.out, Run({"--history", "--", Path("s.txt")}).out);

    const Result csv = Run({"--history", "--format", "csv", Path("s.txt")});
    EXPECT_EQ(csv.status, 2);
    EXPECT_NE(csv.err.find("the history is text only"), std::string::npos) << csv.err;
}

TEST_F(Journal, AJournalThatCannotBeReadFailsAndOneOverTheOutputIsRefused) {
    const Result over = Run({"-o", Path("s.journal"), Path("s.txt")});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("the output would replace the input file"), std::string::npos)
        << over.err;
    std::filesystem::remove(Path("s.journal"));
    std::filesystem::create_directory(Path("s.journal"));
    const Result folder = Run({Path("s.txt")});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "quelmar-standings: " + Path("s.journal") + ": Is a directory\n");
    EXPECT_EQ(folder.out, "");
}

} // namespace
