#include "platform/app.h"

// The windows subsystem's entry: the C runtime calls main() with the command
// line already split.
int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
