// The dialogs under a real window manager: openbox on an Xvfb of this test's
// own, 1280 x 800 with a 40 px panel along the top, so the work area is not
// the screen. The score sheet's whole frame opens at the centre of the work
// area and the About box's over the sheet, to the pixel; each frame is mapped
// at its final place (no jump once it is on the screen); and the window
// manager offers neither maximize nor resize.
#include "platform/app.h"
#include "platform/dialog.h"
#include "res/resource.h"
#include "tests/platform/dialog_test_support.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using quelmar::test::RunModal;

namespace {

quelmar::test::HelpRecordingApp theApp;

constexpr int kPanelHeight = 40;

// A connection of the test's own: it reads what the window manager did
// without taking events from Qt's.
xcb_connection_t* g_watch = nullptr;
xcb_window_t g_root = 0;

xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        g_watch, xcb_intern_atom(g_watch, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::vector<std::uint32_t> Property(xcb_window_t window, const char* name) {
    std::vector<std::uint32_t> values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        g_watch, xcb_get_property(g_watch, 0, window, Atom(name), XCB_ATOM_ANY, 0, 64), nullptr);
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

QStringList AtomNames(const std::vector<std::uint32_t>& atoms) {
    QStringList names;
    for (std::uint32_t atom : atoms) {
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(g_watch, xcb_get_atom_name(g_watch, atom), nullptr);
        if (reply != nullptr) {
            names << QString::fromLatin1(xcb_get_atom_name_name(reply),
                                         xcb_get_atom_name_name_length(reply));
        }
        std::free(reply);
    }
    return names;
}

xcb_window_t XWindow(QWidget* window) {
    return static_cast<xcb_window_t>(window->windowHandle()->winId());
}

// The window manager's frame around `client`: its ancestor that is a child of
// the root.
xcb_window_t FrameWindow(xcb_window_t client) {
    xcb_window_t window = client;
    for (;;) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(g_watch, xcb_query_tree(g_watch, window), nullptr);
        if (tree == nullptr) {
            return XCB_WINDOW_NONE;
        }
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == g_root || parent == XCB_WINDOW_NONE) {
            return window;
        }
        window = parent;
    }
}

// The frame's outer rectangle on the screen, border included.
QRect Outer(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
            std::uint16_t border) {
    return {x, y, width + 2 * border, height + 2 * border};
}

QRect FrameRect(xcb_window_t client) {
    const xcb_window_t frame = FrameWindow(client);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(g_watch, xcb_get_geometry(g_watch, frame), nullptr);
    QRect rect;
    if (geometry != nullptr) {
        rect = Outer(geometry->x, geometry->y, geometry->width, geometry->height,
                     geometry->border_width);
    }
    std::free(geometry);
    return rect;
}

// What happened to the root's children, in order, as the watch connection saw
// it: creation, every configure and the mapping, with the geometry.
struct RootEvent {
    enum Kind { Created, Configured, Mapped } kind;
    xcb_window_t window;
    QRect rect;
};
std::vector<RootEvent> g_rootEvents;

void DrainRootEvents() {
    // A round trip first, so every event the server sent so far is in.
    std::free(xcb_get_input_focus_reply(g_watch, xcb_get_input_focus(g_watch), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(g_watch)) {
        switch (event->response_type & 0x7F) {
        case XCB_CREATE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            g_rootEvents.push_back({RootEvent::Created, e->window,
                                    Outer(e->x, e->y, e->width, e->height, e->border_width)});
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            g_rootEvents.push_back({RootEvent::Configured, e->window,
                                    Outer(e->x, e->y, e->width, e->height, e->border_width)});
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            g_rootEvents.push_back({RootEvent::Mapped, e->window, QRect()});
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
}

// The rectangles a frame had on the screen, from its mapping on, repeats
// left out: one rectangle when it never moved once shown.
QList<QRect> RectsWhileShown(xcb_window_t frame) {
    DrainRootEvents();
    QList<QRect> rects;
    QRect current;
    bool shown = false;
    for (const RootEvent& event : g_rootEvents) {
        if (event.window != frame) {
            continue;
        }
        if (event.kind == RootEvent::Mapped) {
            shown = true;
        } else {
            current = event.rect;
        }
        if (shown && (rects.isEmpty() || rects.back() != current)) {
            rects << current;
        }
    }
    return rects;
}

// The platform centres a rectangle on an area at the midpoint of the area's
// edges less half its size, halves truncated.
QPoint CentredOn(const QRect& area, const QSize& size) {
    return {(area.left() + area.left() + area.width()) / 2 - size.width() / 2,
            (area.top() + area.top() + area.height()) / 2 - size.height() / 2};
}

// The whole screen with `window` focused and painted, for a person to look
// at; no check reads it.
void SaveScreen(QWidget* window, const char* name) {
    (void)QTest::qWaitFor([window] {
        return Property(g_root, "_NET_ACTIVE_WINDOW") ==
               std::vector<std::uint32_t>{XWindow(window)};
    });
    // Painted only once exposed; the pixels go out on Qt's connection, the
    // one the grab reads back on.
    (void)QTest::qWaitForWindowExposed(window);
    window->repaint();
    QDir().mkpath(QStringLiteral(QUELMAR_SCREENSHOT_DIR));
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral(QUELMAR_SCREENSHOT_DIR "/") + QLatin1String(name)));
}

bool Viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        g_watch, xcb_get_window_attributes(g_watch, window), nullptr);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

