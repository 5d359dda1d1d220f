#include "platform/qt/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>

namespace quelmar::platform {

namespace {

// The list's name, its selected text as the value and as read-only text (which
// AT-SPI clients read as a combo box's shown text), the opened list as its one
// child, and Qt's actions to open and close it.
class DropDownListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DropDownListAccessible(QComboBox* list)
        : QAccessibleWidget(list, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(List()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == List()->view() ? 0 : -1;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? List()->currentText() : name;
        }
        case QAccessible::Value:
            return List()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
        } else if (List()->view()->isVisible()) {
            List()->hidePopup();
        } else {
            List()->showPopup();
        }
    }

    // The selected text, read only.
    QString text(int startOffset, int endOffset) const override {
        return List()->currentText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(List()->currentText().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QComboBox* List() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* DropDownListFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(DropDownList::staticMetaObject.className()) &&
        object != nullptr && object->isWidgetType()) {
        return new DropDownListAccessible(static_cast<DropDownList*>(object));
    }
    return nullptr;
}

} // namespace

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(DropDownListFactory);
        return true;
    }();
    (void)installed;
    // The text a screen reader reads as the list's value changed: say so, as
    // an edit box does. Nothing is sent while no client listens (the roulette
    // changes the lists a hundred times a second).
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (QAccessible::isActive()) {
            QAccessibleTextUpdateEvent event(this, 0, m_spokenText, text);
            QAccessible::updateAccessibility(&event);
        }
        m_spokenText = text;
    });
}

void DropDownList::showPopup() {
    QComboBox::showPopup();
    // Opened without a selection it highlights nothing, as the platform's list
    // does, so that the first Down picks the first entry.
    if (currentIndex() < 0 && view()->selectionModel() != nullptr) {
        view()->selectionModel()->clear();
    }
}

} // namespace quelmar::platform
