/*
 * Turns the server's start-up lines into page URLs. ReadWebLine recognises two prefixes and stores
 * a URL in WEB_LINES only once IsPlainLoopbackUrl accepts it; WebPageUrl reads that state, so ""
 * tells a polling caller to keep waiting.
 */
#include "app/web_server.h"

#include <string_view>

namespace {

constexpr const char SERVING_PREFIX[] = "quelmar-web: serving http://";
constexpr const char DESK_PREFIX[] = "desk: ";

// Loopback URLs only, of the characters they need: the text goes into a page and a command.
bool IsPlainLoopbackUrl(const std::string& strUrl) {
    if (strUrl.rfind("http://127.", 0) != 0 && strUrl.rfind("http://[::1]", 0) != 0) {
        return false;
    }
    for (const char c : strUrl) {
        const bool bAlnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Quotes, angle brackets and blanks fail here; RedirectPage relies on it, pasting the URL
        // unescaped into markup and script.
        if (!bAlnum && std::string_view(":/.#-_[]~").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace

void ReadWebLine(const std::string& strLine, WEB_LINES& lines) {
    std::string strText = strLine;
    // Callers split at the line feed, and a leftover carriage return would make a desk URL fail
    // the check.
    if (!strText.empty() && strText.back() == '\r') {
        strText.pop_back();
    }
    if (strText.rfind(SERVING_PREFIX, 0) == 0) {
        const std::size_t nHttp = strText.find("http://");
        const std::size_t nSlash = strText.find('/', sizeof SERVING_PREFIX - 1);
        if (nSlash != std::string::npos) {
            const std::string strBase = strText.substr(nHttp, nSlash - nHttp);
            if (IsPlainLoopbackUrl(strBase)) {
                lines.strBase = strBase;
            }
        }
    } else if (strText.rfind(DESK_PREFIX, 0) == 0) {
        const std::string strUrl = strText.substr(sizeof DESK_PREFIX - 1);
        if (IsPlainLoopbackUrl(strUrl) && strUrl.find("/desk#") != std::string::npos) {
            lines.strDesk = strUrl;
        }
    }
}

std::string WebPageUrl(WEB_PAGE page, const WEB_LINES& lines) {
    if (page == WEB_PAGE_DESK) {
        return lines.strDesk;
    }
    return lines.strBase.empty() ? std::string() : lines.strBase + "/board";
}
