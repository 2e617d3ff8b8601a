/*
 * Drives a spin edit as code would and as an operator would, and compares its text and the
 * recorded OnChange events. The fixture builds a form with the spin edit, bounded from 1 to 10 and
 * showing "1", and a button that can take the focus from it. The handler appends the shown text to
 * a list on each change, so tests clear that list after their own preparation and then compare it
 * in order. Tests that send keys, clicks or wheel turns first show the form and wait for the
 * focus.
 */
#include "framework/TForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TdxSpinEdit.h"

#include "FrameworkTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace clientpick {
namespace {

class SpinEdit : public ::testing::Test {
protected:
    SpinEdit()
    {
        form.SetClientWidth(300);
        form.SetClientHeight(100);
        // OnChange is already set when SetValue runs inside the design, so an empty list
        // afterwards shows that loading raises no event. The same statements outside LoadDesign
        // would not prove that.
        form.LoadDesign([this] {
            spin = &form.Create<TdxSpinEdit>();
            spin->SetName("dxSpinEdit1");
            spin->SetParent(&form);
            spin->SetBounds(8, 8, 41, 21);
            spin->OnChange = [this](TObject& sender) {
                EXPECT_EQ(&sender, spin);
                changes.push_back(spin->Text());
            };
            spin->SetValue(1);
            spin->SetMinValue(1);
            spin->SetMaxValue(10);
            next = &form.Create<TbsSkinButton>();
            next->SetParent(&form);
            next->SetBounds(100, 8, 75, 25);
        });
    }

    void ShowWithFocus()
    {
        // The active control is chosen before Show, so the spin edit has the focus as soon as the
        // window is active. Key events sent earlier could miss it.
        form.SetActiveControl(spin);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
        ASSERT_TRUE(spin->Focused());
    }

    // The cast is unchecked and relies on the focus widget of the spin edit being its line edit.
    // Keys go there, while wheel turns and clicks go to the outer widget.
    QLineEdit& Editor() const { return *static_cast<QLineEdit*>(spin->FocusWidget()); }

    // The centre of the up (+1) or down (-1) spin button.
    QPoint ButtonCentre(int direction) const
    {
        // The style is asked for the button's place, so no pixel positions are fixed here. The
        // option must describe the spin box as it is drawn, with its frame and both buttons, or
        // the rectangle may belong to another layout.
        QWidget* view = spin->Widget();
        QStyleOptionSpinBox option;
        option.initFrom(view);
        option.frame = true;
        option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        const auto part = direction > 0 ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
        return view->style()->subControlRect(QStyle::CC_SpinBox, &option, part, view).center();
    }

