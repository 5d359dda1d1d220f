// append_holder FILE: opens FILE for appending as the score sheet does on Windows (others may
// read it, none may write), says "held" on standard output, and keeps it open until standard
// input ends; for the tests that read a file the sheet holds.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY); // "held" and a line feed, not CR LF
    if (argc != 2) {
        std::fputs("usage: append_holder FILE\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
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
}
