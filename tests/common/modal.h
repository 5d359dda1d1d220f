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
                                         int timeoutMs = 15000,
                                         QWidget* notThis = QApplication::activeModalWidget()) {
    auto done = std::make_shared<bool>(false);
    QPointer<QWidget> skip(notThis);
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [=, action = std::move(action)]() {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal != nullptr && modal != skip.data() && modal->isVisible();
        if (found || clock->elapsed() >= timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
        if (found) {
            *done = true;
            action(modal);
        }
    });
    timer->start(10);
    return done;
}

} // namespace quelmar::test
