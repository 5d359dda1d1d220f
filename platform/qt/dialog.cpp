#include "platform/dialog.h"

#include "platform/app.h"
#include "platform/backend.h"
#include "platform/exception.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/cp932.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/internal.h"
#include "res/accessible_names.h"
#include "res/dialog_template.h"
#include "res/strings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QValidator>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// The running dialogs, innermost last.
std::vector<CDialog*> g_dialogStack;

// The size Windows gives the icon of an SS_ICON static (SM_CXICON).
constexpr int kIconSize = 32;

// An edit box of a template is a single line: a line break or any other
// control character (U+0000 to U+001F, U+007F) that reaches it becomes one
// space as the box receives it, so what the box shows is what is read from it
// (a pasted line break in a name would forge a second result line). The text
// keeps its length, so the caret stays.
QString SingleLine(QString text) {
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

// Every edit of a box funnels through its validator: the net under every road
// by which text arrives. A text it has to mend costs the box its undo history,
// so the usual roads, the paste key and the input method, are mended before
// they reach the box (SingleLineInput).
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& /*pos*/) const override {
        input = SingleLine(input);
        return Acceptable;
    }
};

// A paste or a committed text with control characters, as one ordinary edit
// of `edit` that its undo takes back. Answers whether the event was taken.
bool SingleLineInput(QLineEdit* edit, QEvent* event) {
    if (edit->isReadOnly()) {
        return false;
    }
    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        const QString clean = SingleLine(input->commitString());
        if (clean != input->commitString()) {
            input->setCommitString(clean, input->replacementStart(), input->replacementLength());
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        const QString text = QGuiApplication::clipboard()->text();
        const QString clean = SingleLine(text);
        if (clean == text) {
            return false;
        }
        edit->insert(clean);
        return true;
    }
    return false;
}

} // namespace

namespace quelmar::platform {

CDialog* ActiveDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    for (auto it = g_dialogStack.rbegin(); it != g_dialogStack.rend(); ++it) {
        if ((*it)->m_hWnd == modal) {
            return *it;
        }
    }
    return g_dialogStack.empty() ? nullptr : g_dialogStack.back();
}

// The window of a CDialog: the controls of its template, the keys of the
// dialog manager, the system menu and the notifications of the controls.
class DialogWidget : public QDialog {
public:
    DialogWidget(CDialog* owner, const DialogTemplate& tmpl, QWidget* parent)
        : QDialog(parent), m_owner(owner), m_style(tmpl.dwStyle) {
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if ((m_style & WS_SYSMENU) != 0) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        if ((m_style & WS_MINIMIZEBOX) != 0) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        setWindowFlags(flags);
        setWindowTitle(QString::fromUtf8(tmpl.pszCaption != nullptr ? tmpl.pszCaption : ""));
        setFont(DialogTemplateFont(tmpl));
        m_units = MeasureBaseUnits(font());
        setFixedSize(DialogUnitsToPixels(0, 0, tmpl.cx, tmpl.cy, m_units).size());
        if (QApplication::windowIcon().isNull()) {
            if (HICON icon = LoadProgramIcon(IDR_MAINFRAME)) {
                setWindowIcon(*icon);
            }
        }
        BuildControls(tmpl);
        if ((m_style & WS_SYSMENU) != 0) {
            BuildSystemMenu();
        }
    }

    DialogBaseUnits Units() const { return m_units; }

    // The first control that is a tab stop, for the focus at open.
    QWidget* FirstTabStop() const { return m_tabStops.empty() ? nullptr : m_tabStops.front(); }

    void ShowSystemMenu(const QPoint& globalPos) {
        if (m_sysMenu == nullptr) {
            return;
        }
        m_minimize->setEnabled((m_style & WS_MINIMIZEBOX) != 0 && !isMinimized());
        m_sysMenu->popup(globalPos);
    }