// Where the frame of `window` stands once the window manager has framed and
// shown it and Qt knows the frame; the checks come after the dialog has
// closed. (Under load Qt took the About box for active before its frame
// was mapped.)
QRect SettledFrame(QWidget* window) {
    const xcb_window_t client = XWindow(window);
    (void)QTest::qWaitFor([&] {
        const xcb_window_t frame = FrameWindow(client);
        return frame != client && Viewable(frame) && window->frameGeometry() == FrameRect(client);
    });
    return FrameRect(client);
}

} // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const std::vector<std::uint32_t> area = Property(g_root, "_NET_WORKAREA");
        QVERIFY(area.size() >= 4);
        QCOMPARE(QRect(area[0], area[1], area[2], area[3]),
                 QRect(0, kPanelHeight, 1280, 800 - kPanelHeight));
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(),
                 QRect(0, kPanelHeight, 1280, 800 - kPanelHeight));
    }

    void framesOpenCentredWhereTheyStay() {
        CDialog sheet(IDD_SCORESHEET);
        QRect sheetFrame;
        QRect aboutFrame;
        QList<QRect> sheetShown;
        QList<QRect> aboutShown;
        std::vector<std::uint32_t> extents;
        RunModal(sheet, [&](QWidget* window) {
            sheetFrame = SettledFrame(window);
            extents = Property(XWindow(window), "_NET_FRAME_EXTENTS");
            sheetShown = RectsWhileShown(FrameWindow(XWindow(window)));
            SaveScreen(window, "wm_scoresheet.png");
            CDialog about(IDD_ABOUTBOX);
            RunModal(about, [&](QWidget* aboutWindow) {
                aboutFrame = SettledFrame(aboutWindow);
                aboutShown = RectsWhileShown(FrameWindow(XWindow(aboutWindow)));
                SaveScreen(aboutWindow, "wm_about.png");
                QTest::keyClick(aboutWindow, Qt::Key_Escape);
            });
            QTest::keyClick(window, Qt::Key_Escape);
        });
        qInfo() << "frame extents (left, right, top, bottom)" << extents << "sheet frame"
                << sheetFrame << "About frame" << aboutFrame << "shown at" << sheetShown
                << aboutShown;
        // A real frame: wider and taller than the window it holds.
        QVERIFY(extents.size() == 4 && extents[2] > extents[3]);
        QCOMPARE(sheetFrame.size(),
                 QSize(564 + extents[0] + extents[1], 350 + extents[2] + extents[3]));
        QCOMPARE(
            sheetFrame.topLeft(),
            CentredOn(QGuiApplication::primaryScreen()->availableGeometry(), sheetFrame.size()));
        QCOMPARE(aboutFrame.topLeft(), CentredOn(sheetFrame, aboutFrame.size()));
        QCOMPARE(sheetShown, QList<QRect>{sheetFrame});
        QCOMPARE(aboutShown, QList<QRect>{aboutFrame});
    }

    // What the window manager offers for each dialog, as it tells pagers and
    // its own menus: never maximize or resize. (Openbox lets the hints take
    // away only moving and resizing, so the About box, which has no minimize
    // box, is offered minimize all the same: its policy, not ours to assert.)
    void allowedActionsAreTheTemplates_data() {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("score sheet")
            << IDD_SCORESHEET
            << QStringList{"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE",
                           "_NET_WM_ACTION_CLOSE"};
        QTest::newRow("About box")
            << IDD_ABOUTBOX << QStringList{"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"};
    }

    void allowedActionsAreTheTemplates() {
        QFETCH(int, templateId);
        QFETCH(QStringList, offered);
        CDialog dialog(static_cast<UINT>(templateId));
        QStringList allowed;
        RunModal(dialog, [&](QWidget* window) {
            allowed = AtomNames(Property(XWindow(window), "_NET_WM_ALLOWED_ACTIONS"));
            QTest::keyClick(window, Qt::Key_Escape);
        });
        qInfo() << "allowed actions" << allowed;
        for (const QString& action : offered) {
            QVERIFY2(allowed.contains(action), qPrintable(action));
        }
        for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                   "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
            QVERIFY2(!allowed.contains(QLatin1String(action)), action);
        }
    }
};

