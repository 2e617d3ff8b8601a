/*
 * Tests the text edit: which changes raise events, in what order, and where a handler's error ends
 * up. A derived edit and the OnChange handler write to one shared log, so their order can be
 * compared directly, and a button's click goes into the same log to show whether keys leak out of
 * the edit. Text is changed both from code and through Qt key events; the key tests first show the
 * form and wait for the focus.
 */
#include "framework/TForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinEdit.h"

#include "FrameworkTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace clientpick {
namespace {

// An edit with a reaction of its own, as derived edits have: it logs the hook before OnChange.
class LoggingEdit : public TCustomEdit {
public:
    // Must be set before the first text change, because TextChanged uses it without a check.
    std::vector<std::string>* log = nullptr;

protected:
    void TextChanged() override { log->push_back("hook " + Text()); }
};

class Edit : public ::testing::Test {
protected:
    Edit()
    {
        form.SetClientWidth(300);
        form.SetClientHeight(100);
        edit = &form.Create<LoggingEdit>();
        edit->log = &log;
        edit->SetParent(&form);
        edit->SetBounds(8, 8, 105, 20);
        edit->OnChange = [this](TObject& sender) {
            EXPECT_EQ(&sender, edit);
            log.push_back("change " + edit->Text());
        };
        button = &form.Create<TbsSkinButton>();
        button->SetParent(&form);
        button->SetBounds(120, 8, 75, 25);
        button->OnClick = [this](TObject&) { log.push_back("click"); };
    }

    void ShowWithFocus()
    {
        form.SetActiveControl(edit);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        ASSERT_TRUE(edit->Focused());
    }

    // The cast relies on the edit's widget being a QLineEdit. Keys are sent to it directly.
    QLineEdit& Editor() const { return *static_cast<QLineEdit*>(edit->Widget()); }

    TForm form;
    LoggingEdit* edit;
    TbsSkinButton* button;
    std::vector<std::string> log;
};

TEST_F(Edit, codeThatChangesTheTextRunsTheHookThenOnChangeAndTheSameTextRunsNothing)
{
    // The second call sets the text already there, so the log holds one hook and one change
    // instead of two of each.
    edit->SetText("SearchEdit1");
    edit->SetText("SearchEdit1");

    EXPECT_EQ(log, (std::vector<std::string> { "hook SearchEdit1", "change SearchEdit1" }));
    EXPECT_EQ(Editor().text(), QStringLiteral("SearchEdit1"));
}

TEST_F(Edit, everyTypedOrDeletedCharacterIsOneChangeAndAPasteIsOne)
{
    ShowWithFocus();

    QTest::keyClicks(&Editor(), "ab");
    QTest::keyClick(&Editor(), Qt::Key_Backspace);
    // This overwrites the clipboard of the running session. The three pasted characters count as a
    // single change, whereas the typed ones count one by one.
    QApplication::clipboard()->setText("台北市");
    QTest::keyClick(&Editor(), Qt::Key_V, Qt::ControlModifier);

    EXPECT_EQ(log,
        (std::vector<std::string> {
            "hook a", "change a", "hook ab", "change ab", "hook a", "change a", "hook a台北市", "change a台北市" }));
    EXPECT_EQ(edit->Text(), "a台北市");
}

TEST_F(Edit, anErrorOfOnChangePassesToCodeBeforeTheFormIsShownAndIsShownAfterwards)
{
    edit->OnChange = [](TObject&) {
        throw std::runtime_error("ClientDataSet1: Cannot perform this operation on a closed dataset");
    };

    // The form is not shown yet, so the error reaches the caller. The text is "x" by then all the
    // same.
    EXPECT_THROW(edit->SetText("x"), std::runtime_error);

    testing::ShownErrors shown;
    ShowWithFocus();

    // Once the form is shown, even a change from code reports its error as a message and does not
    // throw. That is the first message, and the typed "z" gives the second.
    edit->SetText("y");
    QTest::keyClicks(&Editor(), "z");

    EXPECT_EQ(shown.Messages().size(), 2u);
    EXPECT_EQ(edit->Text(), "yz");
}

TEST_F(Edit, enterAndEscInTheEditPressNoButton)
{
    ShowWithFocus();

    QTest::keyClick(&Editor(), Qt::Key_Return);
    QTest::keyClick(&Editor(), Qt::Key_Escape);

    // An empty log rules out a button click and a text change alike.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(form.Widget()->isVisible());
}

TEST_F(Edit, selectAllSelectsTheWholeText)
{
    edit->SetText("CUST0001");
    ShowWithFocus();

    edit->SelectAll();

    EXPECT_EQ(edit->SelStart(), 0);
    // CUST0001 has eight characters.
    EXPECT_EQ(edit->SelLength(), 8);
}

TEST_F(Edit, aReadOnlyEditRefusesTypingButTakesTextFromCode)
{
    edit->SetReadOnly(true);
    ShowWithFocus();

    QTest::keyClicks(&Editor(), "ab");
    // Read-only stops the operator's keys but not SetText.
    edit->SetText("code");

    EXPECT_EQ(edit->Text(), "code");
}

TEST(SkinEdit, theValueEditIsTwentyPixelsHighAndHasNoLengthLimit)
{
    TbsSkinEdit edit;

    // A QLineEdit cuts its text at 32767 characters by default, so 40000 survive only if that
    // limit has been raised. Both the control's text and the widget's are checked, as a cut could
    // happen in just one of them.
    edit.SetText(std::string(40000, 'x'));

    EXPECT_EQ(edit.Height(), 20);
    EXPECT_EQ(edit.Text().size(), 40000u);
    EXPECT_EQ(static_cast<QLineEdit*>(edit.Widget())->text().size(), 40000);
}

} // namespace
} // namespace clientpick
