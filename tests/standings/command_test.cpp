// quelmar-standings run as a process on real files: exit statuses, messages, and its output read
// back by a real JSON parser.

#include "logic/cp932.h"
#include "sheet_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using quelmar::test::LineOf;
using quelmar::test::Play;

struct Result {
    int status = -1;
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

class Command : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "standings-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs the command with args; stdout goes to `stdoutPath` when given.
    Result Run(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& stdoutPath = "") const {
        const std::string in = Path(".in");
        const std::string out = stdoutPath.empty() ? Path(".out") : stdoutPath;
        const std::string err = Path(".err");
        Spit(in, input);
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::freopen(in.c_str(), "rb", stdin);
            std::freopen(out.c_str(), "wb", stdout);
            std::freopen(err.c_str(), "wb", stderr);
            std::vector<char*> argv = {const_cast<char*>(QUELMAR_STANDINGS)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(QUELMAR_STANDINGS, argv.data());
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = stdoutPath.empty() ? Slurp(out) : "";
        r.err = Slurp(err);
        return r;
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
          "--help", "--version", "FILE", "Exit status"}) {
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
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        files += e.path().filename().string().rfind("out.csv", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(files, 1u);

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

// The rows of a CSV file as Python's csv module reads them, in the given encoding.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path, const char* encoding) {
    const std::string command =
        std::string("python3 -c 'import csv, json, sys; "
                    "f = open(sys.argv[1], encoding=sys.argv[2], newline=\"\"); "
                    "print(json.dumps(list(csv.reader(f))))' ") +
        path + " " + encoding;
    std::FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) {
        out.append(buf, n);
    }
    EXPECT_EQ(p == nullptr ? -1 : ::pclose(p), 0) << command;
    return nlohmann::json::parse(out.empty() ? "[]" : out)
        .get<std::vector<std::vector<std::string>>>();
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
        ASSERT_EQ(rows.back().size(), 16u);
        EXPECT_EQ(rows.back()[15], Path("st,\"2\"?.txt:1"));
        EXPECT_EQ(rows[0][0], "rank");
        EXPECT_EQ(rows[0].size(), 16u);
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(rows[i + 1].size(), 16u);
            EXPECT_EQ(rows[i + 1][0], std::to_string(i + 1));
            EXPECT_EQ(rows[i + 1][1], names[i].second) << i;
            EXPECT_EQ(rows[i + 1][3], Cp932ToUtf8(g_songTable[0].szTitle));
            EXPECT_EQ(rows[i + 1][15], Path("a.txt") + ":" + std::to_string(i + 1));
        }
    }
}

} // namespace
