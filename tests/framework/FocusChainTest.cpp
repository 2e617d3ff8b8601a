/*
 * Checks where the keyboard focus goes: along the Tab order, to the first control when a form is
 * shown, and to or past controls that are disabled, hidden or not tab stops. Tests build panels
 * and buttons through the helpers, choose an active control and then show the form, since the
 * focus needs an active window. Visit then presses Tab and collects component names, so that a
 * whole route can be compared at once.
 */
#include "framework/FrameworkErrors.h"
#include "framework/TForm.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinPanel.h"
#include "framework/TdxSpinEdit.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace clientpick {
namespace {

class FocusChain : public ::testing::Test {
protected:
    // The parent is set before the Tab order because the order is a position among the children of
    // that parent.
    TbsSkinPanel& Panel(const std::string& name, int tabOrder)
    {
        auto& panel = form.Create<TbsSkinPanel>();
        panel.SetName(name);
        panel.SetParent(&form);
        panel.SetTabOrder(tabOrder);
        return panel;
    }

    // Callers place buttons 50 apart and each is 40 wide, so they do not overlap and a click hits
    // the one intended.
    TbsSkinButton& Button(TbsSkinPanel& parent, const std::string& name, int tabOrder, int left)
    {
        auto& button = form.Create<TbsSkinButton>();
        button.SetName(name);
        button.SetParent(&parent);
        button.SetBounds(left, 5, 40, 20);
        button.SetTabOrder(tabOrder);
        return button;
    }

    // The component names of the controls that the Tab key visits from the focused one.
    std::vector<std::string> Visit(int presses)
    {
        std::vector<std::string> names;
        for (int i = 0; i < presses; ++i) {
            // The focused widget is read again for each press, as the press before has moved it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // A focused widget that belongs to no control is logged as "?", so a stray stop shows
            // up in the comparison.
            const TControl* control = TControl::FromWidget(QApplication::focusWidget());
            names.push_back(control ? control->Name() : "?");
        }
        return names;
    }

    void ShowForm()
    {
        form.SetClientWidth(300);
        form.SetClientHeight(200);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    }

    TForm form;
};

TEST_F(FocusChain, tabVisitsSiblingsByTabOrderAndParentsBeforeTheirChildren)
{
    auto& upper = Panel("upper", 0);
    // Asking for position 0 moves "upper" to 1. In the same way "b" moves "a" to 1, and "d" asks
    // for 5 but ends up at 1, right after "c".
    auto& lower = Panel("lower", 0); // placed before "upper" in the Tab order
    auto& a = Button(upper, "a", 0, 0);
    Button(upper, "b", 0, 50); // before "a"
    Button(lower, "c", 0, 0);
    Button(lower, "d", 5, 50); // beyond the end: last
    form.SetActiveControl(&a);
    ShowForm();

    EXPECT_EQ(upper.TabOrder(), 1);
    // The focus starts on "a", the last stop of all, so the first Tab wraps round to "c" in the
    // lower panel.
    EXPECT_EQ(Visit(4), (std::vector<std::string> { "c", "d", "b", "a" }));
}

TEST_F(FocusChain, theQuickQueryHeaderGoesSelectorSearchEditSpinEditAndSkipsTheCustomerGrid)
{
    auto& header = Panel("bsSkinPanel4", 0);
    auto& gridPanel = Panel("bsSkinPanel5", 1);
    auto& combo = form.Create<TbsSkinComboBox>();
    // The three header controls set no Tab order and follow one another in the order they were
    // given their parent.
    combo.SetName("bsSkinComboBox1");
    combo.SetParent(&header);
    auto& edit = form.Create<TbsSkinEdit>();
    edit.SetName("SearchEdit1");
    edit.SetParent(&header);
    auto& spin = form.Create<TdxSpinEdit>();
    spin.SetName("dxSpinEdit1");
    spin.SetParent(&header);
    auto& grid = form.Create<TbsSkinDBGrid>();
    grid.SetName("bsSkinDBGrid1");
    grid.SetParent(&gridPanel);
    // The grid keeps position 0 in its panel although Tab passes it by, which is why the button
    // after it still reports 1.
    grid.SetTabStop(false);
    auto& after = Button(gridPanel, "after", 1, 0);
    form.SetActiveControl(&combo);
    ShowForm();

    EXPECT_EQ(Visit(4), (std::vector<std::string> { "SearchEdit1", "dxSpinEdit1", "after", "bsSkinComboBox1" }));
    EXPECT_EQ(after.TabOrder(), 1);
}

TEST_F(FocusChain, aControlWithoutTabStopIsSkippedByTabButTakesTheFocusFromAClick)
{
    auto& panel = Panel("panel", 0);
    auto& first = Button(panel, "first", 0, 0);
    auto& skipped = Button(panel, "skipped", 1, 50);
    Button(panel, "third", 2, 100);
    skipped.SetTabStop(false);
    form.SetActiveControl(&first);
    ShowForm();

    // From "first" the route skips to "third" and then wraps back.
    EXPECT_EQ(Visit(2), (std::vector<std::string> { "third", "first" }));

    // A tab stop matters only to the Tab key; the click still gives the focus and makes the button
    // the form's active control.
    QTest::mouseClick(skipped.Widget(), Qt::LeftButton);

    EXPECT_TRUE(skipped.Focused());
    EXPECT_EQ(form.ActiveControl(), &skipped);
}

TEST_F(FocusChain, theActiveControlTakesTheFirstFocusAndWithoutOneTheFirstTabStopDoes)
{
    auto& panel = Panel("panel", 0);
    auto& first = Button(panel, "first", 0, 0);
    auto& second = Button(panel, "second", 1, 50);

    // The second button is chosen because the first would get the focus anyway, which would prove
    // nothing.
    form.SetActiveControl(&second);
    ShowForm();

    EXPECT_TRUE(second.Focused());

    // This form gets no active control. Its panel comes first in the order, but the focus has to
    // pass on to the button inside.
    TForm other;
    other.SetClientWidth(100);
    other.SetClientHeight(50);
    auto& otherPanel = other.Create<TbsSkinPanel>();
    otherPanel.SetParent(&other);
    auto& otherFirst = other.Create<TbsSkinButton>();
    otherFirst.SetParent(&otherPanel);
    other.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.Widget()));

    EXPECT_TRUE(otherFirst.Focused());
    EXPECT_FALSE(first.Focused());
}

TEST_F(FocusChain, aHiddenOrDisabledControlCannotTakeTheFocus)
{
    auto& panel = Panel("panel", 0);
    auto& button = Button(panel, "button", 0, 0);
    ShowForm();

    // Only the panel is disabled; the button inherits the state, in its Qt widget too, and
    // SetFocus raises an error instead of doing nothing.
    panel.SetEnabled(false);

    EXPECT_FALSE(button.CanFocus());
    EXPECT_FALSE(button.Widget()->isEnabled());
    EXPECT_THROW(button.SetFocus(), EInvalidOperation);

    // The panel is enabled again so that hiding is the only thing left that can refuse the focus.
    panel.SetEnabled(true);
    button.Hide();

    EXPECT_FALSE(button.CanFocus());
}

} // namespace
} // namespace clientpick