    TForm form;
    TdxSpinEdit* spin = nullptr;
    TbsSkinButton* next = nullptr;
    std::vector<std::string> changes;
};

TEST_F(SpinEdit, theDesignLoadsWithoutAChangeEvent)
{
    EXPECT_EQ(spin->Text(), "1");
    EXPECT_EQ(spin->MinValue(), 1);
    EXPECT_EQ(spin->MaxValue(), 10);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SpinEdit, codePutsExactlyTheGivenTextAndRaisesOneChangePerChangedText)
{
    // The cases run on one control and build on each other: the second "5" raises nothing only
    // because the first is still shown. A new row therefore has to differ from the row before it
    // to count one event.
    struct Case {
        std::string text;
        int events;
        int value;
    };
    const Case cases[] = {
        { "5", 1, 5 },
        { "5", 0, 5 }, // the text already shown
        { "", 1, 1 }, // empty stays empty, counts as the minimum
        { "abc", 1, 1 }, // no test at all
        { "99", 1, 99 }, // above the maximum, not brought within it
        { "-3", 1, -3 },
        { "+4", 1, 4 },
    };
    for (const Case& c : cases) {
        changes.clear();

        spin->SetText(c.text);

        EXPECT_EQ(spin->Text(), c.text);
        EXPECT_EQ(static_cast<int>(changes.size()), c.events) << "text '" << c.text << "'";
        EXPECT_EQ(spin->Value(), c.value) << "text '" << c.text << "'";
    }
}

TEST_F(SpinEdit, aMaximumOf2OverAShown5Shows2WithOneChangeAndTheSameMaximumAgainRaisesNone)
{
    spin->SetText("5");
    changes.clear();

    // The new maximum lies below the shown number, so 5 is brought down to 2 with one event.
    // Setting 2 once more must not raise another.
    spin->SetMaxValue(2);

    EXPECT_EQ(spin->Text(), "2");
    EXPECT_EQ(changes, std::vector<std::string> { "2" });

    spin->SetMaxValue(2);

    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(SpinEdit, aMaximumOf0BecomesTheMinimumAndLeavesNoBoundsSoA5Stays)
{
    spin->SetText("5");
    changes.clear();

    // A maximum below the minimum of 1 is raised to 1. Equal bounds mean no bounds, so 5 stays,
    // where a real range from 1 to 1 would have turned it into "1".
    spin->SetMaxValue(0);

    EXPECT_EQ(spin->MaxValue(), 1);
    EXPECT_EQ(spin->Text(), "5");
    EXPECT_TRUE(changes.empty());
}

TEST_F(SpinEdit, settingTheMaximumAppliesTheNumberBehindTheTextOnlyWhenTheMaximumChanges)
{
    // Each row starts from the maximum that the row before left, the first from the design's 10.
    // The third row repeats 9 on purpose, so keep that pair together when adding rows.
    struct Case {
        std::string text;
        int maximum;
        std::string expected;
        int events;
    };
    const Case cases[] = {
        { "", 8, "1", 1 }, // any new maximum turns "" into the minimum
        { "abc", 9, "1", 1 }, // as does a text that is no number
        { "50", 9, "50", 0 }, // the maximum it already has: nothing happens
        { "50", 20, "20", 1 }, // above the new maximum
        { "0", 30, "1", 1 }, // below the minimum
        { "007", 31, "7", 1 }, // shown as a whole number
        { "7", 32, "7", 0 }, // within the bounds and already so written
    };
    for (const Case& c : cases) {
        spin->SetText(c.text);
        // Cleared after SetText, so only the events of SetMaxValue are counted.
        changes.clear();

        spin->SetMaxValue(c.maximum);

        EXPECT_EQ(spin->Text(), c.expected) << c.text << " under " << c.maximum;
        EXPECT_EQ(static_cast<int>(changes.size()), c.events) << c.text << " under " << c.maximum;
    }
}

TEST_F(SpinEdit, beforeTheFormIsShownTheChangeRunsInsideTheSettingAndItsErrorPassesToTheCaller)
{
    spin->OnChange = [](TObject&) { throw std::runtime_error("statement rejected"); };

    // The text is put in before the handler throws. So "abc" is in place when SetMaxValue(5) turns
    // it into "1", and that change throws a second time. The last check shows that the second text
    // stayed too.
    EXPECT_THROW(spin->SetText("abc"), std::runtime_error);
    EXPECT_THROW(spin->SetMaxValue(5), std::runtime_error);
    EXPECT_EQ(spin->Text(), "1");
}

TEST_F(SpinEdit, onceTheFormIsShownTheHandlersErrorIsShownAndTheSettingCodeGoesOn)
{
    // Collects the messages that would be shown, and is set up before the form so that it is in
    // place for the first error.
    testing::ShownErrors shown;
    form.Show();
    bool ran = false;
    spin->OnChange = [&](TObject&) {
        ran = true;
        throw std::runtime_error("statement rejected");
    };

    // Once the form is shown, the handler's exception no longer leaves the setter. If it did, this
    // line would end the test and the second setting would not be reached.
    spin->SetText("5");

    EXPECT_TRUE(ran);
    EXPECT_EQ(shown.Messages(), std::vector<std::string> { "statement rejected" });

    spin->SetMaxValue(3);

    EXPECT_EQ(spin->Text(), "3");
    EXPECT_EQ(shown.Messages().size(), 2u);
}

TEST_F(SpinEdit, aTypedLetterOrOtherCharacterIsRefusedWithABeepAndRaisesNothing)
{
    testing::Beeps beeps;
    ShowWithFocus();

    // Four characters are refused one by one: a letter, a dot, a space and another letter, which
    // makes four beeps.
    QTest::keyClicks(&Editor(), "a. x");

    EXPECT_EQ(beeps.Count(), 4);
    EXPECT_EQ(spin->Text(), "1");
    EXPECT_TRUE(changes.empty());
}

TEST_F(SpinEdit, digitsAndSignsAreTypedOneChangeEach)
{
    testing::Beeps beeps;
    ShowWithFocus();
    // The caret goes behind the "1", so the typed characters are appended to it. Signs are
    // accepted at any place while typing, even where the text stops being a number.
    QTest::keyClick(&Editor(), Qt::Key_End);

    QTest::keyClicks(&Editor(), "2-+");

    EXPECT_EQ(spin->Text(), "12-+");
    EXPECT_EQ(changes, (std::vector<std::string> { "12", "12-", "12-+" }));
    EXPECT_EQ(beeps.Count(), 0);
}

TEST_F(SpinEdit, deletingTheLastDigitEmptiesTheTextAndLeavingTurnsItIntoTheMinimum)
{
    ShowWithFocus();
    QTest::keyClick(&Editor(), Qt::Key_End);

    // An empty text is allowed during editing and is reported as a change. The minimum is put in
    // only when the focus leaves, which gives the second event.
    QTest::keyClick(&Editor(), Qt::Key_Backspace);

    EXPECT_EQ(spin->Text(), "");
    EXPECT_EQ(changes, std::vector<std::string> { "" });

    QTest::keyClick(&Editor(), Qt::Key_Tab);

    EXPECT_TRUE(next->Focused());
    EXPECT_EQ(spin->Text(), "1");
    EXPECT_EQ(changes, (std::vector<std::string> { "", "1" }));
}

TEST_F(SpinEdit, leavingAfterTypingAboveTheMaximumShowsTheMaximum)
{
    ShowWithFocus();
    QTest::keyClick(&Editor(), Qt::Key_End);
    // Typing behind the "1" makes 15, which is not held to the maximum until the control is left.
    QTest::keyClicks(&Editor(), "5");

    next->SetFocus();

    EXPECT_EQ(spin->Text(), "10");
    EXPECT_EQ(changes, (std::vector<std::string> { "15", "10" }));
}

TEST_F(SpinEdit, leavingWithoutAChangeByTheOperatorLeavesTheTextAsCodeSetIt)
{
    // Set by code and not touched by the operator, so leaving must not turn it into the minimum.
    // An edit by the operator is what makes leaving apply the bounds.
    spin->SetText("abc");
    changes.clear();
    ShowWithFocus();

    next->SetFocus();

    EXPECT_EQ(spin->Text(), "abc");
    EXPECT_TRUE(changes.empty());
}

TEST_F(SpinEdit, upAndDownStepByOneWithinTheBounds)
{
    spin->SetText("9");
    changes.clear();
    ShowWithFocus();

    // From 9 the first step gives 10, the second is stopped at the maximum and raises nothing, and
    // the third gives 9: three keys, two events.
    QTest::keyClick(&Editor(), Qt::Key_Up);
    QTest::keyClick(&Editor(), Qt::Key_Up);
    QTest::keyClick(&Editor(), Qt::Key_Down);

    EXPECT_EQ(changes, (std::vector<std::string> { "10", "9" }));

    // A text that is no number counts as the minimum of 1, so one step up shows 2.
    spin->SetText("abc");
    changes.clear();

    QTest::keyClick(&Editor(), Qt::Key_Up);

    EXPECT_EQ(changes, std::vector<std::string> { "2" });
}

TEST_F(SpinEdit, withoutBoundsAStepGoesPastEveryLimit)
{
    // A maximum equal to the minimum of 1 takes the bounds away, so stepping down goes on through
    // 0 to -1.
    spin->SetMaxValue(1);
    spin->SetText("1");
    changes.clear();
    ShowWithFocus();

    QTest::keyClick(&Editor(), Qt::Key_Down);
    QTest::keyClick(&Editor(), Qt::Key_Down);

    EXPECT_EQ(changes, (std::vector<std::string> { "0", "-1" }));
}

TEST_F(SpinEdit, theWheelAndTheSpinButtonsStep)
{
    spin->SetText("4");
    changes.clear();
    ShowWithFocus();

    // A wheel delta of 120 is one notch and -240 is two. From 4 the path is 5 by wheel, 6 and 5 by
    // the buttons, then 4 and 3, one event per step.
    testing::TurnWheel(spin->Widget(), 120);
    QTest::mouseClick(spin->Widget(), Qt::LeftButton, {}, ButtonCentre(+1));
    QTest::mouseClick(spin->Widget(), Qt::LeftButton, {}, ButtonCentre(-1));
    testing::TurnWheel(spin->Widget(), -240);

    EXPECT_EQ(changes, (std::vector<std::string> { "5", "6", "5", "4", "3" }));
}

TEST_F(SpinEdit, pastingATextWithALetterIsRefusedWithABeep)
{
    testing::Beeps beeps;
    ShowWithFocus();
    // The paste is refused as a whole. Had the "1" been taken and the letter dropped, a change
    // would have been recorded.
    QApplication::clipboard()->setText("1a");

    QTest::keyClick(&Editor(), Qt::Key_V, Qt::ControlModifier);

    EXPECT_EQ(beeps.Count(), 1);
    EXPECT_TRUE(changes.empty());
}

} // namespace
} // namespace clientpick
