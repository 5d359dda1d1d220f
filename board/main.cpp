// quelmar-board FILE...: the live standings of a contest, for a projector.
#include "board/board_window.h"
#include "board/contest_feed.h"
#include "board/options.h"

#include <QApplication>
#include <QScreen>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version need no display.
    const quelmar::board::ParsedCommandLine parsed = quelmar::board::ParseCommandLine(argc, argv);
    std::fputs(parsed.err.c_str(), stderr);
    if (!parsed.options) {
        // A help text lost to a full disk or a closed pipe is a failure, as quelmar says it.
        errno = 0;
        if (std::fputs(parsed.out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread of ours has started yet
            const char* reason = std::strerror(errno != 0 ? errno : EIO);
            std::fprintf(stderr, "quelmar-board: cannot write to standard output: %s\n", reason);
            return 1;
        }
        return parsed.exitStatus;
    }
    const quelmar::board::BoardOptions& options = *parsed.options;
    // As quelmar says it: one line instead of Qt's several about platform
    // plugins. A platform chosen by name (offscreen, vnc, ...) needs none.
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "quelmar-board: no display to show the window on (DISPLAY and "
                             "WAYLAND_DISPLAY are not set)\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quelmar-board"));

    quelmar::board::ContestFeed feed(options.files, options.standings);
    feed.start();
    quelmar::board::BoardWindow window(feed, options);
    if (options.screen > 0 && !window.placeOnScreen(options.screen)) {
        std::fprintf(stderr,
                     "quelmar-board: there is no screen %d (%d found); opening on the primary "
                     "screen\n",
                     options.screen, int(QGuiApplication::screens().size()));
    }
    if (options.fullScreen) {
        window.showFullScreen();
    } else {
        window.show();
    }
    return app.exec();
}
