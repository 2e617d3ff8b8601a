// Each way of finding a customer walked with the keyboard alone on the real dialog, from its opening
// to a confirmed identifier: the group grid, the search edit, the condition builder and the free
// query. No mouse event is sent; the focus moves only by Tab, Shift+Tab and the page keys.

#include <functional>
#include <string>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "controls/DBSearch.h"
#include "data/TClientDataSet.h"
#include "data/TField.h"
#include "dialog/ModuleState.h"
#include "framework/TDBGrid.h"
#include "framework/TMemo.h"
#include "framework/TbsSkinButton.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinDBGrid.h"
#include "framework/TbsSkinEdit.h"
#include "framework/TbsSkinMenuSpeedButton.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinPopupMenu.h"
#include "framework/TbsSkinTabSheet.h"
#include "tests/dialog/DialogFixture.h"

namespace clientpick::testing {
namespace {

class KeyboardRoute : public CreatedDialogTest {
protected:
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }

    // Presses Tab (or Shift+Tab) until the control has the focus; fails after a round of the dialog.
    static void tabTo(const TWinControl& control, bool forward = true)
    {
        std::string path;
        for (int i = 0; i < 120 && QApplication::focusWidget() != control.FocusWidget(); ++i) {
            press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            const TControl* at
                = QApplication::focusWidget() ? TControl::FromWidget(QApplication::focusWidget()) : nullptr;
            path += " " + (at ? at->Name() : std::string("?"));
        }
        ASSERT_EQ(QApplication::focusWidget(), control.FocusWidget()) << control.Name() << ":" << path;
    }

    static void type(const std::string& text)
    {
        for (const QChar c : QString::fromStdString(text)) {
            QWidget* focus = QApplication::focusWidget();
            QTest::sendKeyEvent(QTest::Press, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    // Opens "加上條件" from the focused control with Alt+Down and chooses the item `downs` below the
    // first with the arrow keys and Enter.
    void addCondition(int downs)
    {
        bool opened = false;
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            QTimer::singleShot(0, &guard, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                opened = true;
                for (int i = 0; i < downs; ++i)
                    QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            });
        });
        press(Qt::Key_Down, Qt::AltModifier);
        EXPECT_TRUE(opened);
    }

    // Tabs (or Shift+Tabs) to "確定" and presses Space on it.
    void confirm(bool forward = true)
    {
        tabTo(*dialog->bsSkinButton1, forward);
        press(Qt::Key_Space);
    }

    std::string currentField(const char* field) const { return dialog->ClientDataSet1->FieldByName(field)->AsString(); }

    // Shows the dialog and walks `route` in it; returns the dialog's result.
    int walk(const std::function<void()>& route)
    {
        moduleState().selectedCustomerId.clear();
        return showModal(*dialog, [&] {
            route();
            if (dialog->ModalResult() == mrNone) {
                ADD_FAILURE() << "the route did not end the dialog";
                dialog->bsSkinButton2->Click();
            }
        });
    }
};

TEST_F(KeyboardRoute, theGroupGridToAConfirmedCustomer)
{
    std::string expected;

    const int result = walk([&] {
        ASSERT_TRUE(dialog->bsSkinComboBox1->Focused());
        tabTo(*dialog->DBGrid1);
        // The last group: Tab then leaves the grid past its last cell without moving to another.
        press(Qt::Key_End, Qt::ControlModifier);
        ASSERT_EQ(dialog->ClientDataSet2->RecNo(), dialog->ClientDataSet2->RecordCount());
        const std::string group = dialog->ClientDataSet2->Fields(0)->AsString();
        ASSERT_FALSE(group.empty());
        ASSERT_EQ(currentField(dialog->SearchEdit1->DataField().c_str()).rfind(group, 0), 0u) << group;
        expected = currentField("CUST_ID");
        confirm();
        EXPECT_EQ(dialog->ClientDataSet2->Fields(0)->AsString(), group);
    });

    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(moduleState().selectedCustomerId, expected);
}

TEST_F(KeyboardRoute, theSearchEditToAConfirmedCustomer)
{
    std::string expected;
    std::string sought;

    const int result = walk([&] {
        // The searched field's value in the last row of the list, read before the walk begins.
        TClientDataSet& customers = *dialog->ClientDataSet1;
        ASSERT_GT(customers.RecordCount(), 3);
        const std::string field = dialog->SearchEdit1->DataField();
        customers.Last();
        sought = customers.FieldByName(field)->AsString();
        customers.First();
        ASSERT_FALSE(sought.empty());

        tabTo(*dialog->SearchEdit1);
        press(Qt::Key_A, Qt::ControlModifier);
        type(sought);

        ASSERT_EQ(customers.FieldByName(field)->AsString(), sought);
        ASSERT_GT(customers.RecNo(), 1);
        expected = currentField("CUST_ID");
        // Back past the grouping selector: forward, Tab would walk the group grid's cells.
        confirm(false);
    });

    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(moduleState().selectedCustomerId, expected);
}

TEST_F(KeyboardRoute, theConditionBuilderToAConfirmedCustomer)
{
    std::string expected;

    const int result = walk([&] {
        expected = currentField("CUST_ID");
        ASSERT_FALSE(expected.empty());
        press(Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_EQ(dialog->bsSkinPageControl1->ActivePage(), dialog->bsSkinTabSheet2);
        // The page's first tab stop: the field selector; its first entry is the identifier.
        ASSERT_TRUE(dialog->bsSkinComboBox2->Focused());
        for (int i = 0; i < 50 && dialog->bsSkinComboBox2->ItemIndex() > 0; ++i)
            press(Qt::Key_Up);
        ASSERT_EQ(dialog->bsSkinComboBox2->ItemIndex(), 0);
        tabTo(*dialog->bsSkinEdit1);
        type(expected);
        addCondition(0); // WHERE
        ASSERT_NE(dialog->Memo1->Text().find(expected), std::string::npos) << dialog->Memo1->Text();
        tabTo(*dialog->bsSkinButton3, false);
        press(Qt::Key_Space);
        ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 1);
        confirm(false);
    });

    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(moduleState().selectedCustomerId, expected);
}

TEST_F(KeyboardRoute, theFreeQueryToAConfirmedCustomer)
{
    std::string expected;

    const int result = walk([&] {
        expected = currentField("CUST_ID");
        ASSERT_FALSE(expected.empty());
        press(Qt::Key_PageDown, Qt::ControlModifier);
        ASSERT_EQ(dialog->bsSkinPageControl1->ActivePage(), dialog->bsSkinTabSheet2);
        tabTo(*dialog->Memo1);
        type("SELECT * FROM CUSTOMER WHERE CUST_ID = '" + expected + "'");
        tabTo(*dialog->bsSkinButton3, false);
        press(Qt::Key_Space);
        ASSERT_EQ(dialog->ClientDataSet1->RecordCount(), 1);
        // Back and forth between the pages, as the operator looks; the list stays.
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(dialog->bsSkinPageControl1->ActivePage(), dialog->bsSkinTabSheet1);
        press(Qt::Key_PageUp, Qt::ControlModifier);
        ASSERT_EQ(dialog->bsSkinPageControl1->ActivePage(), dialog->bsSkinTabSheet2);
        tabTo(*dialog->bsSkinDBGrid2);
        confirm();
    });

    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(moduleState().selectedCustomerId, expected);
}

} // namespace
} // namespace clientpick::testing
