// Shared pieces of the platform's GUI tests: an application object that
// records help requests, a modal runner with a safety stop, and a reader for
// the next message box.
#pragma once

#include "platform/app.h"
#include "platform/dialog.h"
#include "tests/common/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace quelmar::test {

class HelpRecordingApp : public CWinApp {
public:
    void WinHelp(DWORD_PTR dwData, UINT nCmd) override {
        topics.push_back(dwData);
        if (callBase) {
            CWinApp::WinHelp(dwData, nCmd);
        }
    }
    std::vector<DWORD_PTR> topics;
    bool callBase = false;
};

// Runs dlg modally; `action` runs on its window once it is open. Whatever is
// still open twenty seconds later (a message box nobody answered, the dialog
// itself) is closed and the dialog ends with -2 (a failure), so a broken step
// fails the test instead of hanging it. Sets *ran when the action ran.
inline INT_PTR RunModal(CDialog& dlg, std::function<void(QWidget*)> action, bool* ran = nullptr) {
    auto done = OnNextModal([action = std::move(action)](QWidget* window) {
        QPointer<QWidget> guard(window);
        // Armed before the action, whose nested message boxes it must reach.
        QTimer::singleShot(20000, window, [guard] {
            for (QWidget* modal = QApplication::activeModalWidget();
                 modal != nullptr && modal != guard.data();
                 modal = QApplication::activeModalWidget()) {
                qWarning("closing a window the test left open: %s",
                         modal->metaObject()->className());
                if (auto* box = qobject_cast<QDialog*>(modal)) {
                    box->done(-2);
                } else {
                    modal->close();
                }
                QCoreApplication::processEvents();
            }
            if (guard != nullptr && guard->isVisible()) {
                static_cast<QDialog*>(guard.data())->done(-2);
            }
        });
        // Keys go to the focus widget of the active window.
        if (!QTest::qWaitForWindowActive(window, 5000)) {
            qWarning("dialog window never became active");
        }
        action(window);
    });
    const INT_PTR result = dlg.DoModal();
    if (ran != nullptr) {
        *ran = *done;
    }
    return result;
}

// The control `id` of a dialog window, as a T; nullptr when there is none.
template <class T = QWidget>
T* Control(QWidget* window, int id) {
    const QList<T*> children = window->findChildren<T*>();
    for (T* child : children) {
        if (child->property("quelmarCtrlId").toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

// The ways a user ends a dialog from its keyboard, its button or its frame.
enum class EndBy { Enter, Click, Esc, AltF4, CloseBox };

// Ends the dialog `window` as a user would; `button` is the push button that
// Enter and a click go to.
inline void EndDialogBy(QWidget* window, EndBy way, QWidget* button) {
    switch (way) {
    case EndBy::Enter:
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        break;
    case EndBy::Click:
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    case EndBy::Esc:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
    case EndBy::AltF4:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::AltModifier);
        break;
    case EndBy::CloseBox:
        window->close();
        break;
    }
}

struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    QStringList buttons;
};

// Reads the next message box that opens over `notThis` and presses its OK.
inline std::shared_ptr<SeenBox>
AnswerNextBox(QWidget* notThis = QApplication::activeModalWidget()) {
    auto seen = std::make_shared<SeenBox>();
    OnNextModal(
        [seen](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box == nullptr) {
                return;
            }
            seen->seen = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->parent = box->parentWidget();
            for (QAbstractButton* button : box->buttons()) {
                seen->buttons << button->text();
            }
            box->button(QMessageBox::Ok)->click();
        },
        5000, notThis);
    return seen;
}

} // namespace quelmar::test

Q_DECLARE_METATYPE(quelmar::test::EndBy)
