// Writes result lines made by the score logic, for the tests that run the command as a process:
// each line of standard input, "NAME<TAB>SONG<TAB>SCORE" three times over (the name in UTF-8),
// becomes the sheet's line for it (code page 932, ending in a line feed) on standard output.
//
// "--hold FILE" instead opens FILE for appending as the score sheet does on Windows (others may
// read it, none may write), says "held" on standard output, and keeps it open until standard
// input ends.
#include "logic/cp932.h"
#include "tests/common/sheet_lines.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int Hold(const std::string& path) {
#ifdef _WIN32
    const std::wstring wide(path.begin(), path.end()); // the tests give ASCII names here
    const HANDLE file = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", path.c_str(), ::GetLastError());
        return 1;
    }
    std::cout << "held" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    ::CloseHandle(file);
    return 0;
#else
    std::fprintf(stderr, "--hold %s: Windows only\n", path.c_str());
    return 2;
#endif
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    if (argc == 3 && std::string(argv[1]) == "--hold") {
        return Hold(argv[2]);
    }
    for (std::string request; std::getline(std::cin, request);) {
        std::istringstream fields(request);
        std::string name;
        std::array<quelmar::test::Play, 3> plays{};
        std::getline(fields, name, '\t');
        for (auto& play : plays) {
            std::string song;
            std::string score;
            std::getline(fields, song, '\t');
            std::getline(fields, score, '\t');
            play = {std::stoi(song), static_cast<std::uint32_t>(std::stoul(score))};
        }
        std::cout << quelmar::test::LineOf(Utf8ToCp932(name), plays) << '\n';
    }
    return std::cout.flush() ? 0 : 1;
}
