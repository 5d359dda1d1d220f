// The real Save As dialog on the offscreen platform, answered from the test.
#include "export/result_file.h"
#include "platform/file_dialog.h"
#include "platform/wnd.h"
#include "tests/common/modal.h"
#include "tests/export/test_files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>

using quelmar::test::OnNextModal;
using quelmar::test::ReadBytes;
using quelmar::test::TempDir;
using quelmar::test::WriteBytes;

namespace {

QPushButton* AcceptButton(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>()) {
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
            return qobject_cast<QPushButton*>(b);
        }
    }
    return nullptr;
}

// Types `name` into the dialog's name box, in `folder`.
void TypeName(QFileDialog* dialog, const std::string& folder, const char* name) {
    dialog->setDirectory(QString::fromStdString(folder));
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(name));
}

class SaveDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.Valid());
        owner = std::make_unique<QWidget>();
        owner->resize(400, 300);
        owner->show();
        wnd.Attach(owner.get());
    }
    void TearDown() override {
        wnd.Detach();
        owner.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::topLevelWidgets().isEmpty(); }, 5000))
            << "a window was left open";
    }

    TempDir dir;
    std::unique_ptr<QWidget> owner;
    CWnd wnd;
};

TEST(FilterListTest, MadeFromTheTextPairByPair) {
    const auto filters = CFileDialog::ParseFilter(RESULT_FILE_FILTER);
    ASSERT_EQ(filters.size(), 2U);
    EXPECT_EQ(filters[0], std::make_pair(std::string("Text Files (*.txt)"), std::string("*.txt")));
    EXPECT_EQ(filters[1], std::make_pair(std::string(" All Files (*.*)"), std::string("*.*")));
    EXPECT_TRUE(CFileDialog::ParseFilter("").empty());
    EXPECT_TRUE(CFileDialog::ParseFilter(nullptr).empty());
}

TEST_F(SaveDialogTest, ShowsTheSaveDialogAsSetUp) {
    bool seen = false;
    auto done = OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->parentWidget(), owner.get());
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save As")); // Qt's own title
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("Text Files (*.txt)"));
        EXPECT_EQ(combo->itemText(1), QStringLiteral(" All Files (*.*)"));
        EXPECT_EQ(combo->currentIndex(), 0);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->text().isEmpty()) << "the name box is not empty";
        EXPECT_EQ(dialog->directory().absolutePath(), QDir::currentPath());
        dialog->reject();
    });
    CFileDialog dlg(FALSE, nullptr, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, RESULT_FILE_FILTER,
                    &wnd);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(*done && seen);
    EXPECT_EQ(dlg.GetPathName(), "");
}

// With "Text Files (*.txt)" selected, a name typed without an extension is
// created under exactly that name.
TEST_F(SaveDialogTest, TypedNameIsCreatedAsTyped) {
    auto done = OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        TypeName(dialog, dir.Path(), "results");
        ASSERT_NE(AcceptButton(dialog), nullptr);
        AcceptButton(dialog)->click();
    });
    AppendResultLine(&wnd, "line\n");
    EXPECT_TRUE(*done);
    EXPECT_EQ(ReadBytes(dir.Path("results")), "line\n");
    EXPECT_FALSE(ReadBytes(dir.Path("results.txt")).has_value());
}

// Declining the overwrite question goes back to the dialog; confirming it
// appends to the file and replaces nothing.
TEST_F(SaveDialogTest, OverwriteQuestionThenAppend) {
    const std::string path = dir.Path("contest.txt");
    WriteBytes(path, "old\n");
    int questions = 0;
    auto done = OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        TypeName(dialog, dir.Path(), "contest.txt");
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            auto asked = OnNextModal(
                [&, answer](QWidget* box) {
                    auto* question = qobject_cast<QMessageBox*>(box);
                    ASSERT_NE(question, nullptr);
                    ++questions;
                    question->button(answer)->click();
                },
                5000, dialog);
            AcceptButton(dialog)->click();
            EXPECT_TRUE(*asked);
            if (answer == QMessageBox::No) {
                EXPECT_TRUE(dialog->isVisible()) << "declining ended the dialog";
            }
        }
    });
    AppendResultLine(&wnd, "line\n");
    EXPECT_TRUE(*done);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(ReadBytes(path), "old\nline\n");
}

TEST_F(SaveDialogTest, CancelCreatesNothing) {
    auto done = OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The earlier tests confirmed files in other folders; none is
        // remembered.
        EXPECT_EQ(dialog->directory().absolutePath(), QDir::currentPath());
        TypeName(dialog, dir.Path(), "results.txt");
        dialog->reject();
    });
    AppendResultLine(&wnd, "line\n");
    EXPECT_TRUE(*done);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

} // namespace

int main(int argc, char** argv) {
    // Qt's file dialog keeps its history in the user's settings: keep the
    // tests' runs out of them.
    TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
