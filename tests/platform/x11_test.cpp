// The dialogs on a real X server (Xvfb, no window manager): the frame hints a
// window manager reads, and the X windows the score sheet's controls do not
// get when the About box opens over it.
#include "platform/app.h"
#include "platform/dialog.h"
#include "res/dialog_template.h"
#include "res/resource.h"
#include "tests/platform/dialog_test_support.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

using quelmar::test::RunModal;

namespace {

quelmar::test::HelpRecordingApp theApp;

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t XWindow(QWidget* window) {
    return static_cast<xcb_window_t>(window->windowHandle()->winId());
}

// The 32-bit values of a window's property; empty when it has none.
std::vector<std::uint32_t> Property(QWidget* window, const char* name) {
    xcb_connection_t* c = Connection();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    std::vector<std::uint32_t> values;
    if (atom == nullptr) {
        return values;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, XWindow(window), atom->atom, XCB_ATOM_ANY, 0, 16), nullptr);
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    std::free(atom);
    return values;
}

// How many X windows lie inside `window`'s, at any depth.
int XChildren(xcb_window_t window) {
    xcb_connection_t* c = Connection();
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (tree == nullptr) {
        return 0;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    int count = xcb_query_tree_children_length(tree);
    for (int i = 0, n = count; i < n; ++i) {
        count += XChildren(children[i]);
    }
    std::free(tree);
    return count;
}

// Motif hints: flags, functions, decorations.
constexpr std::uint32_t kFunctionsAndDecorations = 1 | 2;
constexpr std::uint32_t kMove = 4, kMinimize = 8, kClose = 32;
constexpr std::uint32_t kBorder = 2, kTitle = 8, kMenu = 16, kMinimizeButton = 32;

} // namespace

class X11Test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || Connection() == nullptr) {
            QSKIP("needs an X server (run under xvfb-run)");
        }
    }

    // No sizing border, no maximize button: only what the template names.
    void frameHintsAreTheTemplates_data() {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<std::uint32_t>("functions");
        QTest::addColumn<std::uint32_t>("decorations");
        QTest::newRow("score sheet: minimize and close")
            << IDD_SCORESHEET << (kMove | kMinimize | kClose)
            << (kBorder | kTitle | kMenu | kMinimizeButton);
        QTest::newRow("About box: close")
            << IDD_ABOUTBOX << (kMove | kClose) << (kBorder | kTitle | kMenu);
    }

    void frameHintsAreTheTemplates() {
        QFETCH(int, templateId);
        QFETCH(std::uint32_t, functions);
        QFETCH(std::uint32_t, decorations);
        CDialog dialog(static_cast<UINT>(templateId));
        std::vector<std::uint32_t> hints;
        std::vector<std::uint32_t> normal;
        RunModal(dialog, [&](QWidget* window) {
            hints = Property(window, "_MOTIF_WM_HINTS");
            normal = Property(window, "WM_NORMAL_HINTS");
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(hints.size(), std::size_t{5});
        QCOMPARE(hints[0], kFunctionsAndDecorations);
        QCOMPARE(hints[1], functions);
        QCOMPARE(hints[2], decorations);
        // Fixed size: the smallest and the largest size are the same (ICCCM
        // fields 5, 6 and 7, 8).
        QVERIFY(normal.size() >= 9);
        QCOMPARE(normal[5], normal[7]);
        QCOMPARE(normal[6], normal[8]);
    }

    void aboutBoxMakesNoXWindowsForTheSheetsControls() {
        CDialog sheet(IDD_SCORESHEET);
        int before = -1;
        int during = -1;
        int after = -1;
        RunModal(sheet, [&](QWidget* window) {
            before = XChildren(XWindow(window));
            CDialog about(IDD_ABOUTBOX);
            RunModal(about, [&](QWidget* aboutWindow) {
                during = XChildren(XWindow(window));
                QTest::keyClick(aboutWindow, Qt::Key_Escape);
            });
            after = XChildren(XWindow(window));
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QCOMPARE(before, 0);
        QCOMPARE(during, 0);
        QCOMPARE(after, 0);
    }
};

QTEST_MAIN(X11Test)
#include "x11_test.moc"
