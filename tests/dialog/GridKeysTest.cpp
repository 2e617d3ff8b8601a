// Tab and Shift+Tab in the dialog's grids: cell by cell inside, out to the neighbouring control at
// either end, and a key held down, on every grid of both tabs.

#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <QTest>

#include "framework/TDBGrid.h"
#include "framework/TbsSkinDBGrid.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace clientpick::testing {
namespace {

QTableView& viewOf(const TCustomDBGrid& grid)
{
    return *static_cast<QTableView*>(grid.FocusWidget());
}

bool focusInside(const QWidget& widget)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == &widget || widget.isAncestorOf(focus));
}

// Presses Tab (or Shift+Tab) in the focused widget until the focus leaves view; returns the presses,
// at most limit.
int pressUntilFocusLeaves(QTableView& view, bool forward, int limit)
{
    int presses = 0;
    while (presses < limit && focusInside(view)) {
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
            forward ? Qt::NoModifier : Qt::ShiftModifier);
        ++presses;
    }
    return presses;
}

// A key held down: the window system repeats the press, with no release in between.
void holdKey(int key, Qt::KeyboardModifiers modifiers, int repeats)
{
    for (int i = 0; i < repeats; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return;
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), i > 0);
        QApplication::sendEvent(focus, &press);
    }
    if (QWidget* focus = QApplication::focusWidget()) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(focus, &release);
    }
}

struct GridCase {
    const char* name;
    int tab;
    bool tabStop; // reached again by Shift+Tab from the control after it
};

class GridKeys : public CreatedDialogTest {
protected:
    TCustomDBGrid& grid(const std::string& name) const
    {
        if (name == "DBGrid1")
            return *dialog->DBGrid1;
        return name == "bsSkinDBGrid1" ? static_cast<TCustomDBGrid&>(*dialog->bsSkinDBGrid1)
                                       : static_cast<TCustomDBGrid&>(*dialog->bsSkinDBGrid2);
    }
};

TEST_F(GridKeys, tabWalksEveryCellOfEachGridAndLeavesItAtEitherEndForTheNeighbouringControl)
{
    const std::vector<GridCase> cases = {
        { "DBGrid1", 0, true },
        { "bsSkinDBGrid1", 0, false },
        { "bsSkinDBGrid2", 1, true },
    };
    ShownErrors errors;

    showModal(*dialog, [&] {
        for (const GridCase& c : cases) {
            SCOPED_TRACE(c.name);
            clickPageTab(*dialog, c.tab);
            TCustomDBGrid& g = grid(c.name);
            QTableView& view = viewOf(g);
            const int rows = view.model()->rowCount();
            const int columns = view.model()->columnCount();
            ASSERT_GT(rows, 1);
            ASSERT_GT(columns, 1);
            g.SetFocus();
            QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
            view.setCurrentIndex(view.model()->index(0, 0));
            ASSERT_TRUE(focusInside(view));

            // Forward from the first cell: every cell once, then out.
            const int forward = pressUntilFocusLeaves(view, true, rows * columns + 5);
            EXPECT_EQ(forward, rows * columns);
            EXPECT_EQ(g.CurrentRow(), rows - 1);
            EXPECT_EQ(view.currentIndex().column(), columns - 1);
            QWidget* after = QApplication::focusWidget();
            ASSERT_NE(after, nullptr);
            if (c.tabStop) {
                QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
                EXPECT_TRUE(focusInside(view)) << "Shift+Tab from the next control comes back to the grid";
            } else {
                g.SetFocus();
            }

            // Backward from the last cell: every cell once, then out.
            const int backward = pressUntilFocusLeaves(view, false, rows * columns + 5);
            EXPECT_EQ(backward, rows * columns);
            EXPECT_EQ(g.CurrentRow(), 0);
            EXPECT_EQ(view.currentIndex().column(), 0);
            EXPECT_NE(QApplication::focusWidget(), nullptr);
            if (c.tabStop) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                EXPECT_TRUE(focusInside(view)) << "Tab from the previous control comes back to the grid";
            }
        }
        dialog->SetModalResult(mrCancel);
    });

    EXPECT_TRUE(errors.Messages().empty());
}

TEST_F(GridKeys, anEmptyGridPassesTabAndShiftTabOnAtOnce)
{
    showModal(*dialog, [&] {
        clickPageTab(*dialog, 1);
        dialog->ClientDataSet1->Close();
        QTableView& view = viewOf(*dialog->bsSkinDBGrid2);
        dialog->bsSkinDBGrid2->SetFocus();
        ASSERT_EQ(view.model()->rowCount(), 0);

        EXPECT_EQ(pressUntilFocusLeaves(view, true, 5), 1);
        dialog->bsSkinDBGrid2->SetFocus();
        EXPECT_EQ(pressUntilFocusLeaves(view, false, 5), 1);
        dialog->SetModalResult(mrCancel);
    });
}

// Held down from the moment the window shows, Tab and Shift+Tab run through the grids and every other
// control of the window, again and again.
TEST_F(GridKeys, aHeldTabOrShiftTabRunsRoundTheWindowWithoutEnd)
{
    ShownErrors errors;

    const int result = showModal(*dialog, [&] {
        for (const int tab : { 0, 1 }) {
            clickPageTab(*dialog, tab);
            dialog->DBGrid1->SetFocus();
            holdKey(Qt::Key_Tab, Qt::NoModifier, 400);
            holdKey(Qt::Key_Backtab, Qt::ShiftModifier, 400);
            dialog->bsSkinDBGrid2->SetFocus();
            holdKey(Qt::Key_Backtab, Qt::ShiftModifier, 400);
            holdKey(Qt::Key_Tab, Qt::NoModifier, 400);
        }
        dialog->SetModalResult(mrCancel);
    });

    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(errors.Messages().empty());
}

} // namespace
} // namespace clientpick::testing