namespace {

pid_t Spawn(const std::vector<std::string>& command, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

void Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool WaitFor(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Xvfb on a display it picks itself; answers the display's name, empty when
// it did not start. -noreset, as a server that resets when its last client
// leaves cuts off one connecting then.
std::string StartXvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid = Spawn({QUELMAR_XVFB, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                 "-nolisten", "tcp", "-noreset"},
                &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // Xvfb writes the number, then the line feed: the pipe stays open until both are here, as a
    // server whose line feed meets a closed pipe ends ("Cannot write display number").
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (pid > 0 && number.size() < 16 && poll(&ready, 1, 10000) == 1 &&
           read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    return c == '\n' && !number.empty() ? ":" + number : std::string();
}

// A dock along the top of the screen, as a desktop's panel is: the window
// manager takes its strut off the work area.
void ShowPanel() {
    const xcb_window_t panel = xcb_generate_id(g_watch);
    const std::uint32_t background = 0x404040;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(g_watch)).data;
    xcb_create_window(g_watch, XCB_COPY_FROM_PARENT, panel, g_root, 0, 0, 1280, kPanelHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &background);
    const xcb_atom_t dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(g_watch, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    const std::uint32_t strut[12] = {0, 0, kPanelHeight, 0, 0, 0, 0, 0, 0, 1279, 0, 0};
    xcb_change_property(g_watch, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_map_window(g_watch, panel);
    xcb_flush(g_watch);
}

} // namespace

// The X server, the window manager and the panel come first, so that Qt
// starts on a desktop that is already complete, as a user's is.
int main(int argc, char** argv) {
    pid_t xvfb = -1;
    const std::string display = StartXvfb(xvfb);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb (%s) did not start\n", QUELMAR_XVFB);
        Stop(xvfb);
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    g_watch = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(g_watch) != 0) {
        std::fprintf(stderr, "cannot connect to Xvfb on %s\n", display.c_str());
        Stop(xvfb);
        return 1;
    }
    g_root = xcb_setup_roots_iterator(xcb_get_setup(g_watch)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(g_watch, g_root, XCB_CW_EVENT_MASK, &mask);

    // The panel is on the screen before the window manager starts, which
    // takes over every window it finds; the work area without the panel says
    // that it has finished starting.
    ShowPanel();
    // The window manager's defaults, not what a user here configured.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfigHome = configHome != nullptr ? configHome : "";
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    const pid_t wm = Spawn({QUELMAR_WINDOW_MANAGER, "--sm-disable"}, nullptr);
    if (configHome != nullptr) {
        setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    if (wm <= 0 || !WaitFor([] {
            const std::vector<std::uint32_t> area = Property(g_root, "_NET_WORKAREA");
            return area.size() >= 4 && area[1] == kPanelHeight;
        })) {
        std::fprintf(stderr, "SKIPPED: the window manager (%s) could not start on %s\n",
                     QUELMAR_WINDOW_MANAGER, display.c_str());
        Stop(wm);
        xcb_disconnect(g_watch);
        Stop(xvfb);
        return 77;
    }

    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 1;
    {
        QApplication app(argc, argv);
        WindowManagerTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    Stop(wm);
    xcb_disconnect(g_watch);
    Stop(xvfb);
    return result;
}

#include "wm_test.moc"
