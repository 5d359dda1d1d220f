// Answers modal dialogs from a test: the action runs on the next modal widget
// that opens after the call, found by polling the event loop, so it works for
// message boxes, file dialogs and our own dialogs alike.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quelmar::test {

// Schedules `action` for the first modal widget other than `notThis` (the one
// active now, by default) that becomes active within `timeoutMs`. Answers a
// flag that turns true once the action ran; a test checks it to catch a dialog
// that never opened.
inline std::shared_ptr<bool> OnNextModal(std::function<void(QWidget*)> action,
                                         int timeoutMs = 5000,
                                         QWidget* notThis = QApplication::activeModalWidget()) {
    auto done = std::make_shared<bool>(false);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    QPointer<QWidget> skip(notThis);
    *poll = [=]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != skip.data() && modal->isVisible()) {
            *done = true;
            action(modal);
            return;
        }
        if (clock->elapsed() < timeoutMs) {
            QTimer::singleShot(10, *poll);
        }
    };
    QTimer::singleShot(0, *poll);
    return done;
}

} // namespace quelmar::test
