// The quelmar executable: the one application object and the entry point.
#include "app/score_app.h"

#include <cstdio>
#include <cstdlib>

CScoreApp theApp;

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

} // namespace

int main(int argc, char** argv) {
    // Without a display Qt would abort with several lines about platform
    // plugins; one plain line says what is wrong. A chosen platform
    // (offscreen, vnc, ...) needs no display.
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
        std::fputs("quelmar: no display to show the score sheet on (DISPLAY and WAYLAND_DISPLAY "
                   "are not set)\n",
                   stderr);
        return 1;
    }
    return AfxWinMain(argc, argv);
}
