// The sheet's own quelmar-web: started once, on 127.0.0.1 at a port the system chooses, with the
// desk on, and shared by the items that open its pages. The desk's secret comes from the
// server's standard output through a pipe and goes to the browser in the URL's fragment, which
// the browser keeps to itself; it is never in an argument list.
#pragma once

#include "platform/types.h"

#include <memory>
#include <string>
#include <vector>

enum WEB_PAGE { WEB_PAGE_BOARD, WEB_PAGE_DESK };

// What the server said on its standard output at its start.
struct WEB_LINES {
    std::string strBase; // "http://127.0.0.1:PORT", from its serving line
    std::string strDesk; // "http://127.0.0.1:PORT/desk#TOKEN", from its desk line
};

// Takes one line of the server's standard output (without its line feed) into `lines`. A URL
// with anything but the characters of a loopback URL is not taken: it goes into a page.
void ReadWebLine(const std::string& strLine, WEB_LINES& lines);

// The page's URL once the lines it needs are in; "" before.
std::string WebPageUrl(WEB_PAGE page, const WEB_LINES& lines);

class CWebServer {
public:
    CWebServer();
    // Ends the server: its desk answers only while the sheet that knows its secret runs.
    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    BOOL IsRunning() const;
    // Opens `page` in the browser; starts the server on `files` first unless it runs. Waits 10 s
    // at most for the server's lines. On failure FALSE with the reason (UTF-8), the server's own
    // one-line reason among it.
    BOOL OpenPage(WEB_PAGE page, const std::vector<std::string>& files, std::string& strReason);

private:
    struct IMPL;
    std::unique_ptr<IMPL> m_pImpl;
};

// How long the server has to say where it serves.
constexpr int WEB_START_TIMEOUT_MS = 10000;