    // The platform window, with the frame hints of the template, before
    // anything asks the window manager about the frame. create(), not
    // winId(): winId() would make this window native on purpose and, for a
    // window with an owner, every control of the owner with it.
    void CreateFramed() {
        create();
        quelmar::platform::SetFrameHints(this, m_style);
    }

    // Centres the window over its owner, or on the work area without one,
    // and keeps it inside the work area, as the platform centres a window
    // rectangle: frame included, at the midpoint of the area's edges less
    // half the window's size.
    void Centre() {
        QWidget* owner = parentWidget();
        QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return;
        }
        create();
        // A window manager frames a window only as it maps it, so until then
        // Qt knows no frame; the window manager can tell it beforehand, and
        // the window is then mapped where it stays.
        const QMargins pending = frameGeometry().size() == size()
                                     ? quelmar::platform::RequestFrameExtents(this)
                                     : QMargins();
        const QSize frame = frameGeometry().size().grownBy(pending);
        const QRect work = screen->availableGeometry();
        const QRect area = owner != nullptr && owner->isVisible() ? owner->frameGeometry() : work;
        // QRect::right() is the last pixel inside; the platform's right edge
        // is the first outside.
        int left = (area.left() + area.left() + area.width()) / 2 - frame.width() / 2;
        int top = (area.top() + area.top() + area.height()) / 2 - frame.height() / 2;
        left = std::max(work.left(), std::min(left, work.left() + work.width() - frame.width()));
        top = std::max(work.top(), std::min(top, work.top() + work.height() - frame.height()));
        // move() places the frame Qt knows of; the window manager puts the
        // rest around the window where it stands.
        move(left + pending.left(), top + pending.top());
        m_centredFrame = frame;
    }

    void reject() override { m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* edit = qobject_cast<QLineEdit*>(watched);
            edit != nullptr && SingleLineInput(edit, event)) {
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* target = qobject_cast<QWidget*>(watched);
            if (HandleKey(target, static_cast<QKeyEvent*>(event))) {
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (!HandleKey(this, event)) {
            // Past QDialog's own: HandleKey has taken Enter and Escape as the dialog manager does.
            QWidget::keyPressEvent(event); // NOLINT(bugprone-parent-virtual-call)
        }
    }

    void closeEvent(QCloseEvent* event) override {
        // The close box and the window manager's close come as SC_CLOSE, whose
        // default processing sends IDCANCEL.
        event->ignore();
        m_owner->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        if (event->reason() == QContextMenuEvent::Keyboard) {
            ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
            return;
        }
        // A right click on the background or a label, not on a control that
        // let the event through.
        QWidget* child = childAt(event->pos());
        if (child == nullptr || qobject_cast<QLabel*>(child) != nullptr) {
            ShowSystemMenu(event->globalPos());
            return;
        }
        event->ignore();
    }

    void paintEvent(QPaintEvent* event) override {
        // A window manager frames the window only as it maps it: once the
        // first paint shows the frame the platform could not tell before,
        // centre the whole window again.
        if (m_centredFrame.isValid() && frameGeometry().size() != m_centredFrame) {
            Centre();
        }
        m_centredFrame = QSize();
        QDialog::paintEvent(event);
        m_owner->SendMessage(WM_PAINT, 0, 0);
    }

private:
    // The keys of the dialog manager; true when the key was taken.
    bool HandleKey(QWidget* target, QKeyEvent* event) {
        const int key = event->key();
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        if (key == Qt::Key_F1 && mods == Qt::NoModifier) {
            m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, BN_CLICKED));
            return true;
        }
        if ((key == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
            (key == Qt::Key_Space && mods == Qt::AltModifier)) {
            ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
            return true;
        }
        if (key == Qt::Key_F4 && mods == Qt::AltModifier) {
            m_owner->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }
        if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
            m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // The focused push button, else the default one; with neither,
            // IDOK as the dialog manager sends it.
            auto* button = qobject_cast<QPushButton*>(target);
            if (button == nullptr || !button->isEnabled()) {
                button = m_defaultButton;
            }
            if (button == nullptr) {
                m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
            } else if (button->isEnabled()) {
                button->click();
            }
            return true;
        }
        return false;
    }

    void Notify(UINT nCode, int nID) {
        // Control notifications wait while any data exchange runs.
        if (g_exchangeDepth > 0) {
            return;
        }
        m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(nID), nCode));
    }

    void BuildControls(const DialogTemplate& tmpl) {
        const QFontMetrics metrics(font());
        for (std::size_t i = 0; i < tmpl.nItems; ++i) {
            const DialogItemTemplate& item = tmpl.pItems[i];
            const int id = item.nId;
            const QString text = QString::fromUtf8(item.pszText != nullptr ? item.pszText : "");
            QRect rect = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy, m_units);
            const bool tabStop = (item.dwStyle & WS_TABSTOP) != 0;
            QWidget* widget = nullptr;
            switch (item.kind) {
            case ControlClass::Edit: {
                auto* edit = new QLineEdit(text, this);
                edit->setFrame((item.dwStyle & WS_BORDER) != 0);
                if ((item.dwStyle & ES_READONLY) != 0) {
                    edit->setReadOnly(true);
                    // Read-only boxes have the face colour, as on Windows.
                    QPalette palette = edit->palette();
                    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
                    edit->setPalette(palette);
                }
                edit->setValidator(new SingleLineValidator(edit));
                connect(edit, &QLineEdit::textChanged, this, [this, id] { Notify(EN_CHANGE, id); });
                edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
                widget = edit;
                break;
            }
            case ControlClass::ComboBox: {
                auto* combo = new DropDownList(this);
                combo->setEditable(false);
                // A list that drops below the box, as many rows high as the
                // template says, rather than the style's list over the box.
                combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
                // The template's height is the opened list's; the closed box is
                // as high as its font makes it.
                const int opened = rect.height();
                const int closed = combo->sizeHint().height();
                const int itemHeight = std::max(1, metrics.height());
                combo->setMaxVisibleItems(std::max(1, (opened - closed) / itemHeight));
                combo->setProperty("quelmarDroppedHeight", opened);
                rect.setHeight(closed);
                connect(combo, &QComboBox::activated, this,
                        [this, id] { Notify(CBN_SELCHANGE, id); });
                combo->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
                widget = combo;
                break;
            }
            case ControlClass::Button: {
                auto* button = new QPushButton(text, this);
                // Enter is the dialog's business, not the button's.
                button->setAutoDefault(false);
                if ((item.dwStyle & 0x0F) == BS_DEFPUSHBUTTON) {
                    button->setDefault(true);
                    m_defaultButton = button;
                }
                connect(button, &QPushButton::clicked, this,
                        [this, id] { Notify(BN_CLICKED, id); });
                button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
                widget = button;
                break;
            }
            case ControlClass::Static: {
                auto* label = new QLabel(this);
                if ((item.dwStyle & SS_TYPEMASK) == SS_ICON) {
                    HICON icon = LoadProgramIcon(item.nResourceId);
                    if (icon != nullptr) {
                        label->setPixmap(icon->pixmap(kIconSize, kIconSize));
                    }
                    // An icon static takes the icon's size, not the template's.
                    rect.setSize(QSize(kIconSize, kIconSize));
                } else {
                    label->setTextFormat(Qt::PlainText);
                    label->setText(text);
                    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                }
                label->setFocusPolicy(Qt::NoFocus);
                widget = label;
                break;
            }
            }
            widget->setGeometry(rect);
            quelmar::platform::SetControlId(widget, id);
            if (const char* name = FindAccessibleName(tmpl.nId, id, item.nResourceId)) {
                widget->setAccessibleName(QString::fromUtf8(name));
            }
            widget->setEnabled((item.dwStyle & WS_DISABLED) == 0);
            widget->setVisible((item.dwStyle & WS_VISIBLE) != 0);
            widget->installEventFilter(this);
            if (tabStop) {
                m_tabStops.push_back(widget);
            }
        }
        for (std::size_t i = 1; i < m_tabStops.size(); ++i) {
            QWidget::setTabOrder(m_tabStops[i - 1], m_tabStops[i]);
        }
    }

    void BuildSystemMenu() {
        m_sysMenu = new QMenu(this);
        m_minimize = m_sysMenu->addAction(QStringLiteral("Mi&nimize"));
        m_minimize->setData(QVariant::fromValue(static_cast<qulonglong>(SC_MINIMIZE)));
        QAction* close = m_sysMenu->addAction(QStringLiteral("&Close\tAlt+F4"));
        close->setData(QVariant::fromValue(static_cast<qulonglong>(SC_CLOSE)));
        // The command comes once the menu has closed, as WM_SYSCOMMAND does.
        connect(m_sysMenu, &QMenu::triggered, this, [this](QAction* action) {
            const auto nID = static_cast<WPARAM>(action->data().toULongLong());
            QMetaObject::invokeMethod(
                this, [this, nID] { m_owner->SendMessage(WM_SYSCOMMAND, nID, 0); },
                Qt::QueuedConnection);
        });
        CWndAccess::SetSystemMenu(*m_owner, m_sysMenu);
    }

    CDialog* m_owner;
    std::uint32_t m_style;
    DialogBaseUnits m_units{};
    std::vector<QWidget*> m_tabStops;
    QPushButton* m_defaultButton = nullptr;
    QMenu* m_sysMenu = nullptr;
    QAction* m_minimize = nullptr;
    // The frame size the last centring went by, until the first paint.
    QSize m_centredFrame;
};

} // namespace quelmar::platform

