#include "platform/wnd.h"

#include "platform/app.h"
#include "platform/backend.h"
#include "platform/controls.h"
#include "platform/exception.h"
#include "platform/qt/internal.h"
#include "res/strings.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QTimerEvent>
#include <QWidget>

#include <string>

namespace {

// Receives the Qt timers of one window and turns them into WM_TIMER. A child
// of the window's widget, so the timers end with the window.
class TimerHost : public QObject {
public:
    TimerHost(CWnd* owner, QObject* parent) : QObject(parent), m_owner(owner) {}

    std::map<UINT_PTR, int> m_timers; // nIDEvent -> Qt timer id

protected:
    void timerEvent(QTimerEvent* event) override {
        for (const auto& [idEvent, qtId] : m_timers) {
            if (qtId == event->timerId()) {
                const UINT_PTR id = idEvent;
                m_owner->SendMessage(WM_TIMER, id, 0);
                return;
            }
        }
    }

private:
    CWnd* m_owner;
};

} // namespace

struct CWnd::Impl {
    std::map<int, std::unique_ptr<CWnd>> dlgItems;
    QPointer<TimerHost> timers;
    QPointer<QMenu> sysMenu;
    std::unique_ptr<CMenu> sysMenuWrapper;
};

namespace quelmar::platform {

namespace {

// A window's controls by id, kept on the window: the roulette looks up ten
// boxes a hundred times a second, and a scan of the children would cost more
// than all the rest of a tick.
class ControlIndex : public QObject {
public:
    using QObject::QObject;
    QHash<int, QPointer<QWidget>> controls;
};

constexpr char kIndexProperty[] = "quelmarControlIndex";

ControlIndex* IndexOf(const QWidget* parent) {
    return static_cast<ControlIndex*>(parent->property(kIndexProperty).value<QObject*>());
}

} // namespace

void SetControlId(QWidget* control, int nID) {
    control->setProperty(kCtrlIdProperty, nID);
    QWidget* parent = control->parentWidget();
    if (parent == nullptr) {
        return;
    }
    ControlIndex* index = IndexOf(parent);
    if (index == nullptr) {
        index = new ControlIndex(parent);
        parent->setProperty(kIndexProperty, QVariant::fromValue(static_cast<QObject*>(index)));
    }
    // The first control with an id wins, as in a scan in creation order.
    if (!index->controls.contains(nID) || index->controls.value(nID).isNull()) {
        index->controls.insert(nID, control);
    }
}

QWidget* FindControl(const QWidget* parent, int nID) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (const ControlIndex* index = IndexOf(parent)) {
        const QPointer<QWidget> control = index->controls.value(nID);
        if (control != nullptr && control->parentWidget() == parent) {
            return control.data();
        }
    }
    const QList<QWidget*> children = parent->findChildren<QWidget*>();
    for (QWidget* child : children) {
        const QVariant id = child->property(kCtrlIdProperty);
        if (id.isValid() && id.toInt() == nID) {
            return child;
        }
    }
    return nullptr;
}

} // namespace quelmar::platform

void CWndAccess::SetSystemMenu(CWnd& wnd, QMenu* menu) {
    wnd.m_pImpl->sysMenu = menu;
    wnd.m_pImpl->sysMenuWrapper = std::make_unique<CMenu>(menu);
}

void CWndAccess::DropDialogItems(CWnd& wnd) {
    wnd.m_pImpl->dlgItems.clear();
    wnd.m_pImpl->sysMenuWrapper.reset();
}

CWnd::CWnd() : m_pImpl(std::make_unique<Impl>()) {}

CWnd::~CWnd() {
    // The timers must not outlive the object they call.
    delete m_pImpl->timers.data();
}

QWidget* CWnd::Detach() {
    QWidget* widget = m_hWnd;
    m_hWnd = nullptr;
    return widget;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    QWidget* widget = quelmar::platform::FindControl(m_hWnd, nID);
    if (widget == nullptr) {
        return nullptr;
    }
    std::unique_ptr<CWnd>& item = m_pImpl->dlgItems[nID];
    if (item == nullptr) {
        item = std::make_unique<CWnd>();
    }
    item->Attach(widget);
    return item.get();
}

int CWnd::GetDlgCtrlID() const {
    if (m_hWnd == nullptr) {
        return 0;
    }
    const QVariant id = m_hWnd->property(quelmar::platform::kCtrlIdProperty);
    return id.isValid() ? id.toInt() : 0;
}

void CWnd::SetFocus() {
    if (m_hWnd != nullptr) {
        m_hWnd->setFocus(Qt::OtherFocusReason);
    }
}

BOOL CWnd::IsIconic() const {
    return m_hWnd != nullptr && m_hWnd->isMinimized();
}

void CWnd::SetIcon(HICON hIcon, BOOL /*bBigIcon*/) {
    // One icon serves every size on Linux; the window manager picks the image.
    if (m_hWnd != nullptr && hIcon != nullptr) {
        m_hWnd->setWindowIcon(*hIcon);
    }
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* /*lpfnTimer*/) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    if (m_pImpl->timers == nullptr) {
        m_pImpl->timers = new TimerHost(this, m_hWnd);
    }
    TimerHost* host = m_pImpl->timers;
    auto found = host->m_timers.find(nIDEvent);
    if (found != host->m_timers.end()) {
        host->killTimer(found->second);
        host->m_timers.erase(found);
    }
    const int qtId = host->startTimer(static_cast<int>(nElapse), Qt::PreciseTimer);
    if (qtId == 0) {
        return 0;
    }
    host->m_timers[nIDEvent] = qtId;
    return nIDEvent != 0 ? nIDEvent : 1;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    TimerHost* host = m_pImpl->timers;
    if (host == nullptr) {
        return FALSE;
    }
    auto found = host->m_timers.find(nIDEvent);
    if (found == host->m_timers.end()) {
        return FALSE;
    }
    host->killTimer(found->second);
    host->m_timers.erase(found);
    return TRUE;
}

CMenu* CWnd::GetSystemMenu(BOOL /*bRevert*/) {
    if (m_pImpl->sysMenu == nullptr) {
        return nullptr;
    }
    return m_pImpl->sysMenuWrapper.get();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers may send messages of their own before calling Default().
    const UINT savedMessage = m_nCurrentMessage;
    const WPARAM savedWParam = m_wCurrentParam;
    const LPARAM savedLParam = m_lCurrentParam;
    m_nCurrentMessage = message;
    m_wCurrentParam = wParam;
    m_lCurrentParam = lParam;
    LRESULT result = 0;
    const UINT nCode = message == WM_COMMAND ? HIWORD(wParam) : 0;
    const UINT nID = message == WM_COMMAND ? LOWORD(wParam) : 0;
    if (OnCmdMsg(message, nCode, nID, wParam, lParam)) {
        result = quelmar::platform::LastHandlerResult();
    } else {
        result = DefWindowProc(message, wParam, lParam);
    }
    m_nCurrentMessage = savedMessage;
    m_wCurrentParam = savedWParam;
    m_lCurrentParam = savedLParam;
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message != WM_SYSCOMMAND || m_hWnd == nullptr) {
        return 0;
    }
    switch (static_cast<UINT>(wParam) & 0xFFF0) {
    case SC_MINIMIZE:
        m_hWnd->showMinimized();
        break;
    case SC_RESTORE:
        m_hWnd->showNormal();
        break;
    case SC_CLOSE:
        m_hWnd->close();
        break;
    default:
        break;
    }
    return 0;
}
