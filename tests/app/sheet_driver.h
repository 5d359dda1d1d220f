// Driving the score sheet as an organiser would: its real widgets, found by
// control id, keys and clicks, and a script that answers the modal windows a
// step opens.
#pragma once

#include "app/score_sheet_dlg.h"
#include "logic/song_table.h"
#include "platform/qt/cp932.h"
#include "res/resource.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>

namespace quelmar::test {

// The score sheet's controls.
struct SheetControls {
    QWidget* window = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* song[3] = {};
    QPushButton* spin[3] = {};
    QLineEdit* score[3] = {};
    QLineEdit* max[3] = {};
    QLineEdit* percent[3] = {};
    QLineEdit* total = nullptr;
    QPushButton* clear = nullptr;
    QPushButton* output = nullptr;
    QPushButton* exit = nullptr;

    // The ten numeric boxes in exchange order.
    QList<QLineEdit*> Numbers() const {
        return {score[0], score[1],   score[2],   max[0],     max[1],
                max[2],   percent[0], percent[1], percent[2], total};
    }
};

template <class T>
T* Control(CScoreSheetDlg& dlg, int id) {
    CWnd* item = dlg.GetDlgItem(id);
    return item == nullptr ? nullptr : qobject_cast<T*>(item->GetSafeHwnd());
}

inline SheetControls FindControls(CScoreSheetDlg& dlg) {
    SheetControls c;
    c.window = dlg.GetSafeHwnd();
    c.name = Control<QLineEdit>(dlg, IDC_NAME);
    for (int i = 0; i < 3; ++i) {
        c.song[i] = Control<QComboBox>(dlg, IDC_SONG1 + i);
        c.spin[i] = Control<QPushButton>(dlg, IDC_SPIN1 + i);
        c.score[i] = Control<QLineEdit>(dlg, IDC_SCORE1 + i);
        c.max[i] = Control<QLineEdit>(dlg, IDC_MAX1 + i);
        c.percent[i] = Control<QLineEdit>(dlg, IDC_PERCENT1 + i);
    }
    c.total = Control<QLineEdit>(dlg, IDC_TOTAL);
    c.clear = Control<QPushButton>(dlg, IDC_CLEAR);
    c.output = Control<QPushButton>(dlg, IDC_OUTPUT);
    c.exit = Control<QPushButton>(dlg, IDOK);
    return c;
}

inline bool AllFound(const SheetControls& c) {
    bool ok = c.window && c.name && c.total && c.clear && c.output && c.exit;
    for (int i = 0; i < 3; ++i) {
        ok = ok && c.song[i] && c.spin[i] && c.score[i] && c.max[i] && c.percent[i];
    }
    return ok;
}

// The first table entry whose maximum is `max`, or -1.
inline int EntryWithMax(std::uint32_t max) {
    for (int i = 0; i < SONG_COUNT; ++i) {
        if (g_songTable[i].nMaxScore == max) {
            return i;
        }
    }
    return -1;
}

// Picks entry `index` in a closed list with the arrow keys, as a user who
// tabbed to it would; every step is a choice the dialog hears about.
inline void ChooseSong(QComboBox* combo, int index) {
    for (int guard = 0; guard < 2 * SONG_COUNT && combo->currentIndex() != index; ++guard) {
        QTest::keyClick(combo, combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }
}

// Typed over the box's whole text, key by key.
inline void TypeOver(QLineEdit* box, const QString& text) {
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

// Pasted over the box's whole text: one change.
inline void PasteOver(QLineEdit* box, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

// Text that has no keys of its own (Japanese) arrives from the input method
// as one committed string.
inline void Commit(QWidget* box, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(box, &event);
}

// The window timers of a dialog that tick every `intervalMs`.
inline int TimersOf(QWidget* window, int intervalMs) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QList<QObject*> objects = window->findChildren<QObject*>();
    objects.prepend(window);
    int count = 0;
    for (QObject* o : objects) {
        for (const auto& timer : dispatcher->registeredTimers(o)) {
            count += timer.interval == intervalMs ? 1 : 0;
        }
    }
    return count;
}

// Answers, in order, the modal windows that one step opens. A step is taken
// by the first visible modal window (other than `base`) that it matches. A
// modal window that no step takes is closed after `strayMs` and logged as
// stray, so a wrong dialog fails the test instead of hanging it. Polling ends
// when the script goes out of scope.
class ModalScript : public QObject {
public:
    using Match = std::function<bool(QWidget*)>;
    using Act = std::function<void(QWidget*)>;

    explicit ModalScript(QWidget* base, int strayMs = 3000) : m_base(base), m_strayMs(strayMs) {
        Poll();
    }

    ModalScript& Then(Match match, Act act) {
        m_steps.push_back({std::move(match), std::move(act)});
        return *this;
    }

    bool AllAnswered() const { return m_steps.empty(); }
    const QStringList& Strays() const { return m_strays; }

private:
    struct Step {
        Match match;
        Act act;
    };

    void Poll() {
        // A fresh shot each time: a step's action may block in a nested modal
        // loop, and the next window must still be answered.
        QTimer::singleShot(10, this, [this] { Poll(); });
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == m_base || !modal->isVisible()) {
            m_stray = nullptr;
            return;
        }
        if (!m_steps.empty() && m_steps.front().match(modal)) {
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            m_stray = nullptr;
            step.act(modal);
            return;
        }
        if (m_stray != modal) {
            m_stray = modal;
            m_strayClock = QDeadlineTimer(m_strayMs);
        } else if (m_strayClock.hasExpired()) {
            m_strays
                << QString("%1 \"%2\"").arg(modal->metaObject()->className(), modal->windowTitle());
            m_stray = nullptr;
            modal->close();
        }
    }

    QPointer<QWidget> m_base;
    int m_strayMs;
    std::deque<Step> m_steps;
    QPointer<QWidget> m_stray;
    QDeadlineTimer m_strayClock;
    QStringList m_strays;
};

inline ModalScript::Match IsMessageBox() {
    return [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
}
inline ModalScript::Match IsFileDialog() {
    return [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
}
inline ModalScript::Match HasTitle(const QString& title) {
    return [title](QWidget* w) { return w->windowTitle() == title; };
}

// What a message box showed.
struct MessageSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Records the box and presses its OK button (or its default one).
inline ModalScript::Act PressOk(MessageSeen* seen) {
    return [seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (seen != nullptr) {
            *seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        }
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok == nullptr) {
            ok = box->defaultButton();
        }
        QTest::mouseClick(ok, Qt::LeftButton);
    };
}

// Types `path` into the save dialog's file name box and presses Enter.
inline ModalScript::Act SaveAs(const QString& path) {
    return [path](QWidget* w) {
        auto* name = w->findChild<QLineEdit*>("fileNameEdit");
        if (name == nullptr) {
            w->close();
            return;
        }
        // Put in whole: typed key by key, the completer's popup would take the
        // Enter.
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

inline ModalScript::Act CancelDialog() {
    return [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); };
}

// The save dialog's question about an existing file: yes, replace it (the
// result is appended all the same).
inline ModalScript::Act PressYes() {
    return [](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    };
}

} // namespace quelmar::test