using quelmar::platform::DialogWidget;

INT_PTR CDialog::DoModal() {
    const DialogTemplate* tmpl = FindDialogTemplate(m_nIDTemplate);
    if (tmpl == nullptr || qApp == nullptr || m_hWnd != nullptr) {
        return -1;
    }
    // The owner: the given parent, else the main window, else the innermost
    // running dialog.
    QWidget* owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (owner == nullptr) {
        CWnd* main = AfxGetMainWnd();
        if (main != nullptr && main != this) {
            owner = main->m_hWnd;
        }
    }
    if (owner == nullptr && !g_dialogStack.empty()) {
        owner = g_dialogStack.back()->m_hWnd;
    }

    auto* widget = new DialogWidget(this, *tmpl, owner);
    m_hWnd = widget;
    m_nModalResult = -1;
    m_bEnded = false;
    g_dialogStack.push_back(this);

    BOOL focusFirst = TRUE;
    try {
        focusFirst = OnInitDialog();
    } catch (const CException& e) {
        quelmar::platform::ReportException(e);
    }
    if (!m_bEnded) {
        widget->CreateFramed();
        widget->Centre();
        if (focusFirst) {
            if (QWidget* first = widget->FirstTabStop()) {
                first->setFocus(Qt::TabFocusReason);
            }
        }
        widget->exec();
    }
    const INT_PTR result = m_nModalResult;

    g_dialogStack.erase(std::find(g_dialogStack.begin(), g_dialogStack.end(), this));
    for (CWnd* wrapper : m_attached) {
        wrapper->Detach();
    }
    m_attached.clear();
    CWndAccess::DropDialogItems(*this);
    m_hWnd = nullptr;
    delete widget;
    // A main window that is gone is no main window.
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
    }
    return result;
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEnded = true;
    auto* dialog = qobject_cast<QDialog*>(m_hWnd);
    if (dialog != nullptr && dialog->isVisible()) {
        dialog->done(nResult);
    }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND && (static_cast<UINT>(wParam) & 0xFFF0) == SC_CLOSE) {
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
