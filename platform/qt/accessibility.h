// What the desktop's accessibility bus (AT-SPI, through Qt's bridge) reads
// from the dialog controls.
#pragma once

#include <QComboBox>

namespace quelmar::platform {

// A drop-down list (CBS_DROPDOWNLIST) whose accessible name says what the
// list is for while its value stays the selected text. Qt's own combo box on
// Linux speaks the selected text as its name, so a name set on it would be
// lost; a list without a name set still speaks the selected text. Opened
// without a selection, it highlights nothing.
class DropDownList : public QComboBox {
    Q_OBJECT

public:
    explicit DropDownList(QWidget* parent);
    void showPopup() override;

private:
    // The selected text as the accessibility bus last heard it.
    QString m_spokenText;
};

} // namespace quelmar::platform
